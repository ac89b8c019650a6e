#ifndef KELGRID_2D_GRID_SNAPSHOT_H
#define KELGRID_2D_GRID_SNAPSHOT_H

#include <memory>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

// A read-only copy of a grid that a planning thread holds while the grid it came from goes on
// changing (a layered master composing every cycle): the planner's queries read the copy, never
// the live grid, so they need no lock and see one consistent moment.
//
// Cost: one allocation of the grid's size and one block copy (memcpy) of its cells, made while
// the caller keeps writers off the source (LayerStack::snapshot does so under the master's
// mutex). Releasing a snapshot and taking the next one of the same size reuses the freed block
// in the common case (glibc keeps a freed block of that size for the next allocation once one
// has been freed), so a planner that takes one snapshot per plan pays about one memcpy per plan.
//
// Snapshots are shared through std::shared_ptr<const GridSnapshot>: any number of threads may
// read one at once; the last owner's release frees it.
class GridSnapshot {
 public:
  // Copies the source's size, resolution, origin, default value and cells.
  explicit GridSnapshot(const Kelgrid2D& source) : grid_(source) {}
  GridSnapshot(const GridSnapshot&) = delete;
  GridSnapshot& operator=(const GridSnapshot&) = delete;

  // The copy, for every query that takes a grid (footprintCost, DistanceMap, checkMotion, ...).
  // Its cells must not be written (getCharMap() hands out a writable pointer, as on any grid):
  // other threads may be reading them.
  const Kelgrid2D& grid() const { return grid_; }

 private:
  Kelgrid2D grid_;
};

// A snapshot of any grid, the caller keeping writers off it for the length of the call.
std::shared_ptr<const GridSnapshot> takeSnapshot(const Kelgrid2D& source);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_GRID_SNAPSHOT_H
