// An objective integrating the grid's costs along a path.
#include "kelgrid_2d/ompl/grid_cost_objective.h"

#include <ompl/base/SpaceInformation.h>
#include <ompl/base/spaces/SE2StateSpace.h>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kelgrid_2d {
namespace planning {

// Prices SE(2) motions by the cells under the robot's reference point. The constructor scans the
// snapshot once for its lowest cost, and the heuristic multiplies the resulting rate by
// straight-line distance without reading the grid again. State and motion costs share one
// per-metre lookup, so both charge a point alike.
GridCostObjective::GridCostObjective(const ompl::base::SpaceInformationPtr& si,
                                     std::shared_ptr<const GridSnapshot> snapshot,
                                     double cost_scale, double length_weight)
    : ompl::base::OptimizationObjective(si),
      snapshot_(std::move(snapshot)),
      cost_scale_(cost_scale),
      length_weight_(length_weight) {
  if (!snapshot_) throw std::invalid_argument("GridCostObjective: no snapshot");
  // Non-negative weights make the rate grow with cell cost, so the lowest cell's rate bounds all
  // others; the negated comparisons also reject NaN.
  if (!(cost_scale >= 0.0) || !(length_weight >= 0.0) || !std::isfinite(cost_scale) ||
      !std::isfinite(length_weight))
    throw std::invalid_argument(
        "GridCostObjective: cost_scale and length_weight must be finite and not negative");
  description_ = "kelgrid_2d grid cost";
  const Kelgrid2D& grid = snapshot_->grid();
  const unsigned char* cells = grid.getCharMap();
  const std::size_t n = std::size_t(grid.getSizeInCellsX()) * grid.getSizeInCellsY();
  // Without cells the lowest cost counts as 0, which keeps the heuristic below what perMetre
  // charges there.
  const unsigned char lowest = n == 0 || cells == nullptr ? 0 : *std::min_element(cells, cells + n);
  cheapest_ = length_weight_ + cost_scale_ * lowest;
}

double GridCostObjective::perMetre(double x, double y) const {
  const Kelgrid2D& grid = snapshot_->grid();
  unsigned int mx = 0, my = 0;
  // The array test comes first so that a grid without one is not indexed; mx and my count only
  // once worldToMap accepts the point.
  const unsigned char cost = grid.getCharMap() != nullptr && grid.worldToMap(x, y, mx, my)
                                 ? grid.getCost(mx, my)
                                 : NO_INFORMATION;
  return length_weight_ + cost_scale_ * cost;
}

ompl::base::Cost GridCostObjective::stateCost(const ompl::base::State* s) const {
  const auto* p = s->as<ompl::base::SE2StateSpace::StateType>();
  return ompl::base::Cost(perMetre(p->getX(), p->getY()));
}

ompl::base::Cost GridCostObjective::motionCost(const ompl::base::State* s1,
                                               const ompl::base::State* s2) const {
  const auto* a = s1->as<ompl::base::SE2StateSpace::StateType>();
  const auto* b = s2->as<ompl::base::SE2StateSpace::StateType>();
  const double dx = b->getX() - a->getX(), dy = b->getY() - a->getY();
  const double length = std::hypot(dx, dy);
  if (length == 0.0) return ompl::base::Cost(0.0);
  const double half_cell = 0.5 * snapshot_->grid().getResolution();
  const double pieces = std::max(1.0, std::ceil(length / half_cell));
  // Tested before the cast to int: a resolution of 0 makes the quotient infinite, which no int can
  // hold.
  if (!(pieces < 1e7)) return infiniteCost();  // no path across a grid is that long
  const int n = static_cast<int>(pieces);
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    // Samples sit at piece centres: at resolution 0.05, a 0.06 m motion gives ceil(2.4) = 3
    // pieces, sampled at t = 1/6, 1/2 and 5/6.
    const double t = (k + 0.5) / n;
    sum += perMetre(a->getX() + t * dx, a->getY() + t * dy);
  }
  return ompl::base::Cost(sum * length / n);
}

ompl::base::Cost GridCostObjective::motionCostHeuristic(const ompl::base::State* s1,
                                                        const ompl::base::State* s2) const {
  const auto* a = s1->as<ompl::base::SE2StateSpace::StateType>();
  const auto* b = s2->as<ompl::base::SE2StateSpace::StateType>();
  return ompl::base::Cost(cheapest_ * std::hypot(b->getX() - a->getX(), b->getY() - a->getY()));
}

}  // namespace planning
}  // namespace kelgrid_2d
