// Moving a grid with the robot by whole cells.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fill_elision.h"
#include "float_to_int.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

// The kept region is moved in place, row by row, and only the cells that open up are reset: one
// pass over the grid instead of copying the region out, resetting everything and copying it back.
// Nothing is allocated, so nothing can fail half-way.
void Kelgrid2D::updateOrigin(double new_origin_x, double new_origin_y) {
  // Whole cells only, truncated toward zero, so the grid keeps its old cell boundaries.
  const int cell_ox = detail::truncateToInt((new_origin_x - origin_x_) / resolution_);
  const int cell_oy = detail::truncateToInt((new_origin_y - origin_y_) / resolution_);
  if (cell_ox == 0 && cell_oy == 0) return;

  const double new_grid_ox = origin_x_ + cell_ox * resolution_;
  const double new_grid_oy = origin_y_ + cell_oy * resolution_;

  // The kept region in old cell coordinates; 64-bit so that a saturated shift cannot overflow.
  const int64_t size_x = size_x_;
  const int64_t size_y = size_y_;
  const int64_t lower_left_x = std::min(std::max<int64_t>(cell_ox, 0), size_x);
  const int64_t lower_left_y = std::min(std::max<int64_t>(cell_oy, 0), size_y);
  const int64_t upper_right_x = std::min(std::max<int64_t>(cell_ox + size_x, 0), size_x);
  const int64_t upper_right_y = std::min(std::max<int64_t>(cell_oy + size_y, 0), size_y);
  const int64_t kept_x = upper_right_x - lower_left_x;
  const int64_t kept_y = upper_right_y - lower_left_y;

  if (kept_x == 0 || kept_y == 0) {
    resetMaps();
    origin_x_ = new_grid_ox;
    origin_y_ = new_grid_oy;
    return;
  }

  {
    // Still called, for the per-cell arrays of derived classes; the cell array itself gets the
    // same result from the move below.
    const detail::FillElision elide(this);
    resetMaps();
  }
  origin_x_ = new_grid_ox;
  origin_y_ = new_grid_oy;

  // Where the kept region lands, in new cell coordinates, and the fresh columns beside it.
  const std::size_t width = size_x_;
  const std::size_t src_x = static_cast<std::size_t>(lower_left_x);
  const std::size_t src_y = static_cast<std::size_t>(lower_left_y);
  const std::size_t dst_x = static_cast<std::size_t>(lower_left_x - cell_ox);
  const std::size_t dst_y = static_cast<std::size_t>(lower_left_y - cell_oy);
  const std::size_t kept_w = static_cast<std::size_t>(kept_x);
  const std::size_t kept_h = static_cast<std::size_t>(kept_y);
  const std::size_t right_w = width - dst_x - kept_w;
  unsigned char* const cells = char_map_;
  const unsigned char fresh = default_value_;

  // Rows move toward their destination side first, so no source row is overwritten before it is
  // read; within a row (no vertical shift) memmove handles the overlap.
  const auto move_row = [&](std::size_t i) {
    unsigned char* dst_row = cells + (dst_y + i) * width;
    std::memmove(dst_row + dst_x, cells + (src_y + i) * width + src_x, kept_w);
    if (dst_x != 0) std::memset(dst_row, fresh, dst_x);
    if (right_w != 0) std::memset(dst_row + dst_x + kept_w, fresh, right_w);
  };
  if (dst_y <= src_y) {
    for (std::size_t i = 0; i < kept_h; ++i) move_row(i);
  } else {
    for (std::size_t i = kept_h; i-- > 0;) move_row(i);
  }

  // Whole fresh rows below and above the kept region, each a block.
  if (dst_y != 0) std::memset(cells, fresh, dst_y * width);
  const std::size_t top = dst_y + kept_h;
  if (top != size_y_) std::memset(cells + top * width, fresh, (size_y_ - top) * width);
}

}  // namespace kelgrid_2d
