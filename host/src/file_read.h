#ifndef KELGRID_2D_HOST_FILE_READ_H
#define KELGRID_2D_HOST_FILE_READ_H

#include <cstdint>
#include <string>

// In-tree helpers of the map and scene readers; not installed.
namespace kelgrid_2d {
namespace detail {

// The whole content of a regular file. Throws MapFileError naming the file and the system's reason
// when it is missing, unreadable or not a regular file (a folder, for instance), and naming the
// limit when the file holds more than `max_bytes`: that is checked on the file's size before any
// memory is spent, and again while reading, for a file that grows meanwhile. `what` names the kind
// of file in that message ("map description", "image").
std::string readWholeFile(const std::string& path, std::uint64_t max_bytes, const char* what);

// `path` itself when absolute, else resolved against the folder holding `relative_to_file`.
std::string resolveBeside(const std::string& relative_to_file, const std::string& path);

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_FILE_READ_H
