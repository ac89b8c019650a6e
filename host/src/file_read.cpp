#include "file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "kelgrid_2d/map_file.h"

namespace kelgrid_2d {
namespace detail {

namespace {

[[noreturn]] void failRead(const std::string& path, int error) {
  throw MapFileError("cannot read '" + path + "': " + std::strerror(error));
}

}  // namespace

std::string readWholeFile(const std::string& path) {
  // Non-blocking, so that a named pipe given as a file is refused instead of waited on; regular
  // files read the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) failRead(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    failRead(path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw MapFileError("cannot read '" + path + "': not a regular file");
  }
  std::string content;
  content.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      failRead(path, error);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string resolveBeside(const std::string& relative_to_file, const std::string& path) {
  const std::filesystem::path p(path);
  if (p.is_absolute()) return path;
  return (std::filesystem::path(relative_to_file).parent_path() / p).lexically_normal().string();
}

}  // namespace detail
}  // namespace kelgrid_2d
