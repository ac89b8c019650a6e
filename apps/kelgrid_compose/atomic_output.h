#ifndef KELGRID_COMPOSE_ATOMIC_OUTPUT_H
#define KELGRID_COMPOSE_ATOMIC_OUTPUT_H

#include <cstddef>
#include <stdexcept>
#include <string>

namespace kelgrid_compose {

// Output that could not be written (folder not creatable, disk full, ...): exit code 1.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(const std::string& message) : std::runtime_error(message) {}
};

// Creates the folder and its parents as needed; OutputError when that fails.
void makeOutputFolder(const std::string& folder);

// A file that appears under its final name whole or not at all: it is written under a temporary
// name in the same folder (so the rename cannot cross file systems) and renamed over the final
// name by commit(). Until then the temporary file is removed on destruction, so a failure at any
// point leaves neither a half-written file nor a stray temporary.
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

 private:
  [[noreturn]] void fail(const std::string& what, int error) const;

  std::string final_path_;
  std::string temp_path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_ATOMIC_OUTPUT_H
