/*
 * Replaces output files by writing each under a temporary name beside its final name and renaming
 * it when complete. Data goes from write() to the temporary, finish() makes it durable and closes
 * it, and moveIntoPlace() gives it the final name; commit() does both for one file.
 * commitTogether() finishes a whole set first, keeps the earlier files under ".earlier" names,
 * then renames, and rolls back if a rename fails. Those names are fixed, so the folder lock must
 * be held meanwhile. Errors surface as OutputError.
 */
#include "atomic_output.h"

#include <fcntl.h>
#include <sys/file.h>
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

OutputFolderLock::OutputFolderLock(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / kFileName).string();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0)
    throw OutputError("cannot lock output folder '" + folder + "': " + std::strerror(errno));
  // flock blocks until the other holder lets go; a signal may interrupt the wait, which is then
  // simply begun again.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks (some network and FUSE ones): write unlocked, as before.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) break;
    // Saved first because close may change errno. The close is needed here, as the destructor does
    // not run for an object whose constructor throws.
    const int error = errno;
    ::close(fd_);
    throw OutputError("cannot lock output folder '" + folder + "': " + std::strerror(error));
  }
}

OutputFolderLock::~OutputFolderLock() { ::close(fd_); }  // closing releases the lock

PendingFile::PendingFile(const std::string& final_path) : final_path_(final_path) {
  const std::filesystem::path path(final_path);
  // For "out/map.png" the pattern is "out/.map.png.XXXXXX".
  const std::filesystem::path temp =
      path.parent_path() / ("." + path.filename().string() + ".XXXXXX");
  const std::string pattern = temp.string();
  // mkostemp writes the chosen name over the X's, so it needs a writable copy, with the
  // terminating zero included by the + 1.
  std::vector<char> name(pattern.c_str(), pattern.c_str() + pattern.size() + 1);
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) fail("cannot create a temporary file beside", errno);
  temp_path_ = name.data();
}

// After finish() the descriptor is -1 and only the temporary name is left to remove; after a
// successful rename there is nothing left to do.
PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void PendingFile::fail(const std::string& what, int error) const {
  throw OutputError(what + " '" + final_path_ + "': " + std::strerror(error));
}

void PendingFile::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // The system may take fewer bytes than offered: if 4 of 10 are written, the next turn offers the
  // remaining 6. A size of 0 writes nothing.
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
  finish();
  if (const int error = moveIntoPlace()) fail("cannot rename into", error);
}

void PendingFile::finish() {
  // The umask can only be read by setting it, so it is put back at once. It applies to the whole
  // process. With a umask of 022 the file gets 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0666 & ~mask) != 0) fail("cannot set the permissions of", errno);
  // A full disk may only show here, when delayed writes reach it.
  if (::fsync(fd_) != 0) fail("cannot write", errno);
  // The member is cleared before closing, so that a failed close does not make the destructor
  // close the same number again. No write() may follow.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("cannot write", errno);
}

int PendingFile::moveIntoPlace() {
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) return errno;
  // Set only after the rename succeeded; until then the destructor still owns the temporary file
  // and removes it.
  committed_ = true;
  return 0;
}

namespace {

// The earlier file under one final name, kept until the new output is complete.
struct Earlier {
  std::string final_path;
  std::string kept_path;  // "" when there was no earlier file
};

// A byte copy of `from` as `to`, for file systems without hard links; 0 or the system's error.
int copyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  // O_EXCL refuses a name that already exists, so the copy never overwrites another file or
  // follows a link at that name.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = errno;
      break;
    }
    // Each block read is written out in full before the next read; an interrupted write leaves
    // `done` unchanged and is retried.
    for (ssize_t done = 0; done < n && error == 0;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno != EINTR) error = errno;
      if (w > 0) done += w;
    }
    if (error != 0) break;
  }
  ::close(in);
  // The first error is the one reported; a close error counts only when the copying itself went
  // well.
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(to.c_str());
  return error;
}

Earlier keepEarlier(const std::string& final_path) {
  Earlier earlier{final_path, ""};
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link counts as an earlier file, whatever it
  // points to.
  if (::lstat(final_path.c_str(), &info) != 0) {
    if (errno == ENOENT) return earlier;
    throw OutputError("cannot replace '" + final_path + "': " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
    throw OutputError("cannot replace '" + final_path + "': it is " +
                      (S_ISDIR(info.st_mode) ? "a folder" : "not a file") +
                      "; the earlier output is left as it was");
  const std::filesystem::path path(final_path);
  earlier.kept_path = (path.parent_path() / ("." + path.filename().string() + ".earlier")).string();
  ::unlink(earlier.kept_path.c_str());  // left by a run that was killed; we hold the lock
  if (::link(final_path.c_str(), earlier.kept_path.c_str()) != 0) {
    const int error = copyFile(final_path, earlier.kept_path);
    if (error != 0)
      throw OutputError("cannot keep the earlier '" + final_path + "': " + std::strerror(error));
  }
  return earlier;
}

// Failures to unlink are ignored: a kept name that was renamed back during a rollback no longer
// exists.
void dropKept(const std::vector<Earlier>& earlier) {
  for (const Earlier& e : earlier)
    if (!e.kept_path.empty()) ::unlink(e.kept_path.c_str());
}

}  // namespace

void commitTogether(const std::vector<PendingFile*>& files) {
  // Finishing every file first makes a full disk show while no final name has been touched.
  for (PendingFile* file : files) file->finish();
  std::vector<Earlier> earlier;
  try {
    // The entries of `earlier` match `files` index by index, which the rollback relies on.
    for (PendingFile* file : files) earlier.push_back(keepEarlier(file->finalPath()));
  } catch (...) {
    dropKept(earlier);
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const int error = files[i]->moveIntoPlace();
    if (error == 0) continue;
    // Put back what was already replaced, newest first.
    std::string lost;
    // The test reads j before lowering it, so i = 2 restores 1 and then 0, and i = 0 restores
    // nothing. File i itself was not replaced. A name with no earlier file is restored by removing
    // the new one.
    for (size_t j = i; j-- > 0;) {
      const Earlier& e = earlier[j];
      const bool restored = e.kept_path.empty()
                                ? ::unlink(e.final_path.c_str()) == 0
                                : ::rename(e.kept_path.c_str(), e.final_path.c_str()) == 0;
      if (!restored) lost += " '" + e.final_path + "'";
    }
    dropKept(earlier);
    std::string message =
        "cannot rename into '" + files[i]->finalPath() + "': " + std::strerror(error);
    message += lost.empty() ? "; the earlier output is left as it was"
                            : "; could not put back the earlier" + lost;
    throw OutputError(message);
  }
  dropKept(earlier);
}

}  // namespace kelgrid_compose
