// Export of the grid as a plain (ASCII) grey map, one grey value per cell.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

namespace {

// "0 " to "255 ": the text of every cost, padded to four bytes so that each cell is one fixed
// four-byte copy followed by an advance of its true length.
struct CostTexts {
  std::array<std::array<char, 4>, 256> text;
  std::array<unsigned char, 256> length;

  CostTexts() {
    for (unsigned int v = 0; v < 256; ++v) {
      char digits[8];
      const int n = std::snprintf(digits, sizeof digits, "%u ", v);
      text[v] = {' ', ' ', ' ', ' '};
      std::memcpy(text[v].data(), digits, static_cast<size_t>(n));
      length[v] = static_cast<unsigned char>(n);
    }
  }
};

const CostTexts& costTexts() {
  static const CostTexts texts;
  return texts;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool Kelgrid2D::saveMap(std::string file_name) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name.c_str(), "w"));
  if (!file) return false;

  // Text is gathered in a block of bounded size, whatever the width, and handed over whole.
  constexpr size_t kBlock = 1 << 16;
  constexpr size_t kCellMax = 4;  // "255 "
  std::unique_ptr<char[]> block(new char[kBlock]);
  char* const begin = block.get();
  char* const end = begin + kBlock;
  char* out = begin;
  auto flush = [&]() {
    const size_t n = static_cast<size_t>(out - begin);
    out = begin;
    return std::fwrite(begin, 1, n, file.get()) == n;
  };

  out += std::snprintf(out, kBlock, "P2\n%u\n%u\n255\n", size_x_, size_y_);

  const CostTexts& texts = costTexts();
  const unsigned char* cell = char_map_;
  for (unsigned int y = 0; y < size_y_; ++y) {
    unsigned int x = 0;
    while (x < size_x_) {
      // As many cells as surely fit take no check of their own.
      const size_t room = static_cast<size_t>(end - out) / kCellMax;
      if (room == 0) {
        if (!flush()) return false;
        continue;
      }
      const unsigned int count = static_cast<unsigned int>(std::min<size_t>(room, size_x_ - x));
      for (unsigned int k = 0; k < count; ++k) {
        const unsigned char cost = cell[k];
        std::memcpy(out, texts.text[cost].data(), kCellMax);
        out += texts.length[cost];
      }
      cell += count;
      x += count;
    }
    if (out == end && !flush()) return false;
    *out++ = '\n';
  }
  if (!flush()) return false;

  // A failed flush at close, as on a full disk, is a failed save too.
  return std::fclose(file.release()) == 0;
}

}  // namespace kelgrid_2d
