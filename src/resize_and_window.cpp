// Resizing, rectangle resets and window copies.
#include <cstddef>
#include <cstring>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

void Kelgrid2D::resizeMap(unsigned int size_x, unsigned int size_y, double resolution,
                          double origin_x, double origin_y) {
  size_x_ = size_x;
  size_y_ = size_y;
  resolution_ = resolution;
  origin_x_ = origin_x;
  origin_y_ = origin_y;
  initMaps(size_x, size_y);
  resetMaps();
}

void Kelgrid2D::resetMap(unsigned int x0, unsigned int y0, unsigned int xn, unsigned int yn) {
  boost::unique_lock<boost::recursive_mutex> lock(*mutex_);
  const unsigned int len = xn - x0;
  if (len == 0 || yn <= y0) return;
  // Whole rows are contiguous: one fill for the block.
  if (len == size_x_) {
    std::memset(char_map_ + static_cast<std::size_t>(y0) * size_x_, default_value_,
                static_cast<size_t>(yn - y0) * len);
    return;
  }
  // In 64 bits: on the largest grid (65537 x 65535 cells) the end of the last row is 2^32 + x0.
  const std::size_t row = size_x_;
  const std::size_t end = yn * row + x0;
  for (std::size_t index = y0 * row + x0; index < end; index += row) {
    std::memset(char_map_ + index, default_value_, len);
  }
}

bool Kelgrid2D::copyKelgridWindow(const Kelgrid2D& source, double window_x, double window_y,
                                  double window_width, double window_height) {
  if (this == &source) return false;

  // Both corners are checked before anything is released, so a refused window loses nothing.
  unsigned int lower_left_x, lower_left_y, upper_right_x, upper_right_y;
  if (!source.worldToMap(window_x, window_y, lower_left_x, lower_left_y)) return false;
  if (!source.worldToMap(window_x + window_width, window_y + window_height, upper_right_x,
                         upper_right_y)) {
    return false;
  }
  // A negative extent has no meaningful size.
  if (upper_right_x < lower_left_x || upper_right_y < lower_left_y) return false;

  deleteMaps();
  size_x_ = upper_right_x - lower_left_x;
  size_y_ = upper_right_y - lower_left_y;
  resolution_ = source.resolution_;
  origin_x_ = window_x;
  origin_y_ = window_y;
  initMaps(size_x_, size_y_);
  copyMapRegion(source.char_map_, lower_left_x, lower_left_y, source.size_x_, char_map_, 0, 0,
                size_x_, size_x_, size_y_);
  return true;
}

}  // namespace kelgrid_2d
