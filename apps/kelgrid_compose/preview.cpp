#include "preview.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "legend.h"

namespace kelgrid_compose {

namespace {

constexpr Rgb kBackground = {245, 245, 245};
constexpr Rgb kNoteInk = {30, 30, 30};
constexpr int kNoteHeight = 56;  // two lines of legend text
// Bytes of the filtered picture the encoder builds, well below its int limit (2^31 - 1) so its
// compressed output, a little larger in the worst case, fits too.
constexpr std::uint64_t kMaxEncodedBytes = std::uint64_t{1} << 30;

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

int previewCellPixels(unsigned int size_x, unsigned int size_y) {
  const unsigned int longest = std::max({size_x, size_y, 1u});
  return static_cast<int>(std::clamp(800u / longest, 1u, 8u));
}

unsigned int previewCellsPerPixel(unsigned int size_x, unsigned int size_y) {
  const unsigned int longest = std::max(size_x, size_y);
  return longest <= kMaxPreviewSide ? 1u : (longest - 1) / kMaxPreviewSide + 1;
}

RgbImage renderPreview(const kelgrid_2d::Kelgrid2D& grid) {
  const unsigned int size_x = grid.getSizeInCellsX();
  const unsigned int size_y = grid.getSizeInCellsY();
  const unsigned int block = previewCellsPerPixel(size_x, size_y);
  const int scale = block == 1 ? previewCellPixels(size_x, size_y) : 1;
  // Preview pixels of the map part, at most kMaxPreviewSide each way by construction; formed in
  // 64 bits, so a grid as wide as the library allows cannot wrap them.
  const std::uint64_t blocks_x = (std::uint64_t{size_x} + block - 1) / block;
  const std::uint64_t blocks_y = (std::uint64_t{size_y} + block - 1) / block;
  const int map_width = static_cast<int>(blocks_x * static_cast<std::uint64_t>(scale));
  const int map_height = static_cast<int>(blocks_y * static_cast<std::uint64_t>(scale));
  // A scaled preview says so under the legend.
  const int legend_height = legendHeight() + (block > 1 ? kNoteHeight : 0);
  RgbImage image(map_width + legendWidth(), std::max(map_height, legend_height), kBackground);

  const unsigned char* cells = grid.getCharMap();
  const Rgb* colours = &kelgrid_2d::colourOfCost(0);  // the 256 colours, contiguous
  std::vector<uint8_t> line(static_cast<size_t>(map_width) * 3);
  std::vector<unsigned char> highest(static_cast<size_t>(blocks_x));
  for (std::uint64_t by = 0; by < blocks_y; ++by) {
    // The highest cost of each block of block x block cells (a block of one cell: the cell), so
    // that obstacles and unknown cells never vanish from a scaled preview.
    const std::uint64_t first_row = by * block;
    const std::uint64_t end_row = std::min<std::uint64_t>(first_row + block, size_y);
    std::fill(highest.begin(), highest.end(), 0);
    for (std::uint64_t gy = first_row; gy < end_row; ++gy) {
      const unsigned char* row = cells + static_cast<size_t>(gy) * size_x;
      if (block == 1) {
        std::memcpy(highest.data(), row, size_x);
        continue;
      }
      for (std::uint64_t bx = 0; bx < blocks_x; ++bx) {
        const std::uint64_t end = std::min<std::uint64_t>((bx + 1) * block, size_x);
        unsigned char h = highest[bx];
        for (std::uint64_t gx = bx * block; gx < end; ++gx) h = std::max(h, row[gx]);
        highest[bx] = h;
      }
    }
    // One picture line per block row, then copied to the row's other pixel lines.
    uint8_t* out = line.data();
    for (unsigned char cost : highest) {
      const Rgb& colour = colours[cost];
      for (int k = 0; k < scale; ++k, out += 3) std::memcpy(out, colour.data(), 3);
    }
    const int top = static_cast<int>(blocks_y - 1 - by) * scale;
    for (int k = 0; k < scale; ++k) std::memcpy(image.row(top + k), line.data(), line.size());
  }
  drawLegend(image, map_width, 0);
  if (block > 1) {
    drawText(image, map_width + 12, legendHeight(),
             "1 px: " + std::to_string(block) + " x " + std::to_string(block) + " cells", kNoteInk,
             2);
    drawText(image, map_width + 12, legendHeight() + kNoteHeight / 2, "(highest cost)", kNoteInk,
             2);
  }
  return image;
}

std::vector<uint8_t> encodePng(const RgbImage& image) {
  // The "sub" filter on every row and light compression: a few times faster than the encoder's
  // defaults on a large grid, for files about a quarter larger; previews are flat colour areas.
  stbi_write_force_png_filter = 1;
  stbi_write_png_compression_level = 2;
  // The encoder sizes its buffers in int: (3 width + 1) height bytes must fit, checked here
  // rather than trusted to a caller. renderPreview never comes near it.
  const std::uint64_t filtered =
      (std::uint64_t{3} * static_cast<std::uint64_t>(std::max(image.width, 0)) + 1) *
      static_cast<std::uint64_t>(std::max(image.height, 0));
  if (image.width <= 0 || image.height <= 0 || filtered > kMaxEncodedBytes)
    throw std::length_error("preview of " + std::to_string(image.width) + " x " +
                            std::to_string(image.height) +
                            " pixels is beyond what the PNG encoder can represent");
  std::vector<uint8_t> bytes;
  if (stbi_write_png_to_func(appendBytes, &bytes, image.width, image.height, 3, image.pixels.data(),
                             image.width * 3) == 0)
    throw std::bad_alloc();  // within the sizes above the encoder fails only for want of memory
  return bytes;
}

}  // namespace kelgrid_compose
