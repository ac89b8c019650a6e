#ifndef KELGRID_2D_HOST_FILE_READ_H
#define KELGRID_2D_HOST_FILE_READ_H

#include <string>

// In-tree helpers of the map and scene readers; not installed.
namespace kelgrid_2d {
namespace detail {

// The whole content of a regular file. Throws MapFileError naming the file and the system's reason
// when it is missing, unreadable or not a regular file (a folder, for instance).
std::string readWholeFile(const std::string& path);

// `path` itself when absolute, else resolved against the folder holding `relative_to_file`.
std::string resolveBeside(const std::string& relative_to_file, const std::string& path);

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_FILE_READ_H
