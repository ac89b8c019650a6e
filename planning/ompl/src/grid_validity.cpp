// The SE(2) state validity checker over a grid snapshot.
#include "kelgrid_2d/ompl/grid_validity.h"

#include <ompl/base/spaces/SE2StateSpace.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "kelgrid_2d/footprint.h"

namespace kelgrid_2d {
namespace planning {

// Answers OMPL's questions about a robot pose on one grid snapshot: whether the footprint is free
// there, and how far its outline is from the nearest blocked cell. Both answers use the cost band
// made here, kept from construction on, so they agree on which costs block. Validity reads the
// grid directly, while clearance goes through a distance map built on first use and then shared.
CostBand GridRobot::band() const {
  CostBand band;
  band.lowest = std::min(lethal, LETHAL_OBSTACLE);
  band.highest = unknown_is_obstacle ? NO_INFORMATION : LETHAL_OBSTACLE;
  return band;
}

namespace {

Pose2D poseOf(const ompl::base::State* state) {
  const auto* se2 = state->as<ompl::base::SE2StateSpace::StateType>();
  return Pose2D{se2->getX(), se2->getY(), se2->getYaw()};
}

}  // namespace

// band_ is computed from robot_, not from the parameter, which has been moved from by then; robot_
// must therefore be declared before band_.
GridValidityChecker::GridValidityChecker(const ompl::base::SpaceInformationPtr& si,
                                         std::shared_ptr<const GridSnapshot> snapshot,
                                         GridRobot robot)
    : ompl::base::StateValidityChecker(si),
      snapshot_(std::move(snapshot)),
      robot_(std::move(robot)),
      band_(robot_.band()) {
  if (!snapshot_) throw std::invalid_argument("GridValidityChecker: no snapshot");
  specs_.clearanceComputationType = ompl::base::StateValidityCheckerSpecs::APPROXIMATE;
}

bool GridValidityChecker::isValid(const ompl::base::State* state) const {
  return footprintFree(snapshot_->grid(), robot_.footprint, poseOf(state), band_);
}

const DistanceMap& GridValidityChecker::distanceMap() const {
  // Concurrent callers wait here for a single build. If it throws, the flag stays unset and the
  // next call tries again.
  std::call_once(distance_once_, [this] {
    const Kelgrid2D& grid = snapshot_->grid();
    DistanceWindow window;
    window.width = grid.getSizeInCellsX();
    window.height = grid.getSizeInCellsY();
    window.lowest = band_.lowest;
    window.highest = band_.highest;
    distance_ = DistanceMap(grid, window);
  });
  return distance_;
}

double GridValidityChecker::clearance(const ompl::base::State* state) const {
  const DistanceMap& distance = distanceMap();
  const Pose2D pose = poseOf(state);
  const std::vector<geometry_msgs::Point> placed =
      placeFootprint(robot_.footprint, pose.x, pose.y, pose.yaw);
  // Fewer than three points enclose no area, so the distance is taken at the pose itself.
  if (placed.size() < 3) {
    const double d = distance.distance(pose.x, pose.y);
    return std::isnan(d) ? 0.0 : d;
  }
  // Along every edge at most one cell apart, both ends included through the edges.
  const double spacing = snapshot_->grid().getResolution();
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const geometry_msgs::Point& a = placed[i];
    const geometry_msgs::Point& b = placed[(i + 1) % placed.size()];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // An edge of 0.12 m on 0.05 m cells gives ceil(2.4) = 3 pieces of 0.04 m. The minimum of 1
    // keeps a zero-length edge from dividing by zero.
    const int pieces = std::max(1, static_cast<int>(std::ceil(length / spacing)));
    for (int k = 0; k < pieces; ++k) {
      const double t = static_cast<double>(k) / pieces;
      const double d = distance.distance(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
      if (std::isnan(d)) return 0.0;  // off the grid: no clearance
      lowest = std::min(lowest, d);
    }
  }
  return lowest;
}

}  // namespace planning
}  // namespace kelgrid_2d
