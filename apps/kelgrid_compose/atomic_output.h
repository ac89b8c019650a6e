#ifndef KELGRID_COMPOSE_ATOMIC_OUTPUT_H
#define KELGRID_COMPOSE_ATOMIC_OUTPUT_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelgrid_compose {

// Output that could not be written (folder not creatable, disk full, ...): exit code 1.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(const std::string& message) : std::runtime_error(message) {}
};

// Creates the folder and its parents as needed; OutputError when that fails.
void makeOutputFolder(const std::string& folder);

// While alive, holds an exclusive lock (flock) on the file .kelgrid-compose.lock in the folder,
// created when missing; a second run writing the same folder waits here until the first is done,
// so the two never leave files of each other's runs side by side. The lock file stays: removing it
// would let a third run lock a new file while the second still holds the old one. Runs that
// write other folders do not wait for each other. OutputError when the file cannot be created; on
// a file system that offers no locks the runs go unlocked.
class OutputFolderLock {
 public:
  explicit OutputFolderLock(const std::string& folder);
  ~OutputFolderLock();
  OutputFolderLock(const OutputFolderLock&) = delete;
  OutputFolderLock& operator=(const OutputFolderLock&) = delete;

  static constexpr const char* kFileName = ".kelgrid-compose.lock";

 private:
  int fd_ = -1;
};

// A file that appears under its final name whole or not at all: it is written under a temporary
// name in the same folder (so the rename cannot cross file systems) and renamed over the final
// name by commit() or commitTogether(). Until then the temporary file is removed on destruction,
// so a failure at any point leaves neither a half-written file nor a stray temporary.
class PendingFile {
 public:
  explicit PendingFile(const std::string& final_path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& temporaryPath() const { return temp_path_; }
  const std::string& finalPath() const { return final_path_; }

  // Appends bytes through the file's own descriptor.
  void write(const void* data, size_t size);
  // Flushes to disk, gives the file the usual permissions (0666 less the umask, where the
  // temporary had 0600) and renames it into place.
  void commit();

  // commit() in two steps: finish() flushes and sets the permissions, keeping the temporary
  // name; moveIntoPlace() renames, returning the system's error (0 on success) for the caller
  // to handle.
  void finish();
  int moveIntoPlace();

 private:
  [[noreturn]] void fail(const std::string& what, int error) const;

  std::string final_path_;
  std::string temp_path_;
  int fd_ = -1;
  bool committed_ = false;
};

// Commits the files as one output, in the order given: every file is finished, then every final
// name is checked (one that is a folder or anything but a file is refused), then each earlier file
// under a final name is kept under a hard link (a copy where the file system has no links), and
// only then are the files renamed into place. If a rename still fails, the files already renamed
// are put back as they were and those that were new removed, so a failure leaves the earlier
// output as it was. OutputError naming the file.
void commitTogether(const std::vector<PendingFile*>& files);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_ATOMIC_OUTPUT_H
