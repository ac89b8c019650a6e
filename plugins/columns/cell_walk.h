#ifndef KELGRID_2D_PLUGINS_COLUMNS_CELL_WALK_H
#define KELGRID_2D_PLUGINS_COLUMNS_CELL_WALK_H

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

// The segment's axis lengths must stay below 2^31 fixed-point units (2^21 cells) and its ends
// within 2^40 units of the box, so that every product of the walk fits 64 bits; the caller cuts
// longer segments to the part near the box first.
constexpr double kMaxSpanCells = 1048576.0;  // 2^20

struct WalkBox {
  int64_t size[3];   // cells [0, size) on each axis
  int64_t stride_y;  // index step of one cell along y; x steps by 1 and z has no index
};

// The entry step's products need more than 64 bits; __extension__ keeps -Wpedantic quiet about
// the compiler's 128-bit integer, which gcc and clang both have on 64-bit targets.
__extension__ typedef __int128 Wide;

namespace detail {

inline int64_t floorDiv(Wide a, Wide b) {  // b > 0
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return static_cast<int64_t>(q);
}

inline int64_t ceilDiv(Wide a, Wide b) { return -floorDiv(-a, b); }  // b > 0

}  // namespace detail

// Walks the cells of the segment from a to b (fixed point) that lie in the box, calling
// visit(index, z, last) for each, in order: index = y * stride_y + x; last is true for the cell
// holding b. Cells before the segment enters the box are skipped in one exact step; the walk
// stops where it leaves the box (a box is convex: a segment leaves it once). Returns false when
// no cell of the segment lies in the box.
template <class Visit>
inline bool walkCells(const int64_t a[3], const int64_t b[3], const WalkBox& box, Visit&& visit) {
  int64_t d[3], ad[3], c[3], rem[3], n[3];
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
      const Wide lhs = static_cast<Wide>(kn) * den, rhs = static_cast<Wide>(num) * ad[k];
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
      const Wide v = static_cast<Wide>(a[k]) * den + static_cast<Wide>(d[k]) * num;
      const Wide cell_den = static_cast<Wide>(den) * kOne;
      c[k] = (exclusive && s[k] < 0) ? detail::ceilDiv(v, cell_den) - 1
                                     : detail::floorDiv(v, cell_den);
    }
    if (!inBox(c)) return false;  // the segment passes beside the box
  }

  // n[k]: the distance from a to the next boundary axis k crosses, so that axis k crosses it at
  // t = n[k] / ad[k]. A still axis gets n = 1 with ad = 0: every comparison puts it last.
  for (int k = 0; k < 3; ++k) {
    const int64_t end = b[k] >> kFractionBits;
    if (s[k] > 0) {
      n[k] = (c[k] + 1) * kOne - a[k];
      rem[k] = end - c[k];
    } else if (s[k] < 0) {
      n[k] = a[k] - c[k] * kOne;
      rem[k] = c[k] - end;
    } else {
      n[k] = 1;
      rem[k] = 0;
    }
  }
  // t_i < t_j  <=>  n_i ad_j < n_j ad_i: e01 = n0 ad1 - n1 ad0 and so on, kept as they change.
  int64_t e01 = n[0] * ad[1] - n[1] * ad[0];
  int64_t e02 = n[0] * ad[2] - n[2] * ad[0];
  int64_t e12 = n[1] * ad[2] - n[2] * ad[1];
  const int64_t i0 = kOne * ad[0], i1 = kOne * ad[1], i2 = kOne * ad[2];
  const int64_t step_index[2] = {s[0], s[1] * box.stride_y};
  const unsigned up = (s[0] > 0 ? 1u : 0u) | (s[1] > 0 ? 2u : 0u) | (s[2] > 0 ? 4u : 0u);
  int64_t index = c[1] * box.stride_y + c[0];
  int64_t remaining = rem[0] + rem[1] + rem[2];
  unsigned alive = (rem[0] > 0 ? 1u : 0u) | (rem[1] > 0 ? 2u : 0u) | (rem[2] > 0 ? 4u : 0u);

  // Steps the axes in `axes` at once; false when one leaves the box.
  const auto step = [&](unsigned axes) {
    if (axes & 1u) {
      c[0] += s[0];
      index += step_index[0];
      e01 += i1;
      e02 += i2;
      if (--rem[0] == 0) alive &= ~1u;
    }
    if (axes & 2u) {
      c[1] += s[1];
      index += step_index[1];
      e01 -= i0;
      e12 += i2;
      if (--rem[1] == 0) alive &= ~2u;
    }
    if (axes & 4u) {
      c[2] += s[2];
      e02 -= i0;
      e12 -= i1;
      if (--rem[2] == 0) alive &= ~4u;
    }
    remaining -= ((axes & 1u) ? 1 : 0) + ((axes & 2u) ? 1 : 0) + ((axes & 4u) ? 1 : 0);
    return static_cast<uint64_t>(c[0]) < static_cast<uint64_t>(box.size[0]) &&
           static_cast<uint64_t>(c[1]) < static_cast<uint64_t>(box.size[1]) &&
           static_cast<uint64_t>(c[2]) < static_cast<uint64_t>(box.size[2]);
  };

  visit(index, static_cast<int>(c[2]), remaining == 0);
  while (remaining > 0) {
    // The axes whose next crossing comes first.
    unsigned first;
    if (e01 <= 0 && e02 <= 0) {
      first = 1u | (e01 == 0 ? 2u : 0u) | (e02 == 0 ? 4u : 0u);
    } else if (e12 <= 0) {
      first = 2u | (e12 == 0 ? 4u : 0u);
    } else {
      first = 4u;
    }
    first &= alive;
    if (first == 0) break;  // unreachable with exact comparisons; a guard against a bad input
    const unsigned rising = first & up, falling = first & ~up;
    if (rising != 0) {
      if (!step(rising)) return true;
      visit(index, static_cast<int>(c[2]), remaining == 0);
    }
    if (falling != 0 && remaining > 0) {
      if (!step(falling)) return true;
      visit(index, static_cast<int>(c[2]), remaining == 0);
    }
  }
  return true;
}

}  // namespace columns
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_COLUMNS_CELL_WALK_H
