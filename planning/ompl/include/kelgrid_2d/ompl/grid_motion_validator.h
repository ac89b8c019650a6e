#ifndef KELGRID_2D_OMPL_GRID_MOTION_VALIDATOR_H
#define KELGRID_2D_OMPL_GRID_MOTION_VALIDATOR_H

#include <ompl/base/MotionValidator.h>
#include <memory>
#include <utility>

#include "kelgrid_2d/grid_snapshot.h"
#include "kelgrid_2d/ompl/grid_validity.h"

namespace kelgrid_2d {
namespace planning {

// OMPL's motion validator for SE(2) over a grid snapshot: checkMotion (motion_check.h) of the
// robot's footprint from s1 to s2, interpolated as OMPL's SE2StateSpace interpolates (position
// along the segment, yaw the shorter way). Unlike OMPL's discrete validator, which checks
// states a fraction of the space apart and can step over a wall thinner than that fraction,
// every cell the footprint covers anywhere along the motion is read, in motion order. With
// lastValid, the state and fraction of checkMotion's last valid pose (before the first
// collision, within a cell of it); s1 itself (fraction 0) when s1 already collides.
class GridMotionValidator : public ompl::base::MotionValidator {
 public:
  GridMotionValidator(const ompl::base::SpaceInformationPtr& si,
                      std::shared_ptr<const GridSnapshot> snapshot, GridRobot robot);

  bool checkMotion(const ompl::base::State* s1, const ompl::base::State* s2) const override;
  bool checkMotion(const ompl::base::State* s1, const ompl::base::State* s2,
                   std::pair<ompl::base::State*, double>& lastValid) const override;

 private:
  std::shared_ptr<const GridSnapshot> snapshot_;
  GridRobot robot_;
  CostBand band_;
};

}  // namespace planning
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_OMPL_GRID_MOTION_VALIDATOR_H
