#ifndef KELGRID_2D_OMPL_SE2_ON_GRID_H
#define KELGRID_2D_OMPL_SE2_ON_GRID_H

#include <ompl/base/SpaceInformation.h>
#include <ompl/base/spaces/SE2StateSpace.h>
#include <memory>

#include "kelgrid_2d/grid_snapshot.h"
#include "kelgrid_2d/ompl/grid_validity.h"

namespace kelgrid_2d {
namespace planning {

// OMPL's SE(2) state space bounded by the grid's area: x in [origin_x, origin_x + size_x *
// resolution], y likewise. Throws std::invalid_argument for a grid without cells.
std::shared_ptr<ompl::base::SE2StateSpace> se2SpaceFor(const Kelgrid2D& grid);

// Plans on the snapshot: installs a GridValidityChecker and a GridMotionValidator for the
// robot into `si` (whose state space must be an SE2StateSpace). The one call a planner's set-up
// needs beside its start, goal and planner.
void useGrid(const ompl::base::SpaceInformationPtr& si,
             std::shared_ptr<const GridSnapshot> snapshot, const GridRobot& robot);

}  // namespace planning
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_OMPL_SE2_ON_GRID_H
