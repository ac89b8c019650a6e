#ifndef KELGRID_2D_PLUGINS_COLUMNS_CELL_WALK_H
#define KELGRID_2D_PLUGINS_COLUMNS_CELL_WALK_H

#include <cmath>
#include <cstdint>

namespace kelgrid_2d {
namespace columns {

// The 3-D cell walk of a beam: every cell of a box that contains a point of a segment, in the
// order the segment meets them.
//
// Coordinates are in cells, as fixed-point integers with kFractionBits bits below the point
// (toFixed). Cell k of an axis holds the coordinates from k (included) to k + 1 (excluded), so
// the cells of the segment from a to b are { floor(a + t (b - a)) : 0 <= t <= 1 }, both end
// cells included. Every comparison of crossing times is made exactly, in integers, so a segment
// through an edge or a corner of cells meets exactly the cells that rule gives. The tie rule
// follows from it: where the segment crosses boundaries of several axes at the same point, the
// axes moving up step onto the boundary (its point belongs to the cell above it) and the axes
// moving down step just after it; a walk up through a corner steps diagonally, touching no cell
// beside the corner, and a walk through a corner moving up in x and down in y meets the cell
// above the corner's row and right of it between its two neighbours along the walk.
constexpr int kFractionBits = 10;
constexpr int64_t kOne = int64_t{1} << kFractionBits;
static_assert((int64_t{-1} >> 1) == -1, "the walk floors coordinates by arithmetic shifts");

// Every coordinate must lie within 2^20 cells (2^30 fixed-point units) of the box's corner, so
// that every product of the walk fits 64 bits; the caller cuts longer segments to the part near
// the box first.
constexpr double kMaxCoordinateCells = 1048576.0;  // 2^20

struct WalkBox {
  int64_t size[3];   // cells [0, size) on each axis
  int64_t stride_y;  // index step of one cell along y; x steps by 1 and z has no index
};

namespace detail {

// floor(a / b) for b > 0, |a| < 2^63 and a quotient below 2^22 in magnitude (the walk's cells):
// a double division, a few cycles where a 64-bit integer division takes tens and a beam needs
// up to six, then corrected in integers, so the result is exact.
inline int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = static_cast<int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
  while (q * b > a) --q;
  while ((q + 1) * b <= a) ++q;
  return q;
}

inline int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }  // b > 0

}  // namespace detail

// Where a walk starts and ends in the box: the floor cells (x, y) of its first and last cell (a
// walk is monotone on every axis, so they span the floor cells of all it visits) and how many
// cells it visits.
struct WalkSpan {
  int64_t first_x, first_y, last_x, last_y;
  int64_t cells;
};

// Walks the cells of the segment from a to b (fixed point) that lie in the box, calling
// visit(index, z, last) for each, in order: index = y * stride_y + x; last is true for the cell
// holding b. Fills *span when given and the walk meets the box. Cells before the segment enters
// the box are skipped in one exact step; the walk stops where it leaves the box (a box is
// convex: a segment leaves it once). Returns false when no cell of the segment lies in the box.
//
// The loop's state is kept in scalars, with no lambda over them, so that it stays in registers:
// each step's choice depends on the last, and a spill to memory lengthens that chain. (A walker
// object stepped from outside, to interleave two beams, measured slower for that reason.)
template <class Visit>
inline bool walkCells(const int64_t a[3], const int64_t b[3], const WalkBox& box, Visit&& visit,
                      WalkSpan* span = nullptr) {
  int64_t d[3], ad[3], c[3], n[3];
  int s[3];
  for (int k = 0; k < 3; ++k) {
    d[k] = b[k] - a[k];
    ad[k] = d[k] < 0 ? -d[k] : d[k];
    s[k] = d[k] > 0 ? 1 : (d[k] < 0 ? -1 : 0);
    c[k] = a[k] >> kFractionBits;
  }
  const auto inBox = [&box](const int64_t cell[3]) {
    return cell[0] >= 0 && cell[1] >= 0 && cell[2] >= 0 && cell[0] < box.size[0] &&
           cell[1] < box.size[1] && cell[2] < box.size[2];
  };

  if (!inBox(c)) {
    // The entry time num / den: the latest of the times at which each axis outside its range
    // enters it. Entering from below happens on the boundary (inclusive), from above just after
    // it (exclusive); on a tie the exclusive one decides, as the later.
    int64_t num = 0, den = 1;
    bool exclusive = false;
    for (int k = 0; k < 3; ++k) {
      int64_t kn;
      bool kx;
      if (c[k] < 0) {
        if (s[k] <= 0) return false;
        kn = -a[k];
        kx = false;
      } else if (c[k] >= box.size[k]) {
        if (s[k] >= 0) return false;
        kn = a[k] - box.size[k] * kOne;
        kx = true;
      } else {
        continue;
      }
      const int64_t lhs = kn * den, rhs = num * ad[k];
      if (lhs > rhs) {
        num = kn;
        den = ad[k];
        exclusive = kx;
      } else if (lhs == rhs) {
        exclusive = exclusive || kx;
      }
    }
    if (num > den || (num == den && exclusive)) return false;  // after the segment's end
    // The cells at the entry time (just after it when exclusive): an axis moving down that sits
    // on a boundary then is already in the cell below.
    for (int k = 0; k < 3; ++k) {
      if (s[k] == 0) continue;
      const int64_t v = a[k] * den + d[k] * num;
      const int64_t cell_den = den * kOne;
      c[k] = (exclusive && s[k] < 0) ? detail::ceilDiv(v, cell_den) - 1
                                     : detail::floorDiv(v, cell_den);
    }
    if (!inBox(c)) return false;  // the segment passes beside the box
  }

  // The last cell in the box: the end cell, or the cell the segment is in just before it leaves
  // the box (leaving upward happens on the boundary, downward just after it). Knowing it, the
  // walk counts its steps instead of testing the box at each one.
  int64_t out_num = 1, out_den = 1;  // the end, t = 1, unless an axis leaves first
  bool leaves = false;               // an axis leaves at out_num / out_den
  bool strict = false;               // ... upward: the last cell is the one just before
  for (int k = 0; k < 3; ++k) {
    if (s[k] == 0) continue;
    const int64_t kn = s[k] > 0 ? box.size[k] * kOne - a[k] : a[k];
    const int64_t lhs = kn * out_den, rhs = out_num * ad[k];
    if (lhs < rhs) {
      out_num = kn;
      out_den = ad[k];
      leaves = true;
      strict = s[k] > 0;
    } else if (lhs == rhs) {
      leaves = true;
      strict = strict || s[k] > 0;
    }
  }
  // Leaving downward exactly at the end still ends on the end point's cell, inside.
  const bool ends_inside = !(leaves && (strict || out_num < out_den));
  int64_t last[3];
  for (int k = 0; k < 3; ++k) {
    if (s[k] == 0 || ends_inside) {
      last[k] = ends_inside ? b[k] >> kFractionBits : c[k];
      continue;
    }
    const int64_t v = a[k] * out_den + d[k] * out_num;
    const int64_t cell_den = out_den * kOne;
    last[k] =
        (strict && s[k] > 0) ? detail::ceilDiv(v, cell_den) - 1 : detail::floorDiv(v, cell_den);
  }

  // n[k]: the distance from a to the next boundary axis k crosses, so that axis k crosses it at
  // t = n[k] / ad[k]. A still axis gets n = 1 with ad = 0: every comparison puts it last.
  for (int k = 0; k < 3; ++k) {
    if (s[k] > 0) {
      n[k] = (c[k] + 1) * kOne - a[k];
    } else if (s[k] < 0) {
      n[k] = a[k] - c[k] * kOne;
    } else {
      n[k] = 1;
    }
  }
  // t_i < t_j  <=>  n_i ad_j < n_j ad_i: e01 = n0 ad1 - n1 ad0 and so on, kept as they change.
  int64_t e01 = n[0] * ad[1] - n[1] * ad[0];
  int64_t e02 = n[0] * ad[2] - n[2] * ad[0];
  int64_t e12 = n[1] * ad[2] - n[2] * ad[1];
  const int64_t i0 = kOne * ad[0], i1 = kOne * ad[1], i2 = kOne * ad[2];
  const int64_t step_x = s[0], step_y = s[1] * box.stride_y, step_z = s[2];
  const unsigned up = (s[0] > 0 ? 1u : 0u) | (s[1] > 0 ? 2u : 0u) | (s[2] > 0 ? 4u : 0u);
  int64_t index = c[1] * box.stride_y + c[0];
  int64_t z = c[2];
  int64_t remaining = 0;
  for (int k = 0; k < 3; ++k) remaining += s[k] * (last[k] - c[k]);
  if (span != nullptr) *span = {c[0], c[1], last[0], last[1], remaining + 1};

  // Every cell but the last is visited in the loop; the last, after it, is the segment's end
  // cell when ends_inside.
  if (remaining > 0) {
    visit(index, static_cast<int>(z), false);
    for (;;) {
      if ((e01 != 0) & (e02 != 0) & (e12 != 0)) {
        // One axis crosses first: chosen with conditional moves, not a branch, which the data
        // would mispredict.
        const bool fx = (e01 < 0) & (e02 < 0);
        const bool fy = !fx & (e12 < 0);
        e01 += fx ? i1 : (fy ? -i0 : 0);
        e02 += fx ? i2 : (fy ? 0 : -i0);
        e12 += fx ? 0 : (fy ? i2 : -i1);
        index += fx ? step_x : (fy ? step_y : 0);
        z += (fx | fy) ? 0 : step_z;
        if (--remaining == 0) break;
        visit(index, static_cast<int>(z), false);
        continue;
      }
      // Crossings at the same time (or still axes, whose comparisons tie at 0 with each other).
      unsigned first;
      if (e01 <= 0 && e02 <= 0) {
        first = 1u | (e01 == 0 && ad[1] != 0 ? 2u : 0u) | (e02 == 0 && ad[2] != 0 ? 4u : 0u);
      } else if (e12 <= 0) {
        first = 2u | (e12 == 0 && ad[2] != 0 ? 4u : 0u);
      } else {
        first = 4u;
      }
      // The axes moving up step onto the crossing, those moving down just after it.
      for (const unsigned axes : {first & up, first & ~up}) {
        if (axes == 0 || remaining == 0) continue;
        if (axes & 1u) {
          index += step_x;
          e01 += i1;
          e02 += i2;
          --remaining;
        }
        if (axes & 2u) {
          index += step_y;
          e01 -= i0;
          e12 += i2;
          --remaining;
        }
        if (axes & 4u) {
          z += step_z;
          e02 -= i0;
          e12 -= i1;
          --remaining;
        }
        if (remaining > 0) visit(index, static_cast<int>(z), false);
      }
      if (remaining <= 0) break;
    }
  }
  visit(index, static_cast<int>(z), ends_inside);
  return true;
}

}  // namespace columns
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_COLUMNS_CELL_WALK_H
