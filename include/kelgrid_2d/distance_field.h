#ifndef KELGRID_2D_DISTANCE_FIELD_H
#define KELGRID_2D_DISTANCE_FIELD_H

#include <climits>
#include <cstdint>
#include <vector>

#include "kelgrid_2d/cost_values.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

// How far is every cell from the nearest obstacle? The exact Euclidean distance, in cells,
// between cell centres, found by the separable lower-envelope method (a pass along columns, then
// the lower envelope of one parabola per column along each row): time linear in the cells read,
// exact integer arithmetic throughout, no allocation per cell. A planner reads the distance of a
// cell from a wall without searching; the clearance layer turns it into costs.
//
// Results are laid out as the grid is, row by row from the lowest row, column fastest. A cell
// with no obstacle in reach holds +inf; an obstacle cell holds 0. Nothing takes the grid's lock.

// The part of a grid to measure and what counts as an obstacle.
struct DistanceWindow {
  // The cells [x, x + width) x [y, y + height); the window must lie in the grid.
  unsigned int x = 0;
  unsigned int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  // Obstacles outside the window count up to this many cells beyond its edges, and a distance
  // above `margin` cells counts as "no obstacle in reach". So the window's result equals the
  // whole grid's result on those cells wherever that is at most `margin`, and +inf elsewhere. A
  // small margin also saves work: only the window widened by it is read.
  unsigned int margin = UINT_MAX;
  // A cell is an obstacle when its cost lies in [lowest, highest]. The default counts lethal
  // and unknown cells, as a threshold of LETHAL_OBSTACLE does; set highest to LETHAL_OBSTACLE to
  // leave unknown cells out.
  unsigned char lowest = LETHAL_OBSTACLE;
  unsigned char highest = NO_INFORMATION;
};

// The whole grid, obstacles being the cells whose cost is at or above `threshold` (note that
// NO_INFORMATION is at or above every threshold). `out` is resized to the grid's cells; its
// memory is reused from call to call.
void distanceField(const Kelgrid2D& grid, unsigned char threshold, std::vector<float>& out);
std::vector<float> distanceField(const Kelgrid2D& grid, unsigned char threshold = LETHAL_OBSTACLE);

// One window, `out` resized to width * height. False, with `out` untouched, when the window does
// not lie in the grid or the grid holds no array.
bool distanceField(const Kelgrid2D& grid, const DistanceWindow& window, std::vector<float>& out);

// The same field as exact squared distances (cells squared, whole numbers): what a caller that
// compares distances or looks costs up in a table wants, without rounding or a square root.
// UINT32_MAX stands for "no obstacle in reach", and so does any squared distance that 32 bits
// cannot hold (more than 65535 cells).
bool squaredDistanceField(const Kelgrid2D& grid, const DistanceWindow& window,
                          std::vector<std::uint32_t>& out);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_DISTANCE_FIELD_H
