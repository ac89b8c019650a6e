#ifndef KELGRID_2D_FUZZ_FUZZ_FILES_H
#define KELGRID_2D_FUZZ_FUZZ_FILES_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_check.h"

namespace kelgrid_2d {
namespace fuzz {

// One scratch folder per fuzzing process, for readers that take file names; removed when the
// run ends (a crash leaves it, beside the kept input).
inline const std::string& scratchFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/kelgrid_fuzz_XXXXXX";
    FUZZ_CHECK(::mkdtemp(&pattern[0]) != nullptr);
    return pattern;
  }();
  static const bool cleanup = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(folder, ignored);
           }) == 0;
  }();
  (void)cleanup;
  return folder;
}

// Replaces the file `name` in the scratch folder by the bytes; returns its path.
inline std::string writeScratch(const std::string& name, const std::string& bytes) {
  const std::string path = scratchFolder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  FUZZ_CHECK(std::fclose(f) == 0);
  return path;
}

}  // namespace fuzz
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_FUZZ_FUZZ_FILES_H
