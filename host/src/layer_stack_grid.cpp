// The stack's own grids moving in place: one pass over the array, where the grid's updateOrigin
// copies the kept rows out and back in (a moving window's cycle is mostly this move).
#include <cstdlib>
#include <cstring>

#include "kelgrid_2d/layer_stack.h"

namespace kelgrid_2d {

void LayerStack::Grid::shiftByCells(int cells_x, int cells_y) {
  if (cells_x == 0 && cells_y == 0) return;
  // The origin as Kelgrid2D::updateOrigin computes it, bit for bit: layers that follow the grid
  // with their own updateOrigin keep the same origin.
  const double new_origin_x = origin_x_ + cells_x * resolution_;
  const double new_origin_y = origin_y_ + cells_y * resolution_;
  const long long w = size_x_, h = size_y_, cx = cells_x, cy = cells_y;
  if (char_map_ != nullptr && w > 0 && h > 0) {
    const std::size_t cells = static_cast<std::size_t>(w * h);
    if (std::llabs(cx) >= w || std::llabs(cy) >= h) {
      std::memset(char_map_, default_value_, cells);
    } else {
      // New cell (x, y) is old cell (x + cx, y + cy): in the array, one block moved by a fixed
      // distance. What the block carries across the row ends lands in the opened columns, and
      // what it leaves behind in the opened rows; both are filled after.
      const long long d = cy * w + cx;
      const std::size_t n = cells - static_cast<std::size_t>(std::llabs(d));
      if (d > 0) {
        std::memmove(char_map_, char_map_ + d, n);
      } else {
        std::memmove(char_map_ - d, char_map_, n);
      }
      if (cy > 0) std::memset(char_map_ + (h - cy) * w, default_value_, cy * w);
      if (cy < 0) std::memset(char_map_, default_value_, -cy * w);
      if (cx != 0) {
        const std::size_t first = cx > 0 ? static_cast<std::size_t>(w - cx) : 0;
        const std::size_t width = static_cast<std::size_t>(std::llabs(cx));
        for (long long y = 0; y < h; ++y)
          std::memset(char_map_ + y * w + first, default_value_, width);
      }
    }
  }
  origin_x_ = new_origin_x;
  origin_y_ = new_origin_y;
}

}  // namespace kelgrid_2d
