#ifndef KELGRID_COMPOSE_FILE_READ_H
#define KELGRID_COMPOSE_FILE_READ_H

#include <cstdint>
#include <limits>
#include <string>

namespace kelgrid_compose {

// The whole content of a regular file. Throws BadInput naming the file and the system's reason
// when it is missing, unreadable or not a regular file (a folder, for instance), or when it holds
// more than `max_bytes` (checked before it is read).
std::string readWholeFile(const std::string& path,
                          std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// `path` itself when absolute, else resolved against the folder holding `relative_to_file`.
std::string resolveBeside(const std::string& relative_to_file, const std::string& path);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_FILE_READ_H
