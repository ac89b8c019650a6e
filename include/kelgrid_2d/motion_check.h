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

// The outcome of one motion. The motion is split into stretches between the moments at which
// a footprint vertex crosses a cell edge: within one stretch every vertex stays in one cell, so
// the footprint covers one set of cells (the fill of those vertex cells, as footprintCost reads
// it at any pose of the stretch).
struct MotionCheck {
  bool free = false;     // no stretch leaves the grid or covers a cell in the band
  bool outside = false;  // the first colliding stretch has a vertex outside the grid
  // The reads made, up to and including the first colliding stretch: one per stretch, one per
  // piece proven clear at once (see checkMotion).
  std::size_t stretches = 0;
  // Where along the motion (0 at pose a, 1 at pose b) the first colliding stretch begins: 0
  // when pose a itself collides; 1 when the motion is free.
  double collision = 1.0;
  // A pose that is valid and as late as the check can vouch for: the middle of the last stretch
  // before the first collision (within the cell the robot was in before it touched the cell
  // that stops it). 1 when free; 0 when pose a collides (no pose is valid then).
  double last_valid = 1.0;
};

// The footprint moving from pose a to pose b: position along the straight segment, yaw turning
// the shorter way, both in proportion (the interpolation of sweptFootprintCost and of OMPL's
// SE(2) space). Exact for the whole continuous motion: the moments at which a vertex crosses a
// cell edge are solved for, and every stretch between them is read in motion order, so no cell
// that footprintCost would read at any pose along the motion is skipped, however long the
// motion, and the first collision is found where it begins, never later. The motion is read in
// pieces of at most a quarter radian of turn and eight cells of travel, in order: a piece that
// clearly stays clear (its end footprints' hull, widened by the turn's bulge and the
// rasterisation's reach, holds no cell in the band) is answered by reading that hull once; any
// other piece reads its stretches, each only the cells no earlier stretch of the piece covered.
// Throws std::invalid_argument for a motion crossing more than ten million cell edges. A NaN
// pose collides at once (its vertices lie nowhere).
MotionCheck checkMotion(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                        const Pose2D& pose_a, const Pose2D& pose_b,
                        const CostBand& band = CostBand());

// checkMotion(...).free, sooner for a motion that collides: both ends and seven poses between
// them (in bisection order) are tried first, and any of them colliding settles it. For a
// planner that only asks whether a motion is free (OMPL's checkMotion(s1, s2)).
bool motionFree(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                const Pose2D& pose_a, const Pose2D& pose_b, const CostBand& band = CostBand());

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_MOTION_CHECK_H
