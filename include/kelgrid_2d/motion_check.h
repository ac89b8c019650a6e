#ifndef KELGRID_2D_MOTION_CHECK_H
#define KELGRID_2D_MOTION_CHECK_H

#include <geometry_msgs/Point.h>

#include <cstddef>
#include <vector>

#include "kelgrid_2d/cost_values.h"
#include "kelgrid_2d/footprint_cost.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

// Can the robot stand here, and can it drive from a to b? And if it cannot drive all the way,
// where does it stop? A sampling planner asks the first question for every sample and the
// second for every edge (OMPL's checkMotion(s1, s2, lastValid)); both read the grid without
// writing it and without its lock (hand them a snapshot, grid_snapshot.h, from a planning
// thread).

// The costs a footprint must not cover: [lowest, highest]. The default collides with inscribed,
// lethal and unknown cells; highest = LETHAL_OBSTACLE lets the robot plan through unknown ones.
struct CostBand {
  unsigned char lowest = INSCRIBED_INFLATED_OBSTACLE;
  unsigned char highest = NO_INFORMATION;
  bool contains(unsigned char cost) const { return cost >= lowest && cost <= highest; }
};

// True when the footprint (robot frame) placed at the pose lies in the grid and covers no cell
// in the band: the cells of footprintCost at that pose. A footprint of fewer than three points
// covers no cell and is free wherever its points lie in the grid.
bool footprintFree(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                   const Pose2D& pose, const CostBand& band = CostBand());

// The outcome of one motion, its poses numbered 0 (pose a) to `poses` - 1 (pose b).
struct MotionCheck {
  bool free = false;              // every pose lies in the grid and covers no cell in the band
  std::size_t poses = 0;          // poses along the motion, a and b included
  std::size_t first_collision = 0;  // the first pose that is outside or covers such a cell;
                                    // `poses` when the motion is free
  bool outside = false;           // that pose has a vertex outside the grid
  // The fraction along the motion of the pose before the first collision: pose i lies at
  // i / (poses - 1). 1 when free; 0 when pose a itself collides (no pose is valid then: see
  // first_collision). Never at or past the first colliding pose.
  double last_valid = 1.0;
};

// The footprint moving from pose a to pose b, as sweptFootprintCost interpolates it (position
// along the straight segment, yaw turning the shorter way, as many evenly spaced poses as keep
// every point of the footprint within `step` metres of where it was at the pose before). Pose by
// pose, in motion order, the cells of each pose not covered by an earlier one are read, each cell
// once: the first pose whose cells hold a cost in the band, or whose vertex lies outside the
// grid, is the first collision. So no cell of the swept union is skipped however coarse the
// caller's own states are, and the motion stops at its first collision, never later.
// Throws std::invalid_argument as sweptFootprintCost does (step, too many poses). A NaN pose
// collides at once (its vertices lie nowhere).
MotionCheck checkMotion(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                        const Pose2D& pose_a, const Pose2D& pose_b, double step,
                        const CostBand& band = CostBand());

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_MOTION_CHECK_H
