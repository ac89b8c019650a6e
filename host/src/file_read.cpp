/*
 * Reads whole files under a byte limit and resolves a path named inside another file.
 * readWholeFile checks type and size on the open descriptor, so both describe the very file that
 * is then read, and each failure path closes it before a MapFileError leaves.
 */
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

[[noreturn]] void failSize(const std::string& path, const char* what, std::uint64_t max_bytes) {
  throw MapFileError("cannot read '" + path + "': the " + what + " is larger than the limit of " +
                     std::to_string(max_bytes) + " bytes");
}

}  // namespace

std::string readWholeFile(const std::string& path, std::uint64_t max_bytes, const char* what) {
  // Non-blocking, so that a named pipe given as a file is refused instead of waited on; regular
  // files read the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) failRead(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    failRead(path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw MapFileError("cannot read '" + path + "': not a regular file");
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    ::close(fd);
    failSize(path, what, max_bytes);
  }
  std::string content;
  content.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal arrived before any byte was read, so nothing is lost by asking again.
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      failRead(path, error);
    }
    // Tested before appending, so content never grows past max_bytes; a file of exactly max_bytes
    // passes.
    if (content.size() + static_cast<size_t>(n) > max_bytes) {
      ::close(fd);
      failSize(path, what, max_bytes);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string resolveBeside(const std::string& relative_to_file, const std::string& path) {
  const std::filesystem::path p(path);
  if (p.is_absolute()) return path;
  // Purely textual: "maps/a.yaml" with "../b.pgm" gives "b.pgm", without consulting symbolic
  // links. A relative result still depends on the working directory.
  return (std::filesystem::path(relative_to_file).parent_path() / p).lexically_normal().string();
}

}  // namespace detail
}  // namespace kelgrid_2d
