// Moving a grid with the robot by whole cells.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "float_to_int.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

// The kept region is copied out, the grid reset by virtual call, and the region copied back at its
// new place. The copy back comes after resetMaps, so the kept costs survive whatever a derived
// class's resetMaps writes, the cell array included. The scratch array (the kept rows) is
// allocated before anything changes: if that allocation fails, the grid is as it was.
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

  // The scratch holds the kept rows whole, at the grid's own row length, so that the copy out and
  // the copy back are one block each: row-by-row copies of a kept region cost half again as much
  // on a grid larger than the cache, and keep the shift from staying within 2.5 memcpy.
  const std::size_t width = size_x_;
  const std::size_t rows = static_cast<std::size_t>(kept_y);
  const std::size_t kept_w = static_cast<std::size_t>(kept_x);
  const std::size_t src_x = static_cast<std::size_t>(lower_left_x);
  const std::size_t src_y = static_cast<std::size_t>(lower_left_y);
  const std::unique_ptr<unsigned char[]> kept(new unsigned char[rows * width]);
  std::memcpy(kept.get(), char_map_ + src_y * width, rows * width);

  resetMaps();  // by virtual call, for the per-cell arrays of derived classes
  origin_x_ = new_grid_ox;
  origin_y_ = new_grid_oy;

  // Old cell (c, r) becomes new cell (c - cell_ox, r - cell_oy): the same world area. In the
  // array that is one block, from the first kept cell to the last, moved by a fixed distance. The
  // block also spans the fresh cells between the end of one kept row and the start of the next,
  // which must keep what resetMaps wrote: those are copied into the scratch first.
  unsigned char* const to = char_map_ + static_cast<std::size_t>(lower_left_y - cell_oy) * width +
                            static_cast<std::size_t>(lower_left_x - cell_ox);
  unsigned char* const from = kept.get() + src_x;
  const std::size_t fresh_w = width - kept_w;
  if (fresh_w != 0) {
    for (std::size_t r = 0; r + 1 < rows; ++r) {
      std::memcpy(from + r * width + kept_w, to + r * width + kept_w, fresh_w);
    }
  }
  std::memcpy(to, from, (rows - 1) * width + kept_w);
}

}  // namespace kelgrid_2d
