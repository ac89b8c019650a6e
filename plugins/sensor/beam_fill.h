#ifndef KELGRID_2D_PLUGINS_SENSOR_BEAM_FILL_H
#define KELGRID_2D_PLUGINS_SENSOR_BEAM_FILL_H

#include <cstdint>

namespace kelgrid_2d {
namespace sensor {

// Writes value into the cells of a traced line: the cell at `offset`, then `steps` steps of the
// grid's Bresenham stepping (Kelgrid2D::bresenham2D): step_a along the dominant axis each step,
// and step_b as well whenever the error term, raised by abs_db, reaches abs_da. The same cells as
// bresenham2D with an action that writes value, in another order. Requires abs_db <= abs_da and
// error < abs_da (always so for a traced line), so that after k steps the minor steps taken are
// floor((error + k abs_db) / abs_da) and the error term is the remainder.
//
// Why not the plain loop: a beam's minor steps come at irregular intervals, so the loop's branch
// mispredicts again and again; a branch-free step instead waits on the step before it (add,
// compare, select). Cut in two halves, the second starting where the division above puts it, the
// line gives two independent chains of branch-free steps that the processor runs side by side:
// about four fifths of the plain loop's time on a scan's beams (docs/benchmarks.md). More
// chains run out of registers; short lines keep the plain loop, whose branch is cheaper there.
inline void fillBeam(unsigned char* cells, unsigned char value, uint32_t abs_da, uint32_t abs_db,
                     uint32_t error, int step_a, int step_b, uint32_t offset, uint32_t steps) {
  // Index arithmetic wraps modulo 2^32 as in bresenham2D; every cell written lies in the grid.
  const uint32_t sa = static_cast<uint32_t>(step_a), sb = static_cast<uint32_t>(step_b);
  constexpr uint32_t kChainsFrom = 32;  // steps
  if (steps < kChainsFrom) {
    for (uint32_t i = 0; i < steps; ++i) {
      cells[offset] = value;
      offset += sa;
      error += abs_db;
      if (error >= abs_da) {
        offset += sb;
        error -= abs_da;
      }
    }
    cells[offset] = value;
    return;
  }
  const uint32_t cells_in_line = steps + 1;
  const uint32_t half = cells_in_line / 2;
  const uint64_t total = error + static_cast<uint64_t>(half) * abs_db;
  uint32_t o0 = offset;
  uint32_t o1 = offset + half * sa + static_cast<uint32_t>(total / abs_da) * sb;
  // The error terms less abs_da, in [-abs_da, 0): a step's own sum tells a minor step.
  const int64_t rise = abs_db, fall = -static_cast<int64_t>(abs_da);
  int64_t e0 = static_cast<int64_t>(error) + fall;
  int64_t e1 = static_cast<int64_t>(total % abs_da) + fall;
  const uint32_t sab = sa + sb;
  for (uint32_t i = 0; i < half; ++i) {
    cells[o0] = value;
    cells[o1] = value;
    e0 += rise;
    e1 += rise;
    const bool minor0 = e0 >= 0, minor1 = e1 >= 0;
    o0 += minor0 ? sab : sa;
    o1 += minor1 ? sab : sa;
    e0 += minor0 ? fall : 0;
    e1 += minor1 ? fall : 0;
  }
  // An odd count leaves the end cell, where the second half has arrived.
  if (cells_in_line % 2 != 0) cells[o1] = value;
}

}  // namespace sensor
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_SENSOR_BEAM_FILL_H
