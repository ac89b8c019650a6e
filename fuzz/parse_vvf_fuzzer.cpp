// Runs parseVVF on arbitrary bytes and checks its contract: an empty error string exactly when the
// text is well formed, an empty result after an error, only finite numbers, and text written back
// from a result reads as the same floats bit for bit.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelgrid_2d/float_list_parser.h"

namespace {

using Lists = std::vector<std::vector<float>>;

void check(bool condition) {
  if (!condition) std::abort();
}

std::string write(const Lists& lists) {
  std::string text = "[";
  char buffer[64];
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (i) text += ", ";
    text += '[';
    for (std::size_t k = 0; k < lists[i].size(); ++k) {
      if (k) text += ", ";
      const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, lists[i][k]);
      check(r.ec == std::errc());
      text.append(buffer, r.ptr);
    }
    text += ']';
  }
  text += ']';
  return text;
}

bool sameBits(const Lists& a, const Lists& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    if (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(float)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error = "not cleared";
  const Lists lists = kelgrid_2d::parseVVF(text, error);

  if (!error.empty()) {
    check(lists.empty());
    check(error.compare(0, 9, "expected ") == 0 || error.compare(0, 6, "number") == 0);
    check(error.find(" at offset ") != std::string::npos);
    return 0;
  }
  for (const std::vector<float>& row : lists) {
    for (float v : row) check(std::isfinite(v));
  }
  std::string again_error = "not cleared";
  const Lists again = kelgrid_2d::parseVVF(write(lists), again_error);
  check(again_error.empty());
  check(sameBits(lists, again));
  return 0;
}
