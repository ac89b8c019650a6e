// Moving a grid with the robot by whole cells.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "float_to_int.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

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
  const unsigned int cell_size_x = static_cast<unsigned int>(upper_right_x - lower_left_x);
  const unsigned int cell_size_y = static_cast<unsigned int>(upper_right_y - lower_left_y);
  const bool kept = cell_size_x != 0 && cell_size_y != 0;

  // Allocated before anything changes, so a failure leaves the grid as it was.
  std::unique_ptr<unsigned char[]> local_map;
  if (kept) {
    local_map.reset(new unsigned char[static_cast<size_t>(cell_size_x) * cell_size_y]);
    copyMapRegion(char_map_, static_cast<unsigned int>(lower_left_x),
                  static_cast<unsigned int>(lower_left_y), size_x_, local_map.get(), 0, 0,
                  cell_size_x, cell_size_x, cell_size_y);
  }

  resetMaps();
  origin_x_ = new_grid_ox;
  origin_y_ = new_grid_oy;

  if (kept) {
    copyMapRegion(local_map.get(), 0, 0, cell_size_x, char_map_,
                  static_cast<unsigned int>(lower_left_x - cell_ox),
                  static_cast<unsigned int>(lower_left_y - cell_oy), size_x_, cell_size_x,
                  cell_size_y);
  }
}

}  // namespace kelgrid_2d
