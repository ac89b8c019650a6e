/*
 * Provides a scratch folder tied to an object's lifetime, with helpers to fill it, build a grey
 * image in memory and read a file back byte for byte. Paths handed out are plain strings, valid on
 * disk only while the TempFolder lives.
 */
#ifndef KELGRID_TESTS_COMPOSE_TEMP_FOLDER_H
#define KELGRID_TESTS_COMPOSE_TEMP_FOLDER_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelgrid_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelgrid_compose_XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs the string's own mutable buffer.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing from the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and the first one destroyed would delete the other's folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& content) const {
    const std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// A binary (P5) grey map; rows top first.
inline std::string pgmBytes(int width, int height, const std::vector<unsigned char>& grey) {
  std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  bytes.append(grey.begin(), grey.end());
  return bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kelgrid_test

#endif  // KELGRID_TESTS_COMPOSE_TEMP_FOLDER_H
