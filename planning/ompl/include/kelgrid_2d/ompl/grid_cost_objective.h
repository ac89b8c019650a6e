#ifndef KELGRID_2D_OMPL_GRID_COST_OBJECTIVE_H
#define KELGRID_2D_OMPL_GRID_COST_OBJECTIVE_H

#include <ompl/base/OptimizationObjective.h>
#include <memory>

#include "kelgrid_2d/grid_snapshot.h"

namespace kelgrid_2d {
namespace planning {

// An optimisation objective for SE(2) that integrates the grid's costs along the path: a
// motion costs the integral over its length of
//     length_weight + cost_scale * (cost of the cell under the robot's reference point),
// taken by the midpoint rule over pieces at most half a cell long. With the defaults a metre
// costs 1 for its length plus the cell's cost / 60: 2 in free space (60), 4/3 in preferred space
// (20), 8/3 in unpreferred space (100), 1 in critical space (0). The length term keeps a path
// from wandering where the grid charges little: a detour is worth it only where it saves more
// cost than its length. A point outside the grid costs as NO_INFORMATION. Yaw costs nothing: a
// planner minimising this prefers cheap cells, then short paths. Use it with RRT*, PRM*, ...
// beside the validity checker (which keeps the footprint out of obstacles).
class GridCostObjective : public ompl::base::OptimizationObjective {
 public:
  GridCostObjective(const ompl::base::SpaceInformationPtr& si,
                    std::shared_ptr<const GridSnapshot> snapshot, double cost_scale = 1.0 / 60.0,
                    double length_weight = 1.0);

  // The cost per metre at the state's position.
  ompl::base::Cost stateCost(const ompl::base::State* s) const override;
  ompl::base::Cost motionCost(const ompl::base::State* s1,
                              const ompl::base::State* s2) const override;
  // The straight line at the cheapest cost per metre the grid holds: admissible.
  ompl::base::Cost motionCostHeuristic(const ompl::base::State* s1,
                                       const ompl::base::State* s2) const override;

 private:
  double perMetre(double x, double y) const;

  std::shared_ptr<const GridSnapshot> snapshot_;
  double cost_scale_;
  double length_weight_;
  double cheapest_;  // the lowest cost per metre of any cell
};

}  // namespace planning
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_OMPL_GRID_COST_OBJECTIVE_H
