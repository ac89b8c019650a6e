#ifndef KELGRID_COMPOSE_RGB_IMAGE_H
#define KELGRID_COMPOSE_RGB_IMAGE_H

#include <kelgrid_2d/cost_colours.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kelgrid_compose {

using kelgrid_2d::Rgb;

// An 8-bit RGB picture, row 0 at the top, three bytes per pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  RgbImage(int w, int h, Rgb background) : width(w), height(h) {
    if (w < 0 || h < 0) throw std::length_error("picture size is negative");
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    fillRect(0, 0, w, h, background);
  }

  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width * 3; }

  // Fills [x, x + w) x [y, y + h), clipped to the picture.
  void fillRect(int x, int y, int w, int h, Rgb colour) {
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width);
    const int y1 = std::min(y + h, height);
    if (x0 >= x1 || y0 >= y1) return;
    uint8_t* first = row(y0) + x0 * 3;
    for (int i = x0; i < x1; ++i) std::memcpy(row(y0) + i * 3, colour.data(), 3);
    const size_t span = static_cast<size_t>(x1 - x0) * 3;
    for (int j = y0 + 1; j < y1; ++j) std::memcpy(row(j) + x0 * 3, first, span);
  }
};

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_RGB_IMAGE_H
