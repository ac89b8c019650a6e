// The SE(2) space over a grid and the one-call set-up of the adapter.
#include "kelgrid_2d/ompl/se2_on_grid.h"

#include <stdexcept>

#include "kelgrid_2d/ompl/grid_motion_validator.h"

namespace kelgrid_2d {
namespace planning {

// Ties an OMPL planning problem to a grid: first a state space bounded by the grid's extent, then,
// through useGrid, the state and motion checkers. The caller builds the space information from the
// space in between.
std::shared_ptr<ompl::base::SE2StateSpace> se2SpaceFor(const Kelgrid2D& grid) {
  if (grid.getSizeInCellsX() == 0 || grid.getSizeInCellsY() == 0)
    throw std::invalid_argument("se2SpaceFor: the grid has no cells");
  auto space = std::make_shared<ompl::base::SE2StateSpace>();
  ompl::base::RealVectorBounds bounds(2);
  bounds.setLow(0, grid.getOriginX());
  // With origin -5 m and 200 cells of 0.05 m, x runs from -5 to 5.
  bounds.setHigh(0, grid.getOriginX() + grid.getSizeInCellsX() * grid.getResolution());
  bounds.setLow(1, grid.getOriginY());
  bounds.setHigh(1, grid.getOriginY() + grid.getSizeInCellsY() * grid.getResolution());
  space->setBounds(bounds);
  return space;
}

void useGrid(const ompl::base::SpaceInformationPtr& si,
             std::shared_ptr<const GridSnapshot> snapshot, const GridRobot& robot) {
  if (!si || !std::dynamic_pointer_cast<ompl::base::SE2StateSpace>(si->getStateSpace()))
    throw std::invalid_argument("useGrid: the space information's state space is not SE(2)");
  si->setStateValidityChecker(std::make_shared<GridValidityChecker>(si, snapshot, robot));
  // The snapshot is moved only here, at its last use; the state checker above took a copy, so both
  // share one grid.
  si->setMotionValidator(std::make_shared<GridMotionValidator>(si, std::move(snapshot), robot));
}

}  // namespace planning
}  // namespace kelgrid_2d
