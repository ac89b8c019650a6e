#include "preview.h"

#include <stb_image_write.h>

#include <algorithm>
#include <stdexcept>

#include "cost_colours.h"
#include "legend.h"

namespace kelgrid_compose {

namespace {

constexpr Rgb kBackground = {245, 245, 245};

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

RgbImage renderPreview(const kelgrid_2d::Kelgrid2D& grid) {
  const int size_x = static_cast<int>(grid.getSizeInCellsX());
  const int size_y = static_cast<int>(grid.getSizeInCellsY());
  const int scale = previewCellPixels(grid.getSizeInCellsX(), grid.getSizeInCellsY());
  const int map_width = size_x * scale;
  const int map_height = size_y * scale;
  RgbImage image(map_width + legendWidth(), std::max(map_height, legendHeight()), kBackground);

  const unsigned char* cells = grid.getCharMap();
  const Rgb* colours = &colourOfCost(0);  // the 256 colours, contiguous
  std::vector<uint8_t> line(static_cast<size_t>(map_width) * 3);
  for (int gy = 0; gy < size_y; ++gy) {
    // One picture line per grid row, then copied to the row's other pixel lines.
    const unsigned char* row = cells + static_cast<size_t>(gy) * size_x;
    uint8_t* out = line.data();
    for (int gx = 0; gx < size_x; ++gx) {
      const Rgb& colour = colours[row[gx]];
      for (int k = 0; k < scale; ++k, out += 3) std::memcpy(out, colour.data(), 3);
    }
    const int top = (size_y - 1 - gy) * scale;
    for (int k = 0; k < scale; ++k) std::memcpy(image.row(top + k), line.data(), line.size());
  }
  drawLegend(image, map_width, 0);
  return image;
}

std::vector<uint8_t> encodePng(const RgbImage& image) {
  // The "sub" filter on every row and light compression: a few times faster than the encoder's
  // defaults on a large grid, for files about a quarter larger; previews are flat colour areas.
  stbi_write_force_png_filter = 1;
  stbi_write_png_compression_level = 2;
  std::vector<uint8_t> bytes;
  if (stbi_write_png_to_func(appendBytes, &bytes, image.width, image.height, 3, image.pixels.data(),
                             image.width * 3) == 0)
    throw std::runtime_error("PNG encoding failed");
  return bytes;
}

}  // namespace kelgrid_compose
