// The SE(2) motion validator over a grid snapshot: the first collision along the swept footprint.
#include "kelgrid_2d/ompl/grid_motion_validator.h"

#include <ompl/base/SpaceInformation.h>
#include <ompl/base/spaces/SE2StateSpace.h>
#include <stdexcept>

namespace kelgrid_2d {
namespace planning {

namespace {

// Adapts OMPL's two motion queries to the grid's footprint checks, turning both end states into
// poses first. The yes-or-no query takes the quicker motionFree, while the one reporting a last
// valid state needs the full ordered check; both update the base class's valid and invalid
// counters.
Pose2D poseOf(const ompl::base::State* state) {
  const auto* se2 = state->as<ompl::base::SE2StateSpace::StateType>();
  return Pose2D{se2->getX(), se2->getY(), se2->getYaw()};
}

}  // namespace

// The band is computed from robot_, not from the moved-from parameter, and relies on robot_ being
// declared before band_.
GridMotionValidator::GridMotionValidator(const ompl::base::SpaceInformationPtr& si,
                                         std::shared_ptr<const GridSnapshot> snapshot,
                                         GridRobot robot)
    : ompl::base::MotionValidator(si),
      snapshot_(std::move(snapshot)),
      robot_(std::move(robot)),
      band_(robot_.band()) {
  if (!snapshot_) throw std::invalid_argument("GridMotionValidator: no snapshot");
}

bool GridMotionValidator::checkMotion(const ompl::base::State* s1,
                                      const ompl::base::State* s2) const {
  // Only whether it is free: the quick rejections of motionFree first.
  const bool free = motionFree(snapshot_->grid(), robot_.footprint, poseOf(s1), poseOf(s2), band_);
  (free ? valid_ : invalid_)++;
  return free;
}

bool GridMotionValidator::checkMotion(const ompl::base::State* s1, const ompl::base::State* s2,
                                      std::pair<ompl::base::State*, double>& lastValid) const {
  // Qualified because the member functions of the same name hide the free function.
  const MotionCheck check =
      kelgrid_2d::checkMotion(snapshot_->grid(), robot_.footprint, poseOf(s1), poseOf(s2), band_);
  if (check.free) {
    ++valid_;
    return true;
  }
  ++invalid_;
  // Written only for a colliding motion; the fraction is set even when the caller passes a null
  // state to skip the interpolation.
  lastValid.second = check.last_valid;
  if (lastValid.first != nullptr)
    si_->getStateSpace()->interpolate(s1, s2, check.last_valid, lastValid.first);
  return false;
}

}  // namespace planning
}  // namespace kelgrid_2d
