#ifndef KELGRID_2D_OMPL_GRID_VALIDITY_H
#define KELGRID_2D_OMPL_GRID_VALIDITY_H

#include <geometry_msgs/Point.h>

#include <ompl/base/StateValidityChecker.h>
#include <memory>
#include <mutex>
#include <vector>

#include "kelgrid_2d/distance_query.h"
#include "kelgrid_2d/grid_snapshot.h"
#include "kelgrid_2d/motion_check.h"

namespace kelgrid_2d {
namespace planning {

// What a robot planning on a grid is, and what it must not touch. Shared by the validity
// checker, the motion validator and the objective of this adapter.
struct GridRobot {
  // The footprint in the robot's own frame (x forward, y left; metres), as parseVVF and
  // footprintFromVVF read it. Fewer than three points make the robot a point that no cell stops.
  std::vector<geometry_msgs::Point> footprint;
  // Costs from `lethal` up to LETHAL_OBSTACLE collide: by default inscribed and lethal cells.
  unsigned char lethal = INSCRIBED_INFLATED_OBSTACLE;
  // Whether unknown cells (NO_INFORMATION) collide too; a planner exploring unmapped space
  // sets this false.
  bool unknown_is_obstacle = true;

  CostBand band() const;
};

// OMPL's state validity checker for its SE(2) state space (ompl::base::SE2StateSpace) over a
// grid snapshot: a state is valid where footprintFree says the robot placed at (x, y, yaw)
// lies in the grid and covers no cell of the robot's band. clearance() is the smallest
// distance (DistanceMap, so within resolution / sqrt(2)) from the footprint's outline, sampled
// at least every cell, to the centre of a colliding cell: for a valid state how far the
// robot's edge is from the nearest obstacle; for an invalid one it is not meaningful. The
// distance map is built on the first clearance() call (once, from any thread).
//
// The snapshot is held for the checker's life: the planner sees one moment of the grid however
// the master changes meanwhile. isValid and clearance may be called from several threads.
class GridValidityChecker : public ompl::base::StateValidityChecker {
 public:
  GridValidityChecker(const ompl::base::SpaceInformationPtr& si,
                      std::shared_ptr<const GridSnapshot> snapshot, GridRobot robot);

  bool isValid(const ompl::base::State* state) const override;
  double clearance(const ompl::base::State* state) const override;

  const GridRobot& robot() const { return robot_; }
  const std::shared_ptr<const GridSnapshot>& snapshot() const { return snapshot_; }
  const DistanceMap& distanceMap() const;

 private:
  std::shared_ptr<const GridSnapshot> snapshot_;
  GridRobot robot_;
  CostBand band_;
  mutable std::once_flag distance_once_;
  mutable DistanceMap distance_;
};

}  // namespace planning
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_OMPL_GRID_VALIDITY_H
