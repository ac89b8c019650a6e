#ifndef KELGRID_2D_PLUGINS_SENSOR_BEAM_SPAN_H
#define KELGRID_2D_PLUGINS_SENSOR_BEAM_SPAN_H

#include <algorithm>
#include <cstdint>

namespace kelgrid_2d {
namespace sensor {

// The part of a traced line that lies inside a grid, as the grid's own Bresenham stepping would
// visit it from a start cell that may lie outside the grid. Clipping the world segment to the
// grid and tracing between the clipped cells would start the stepping afresh at the border and
// give other cells than the whole line: then a beam would clear different cells depending on
// where the moving window happens to stand. Starting the stepping inside at the error term the
// whole line has there keeps the cells the same.
struct BeamSpan {
  bool x_drives;            // columns are the dominant axis
  int step_a, step_b;       // +1 or -1 along the dominant and the minor axis
  uint32_t abs_da, abs_db;  // the whole line's axis lengths
  uint32_t error;           // the stepping's error term at the first cell inside
  uint32_t steps;           // dominant steps from the first cell inside to the last one
  uint32_t first_x, first_y, last_x, last_y;  // first and last cell inside, in stepping order
};

namespace detail {

inline int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

inline int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }  // b > 0

}  // namespace detail

// The line from cell (x0, y0) to (x1, y1), any of them possibly outside the size_x x size_y grid.
// The stepping is the grid's: the minor coordinate after i dominant steps is
// floor((abs_da / 2 + i * abs_db) / abs_da). False when no cell of the line lies in the grid.
// The cells must lie within 2^30 of the grid and the grid's sides below 2^30 cells, so that
// every product below fits in 64 bits and the 32-bit stepping cannot overflow; the caller
// clamps its segments to that box first.
inline bool beamSpan(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t size_x, int64_t size_y,
                     BeamSpan& span) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool x_drives = adx >= ady;
  const int64_t A = x_drives ? adx : ady, B = x_drives ? ady : adx;
  const int64_t a0 = x_drives ? x0 : y0, b0 = x_drives ? y0 : x0;
  const int64_t size_a = x_drives ? size_x : size_y, size_b = x_drives ? size_y : size_x;
  const int sa = (x_drives ? dx : dy) > 0 ? 1 : -1;
  const int sb = (x_drives ? dy : dx) > 0 ? 1 : -1;
  if (size_a <= 0 || size_b <= 0) return false;

  // Steps i in [lo, hi] whose dominant coordinate a0 + sa * i lies in [0, size_a).
  int64_t lo = 0, hi = A;
  if (sa > 0) {
    lo = std::max(lo, -a0);
    hi = std::min(hi, size_a - 1 - a0);
  } else {
    lo = std::max(lo, a0 - (size_a - 1));
    hi = std::min(hi, a0);
  }
  if (lo > hi) return false;

  // Minor steps m taken so far must keep b0 + sb * m in [0, size_b).
  const int64_t m_lo = sb > 0 ? -b0 : b0 - (size_b - 1);
  const int64_t m_hi = sb > 0 ? size_b - 1 - b0 : b0;
  if (m_hi < 0 || m_lo > B) return false;
  const int64_t e0 = A / 2;
  if (B == 0) {
    if (m_lo > 0) return false;
  } else {
    // m(i) >= m_lo  <=>  e0 + i B >= m_lo A;   m(i) <= m_hi  <=>  e0 + i B < (m_hi + 1) A.
    if (m_lo > 0) lo = std::max(lo, detail::ceilDiv(m_lo * A - e0, B));
    hi = std::min(hi, detail::floorDiv((m_hi + 1) * A - e0 - 1, B));
  }
  if (lo > hi) return false;

  const auto cellAt = [&](int64_t i, uint32_t& x, uint32_t& y) {
    const int64_t m = A == 0 ? 0 : (e0 + i * B) / A;
    const int64_t a = a0 + sa * i, b = b0 + sb * m;
    x = static_cast<uint32_t>(x_drives ? a : b);
    y = static_cast<uint32_t>(x_drives ? b : a);
  };
  span.x_drives = x_drives;
  span.step_a = sa;
  span.step_b = sb;
  span.abs_da = static_cast<uint32_t>(A);
  span.abs_db = static_cast<uint32_t>(B);
  span.error = A == 0 ? 0 : static_cast<uint32_t>((e0 + lo * B) % A);
  span.steps = static_cast<uint32_t>(hi - lo);
  cellAt(lo, span.first_x, span.first_y);
  cellAt(hi, span.last_x, span.last_y);
  return true;
}

}  // namespace sensor
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_SENSOR_BEAM_SPAN_H
