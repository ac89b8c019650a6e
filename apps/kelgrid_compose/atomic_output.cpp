#include "atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kelgrid_compose {

void makeOutputFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw OutputError("cannot create output folder '" + folder + "': " + error.message());
  if (!std::filesystem::is_directory(folder, error))
    throw OutputError("cannot create output folder '" + folder + "': not a folder");
}

PendingFile::PendingFile(const std::string& final_path) : final_path_(final_path) {
  const std::filesystem::path path(final_path);
  const std::filesystem::path temp =
      path.parent_path() / ("." + path.filename().string() + ".XXXXXX");
  const std::string pattern = temp.string();
  std::vector<char> name(pattern.c_str(), pattern.c_str() + pattern.size() + 1);
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) fail("cannot create a temporary file beside", errno);
  temp_path_ = name.data();
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void PendingFile::fail(const std::string& what, int error) const {
  throw OutputError(what + " '" + final_path_ + "': " + std::strerror(error));
}

void PendingFile::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void PendingFile::commit() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0666 & ~mask) != 0) fail("cannot set the permissions of", errno);
  // A full disk may only show here, when delayed writes reach it.
  if (::fsync(fd_) != 0) fail("cannot write", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("cannot write", errno);
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) fail("cannot rename into", errno);
  committed_ = true;
}

}  // namespace kelgrid_compose
