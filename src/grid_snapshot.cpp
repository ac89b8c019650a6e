// Snapshots of grids for planning threads.
#include "kelgrid_2d/grid_snapshot.h"

namespace kelgrid_2d {

std::shared_ptr<const GridSnapshot> takeSnapshot(const Kelgrid2D& source) {
  return std::make_shared<const GridSnapshot>(source);
}

}  // namespace kelgrid_2d
