#ifndef KELGRID_2D_FOOTPRINT_COST_H
#define KELGRID_2D_FOOTPRINT_COST_H

#include <geometry_msgs/Point.h>

#include <array>
#include <cstddef>
#include <vector>

#include "kelgrid_2d/cost_values.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

// What does a robot touch at this pose, along this line, over this move? Each query reads the
// cells a stamp would write, without writing them, and summarises their costs. Nothing takes the
// grid's lock; a caller sharing the grid serialises through getMutex().

// A robot pose in the grid's frame: metres, and yaw in radians counter-clockwise from world x.
struct Pose2D {
  double x = 0.0;
  double y = 0.0;
  double yaw = 0.0;
};

// The summary of the cells one query read, each cell counted once.
struct FootprintCost {
  // False when a vertex (or a line end) lies outside the grid, as setConvexPolygonCost refuses
  // it: nothing was read and the rest holds zeros.
  bool inside = false;
  unsigned char max_cost = 0;            // the largest cost read; 0 when no cell was read
  std::size_t cells = 0;                 // cells read
  std::array<std::size_t, 256> count{};  // cells read per cost value

  bool anyLethal() const { return count[LETHAL_OBSTACLE] != 0; }
  bool anyUnknown() const { return count[NO_INFORMATION] != 0; }
  // Cells whose cost lies in [lowest, highest]; for example the inscribed, lethal and unknown
  // cells with countBetween(INSCRIBED_INFLATED_OBSTACLE, NO_INFORMATION).
  std::size_t countBetween(unsigned char lowest, unsigned char highest) const {
    std::size_t n = 0;
    for (unsigned int c = lowest; c <= highest; ++c) n += count[c];
    return n;
  }
};

// The cells setConvexPolygonCost would write for this polygon (world coordinates), read instead:
// the same vertex conversion, the same column-wise fill. A polygon of fewer than three vertices,
// all inside, reads nothing and is inside. Allocates nothing for polygons of up to 32 vertices
// spanning up to 512 columns (a robot's footprint); larger ones take one scratch array.
FootprintCost footprintCost(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& polygon);

// The same for a footprint in the robot's frame placed at a pose, with the arithmetic of
// placeFootprint (footprint.h): the cells of stamping placeFootprint(footprint, x, y, yaw).
FootprintCost footprintCost(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& footprint, const Pose2D& pose);

// The cells of the line traced between the cells holding (x0, y0) and (x1, y1), world
// coordinates: both end cells included, each cell once, as raytraceLine visits them.
FootprintCost lineCost(const Kelgrid2D& grid, double x0, double y0, double x1, double y1);

// The union of the footprint's cells over poses from a to b: the footprint placed at a, at b,
// and at evenly spaced poses between them (position along the straight segment, yaw turning the
// shorter way round), as many as keep every point of the footprint within `step` metres of where
// it was at the pose before. Each cell counts once however many poses cover it. Not inside when
// any of those poses has a vertex outside the grid (nothing read). Throws std::invalid_argument
// for a step that is not a positive finite number or a move that would need more than a million
// poses at that step. Allocates one byte per cell of the poses' common bounding box.
FootprintCost sweptFootprintCost(const Kelgrid2D& grid,
                                 const std::vector<geometry_msgs::Point>& footprint,
                                 const Pose2D& pose_a, const Pose2D& pose_b, double step);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_FOOTPRINT_COST_H
