// The column-wise fill of a polygon given in cells, as runs of cells along rows: what
// setConvexPolygonCost writes and footprintCost reads, generated in one place so the two can
// never disagree.
//
// The cells are exactly those convexFillCells lists for the same vertices: every column from the
// leftmost to the rightmost vertex, from its lowest to its highest outline cell. Instead of
// listing and sorting those cells, the outline is traced once into a row range per column, and
// the ranges are handed over row by row. Extra memory is two words per column.
#ifndef KELGRID_2D_SRC_POLYGON_RUNS_H
#define KELGRID_2D_SRC_POLYGON_RUNS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {
namespace detail {

// Scratch storage on the stack for small polygons (a footprint stamped or queried every cycle),
// on the heap beyond that. The contents start uninitialised.
template <typename T, std::size_t kLocal>
class Scratch {
 public:
  explicit Scratch(std::size_t n) : data_(local_) {
    if (n > kLocal) {
      heap_.reset(new T[n]);
      data_ = heap_.get();
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* data() { return data_; }

 private:
  T local_[kLocal];
  std::unique_ptr<T[]> heap_;
  T* data_;
};

// Vertex lists up to this long, and polygons up to this many columns wide, need no heap.
constexpr std::size_t kLocalVertices = 32;
constexpr std::size_t kLocalColumns = 512;

// Calls f(args...); a callback that returns bool stops the walk calling it by returning false, one
// that returns nothing never stops it (and costs no test).
template <class F, class... Args>
inline bool proceed(F& f, Args... args) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, Args...>>) {
    f(args...);
    return true;
  } else {
    return f(args...);
  }
}

// Hands every cell of the traced line from a to b to at(column, row), both ends included: the
// cells raytraceLine hands over for the same line, traced in the same direction (the same error
// term and steps, counted in cells instead of linear indices). Between cells of a grid the length
// limit UINT_MAX never shortens a line (no two cells of a grid lie 2^32 - 1 cells apart), so the
// step count is the dominant length. Columns and rows step in wrapping unsigned arithmetic, so a
// caller may trace in coordinates relative to any cell. An `at` returning false stops the trace;
// the result says whether it ran to the end.
template <class At>
inline bool traceCells(MapLocation a, MapLocation b, At&& at) {
  const unsigned int abs_dx = a.x <= b.x ? b.x - a.x : a.x - b.x;
  const unsigned int abs_dy = a.y <= b.y ? b.y - a.y : a.y - b.y;
  // +1 or -1 in wrapping unsigned arithmetic; an axis without extent never takes its step.
  const unsigned int step_x = b.x > a.x ? 1u : ~0u;
  const unsigned int step_y = b.y > a.y ? 1u : ~0u;
  unsigned int column = a.x;
  unsigned int row = a.y;
  // The minor step is taken by masks rather than a branch: it comes at no predictable rhythm, and a
  // footprint's edges are too short for a predictor to learn one.
  if (abs_dx >= abs_dy) {
    unsigned int error = abs_dx / 2;
    for (unsigned int i = 0; i < abs_dx; ++i) {
      if (!proceed(at, column, row)) return false;
      column += step_x;
      error += abs_dy;
      const unsigned int step = error >= abs_dx ? ~0u : 0u;
      row += step_y & step;
      error -= abs_dx & step;
    }
  } else {
    unsigned int error = abs_dy / 2;
    for (unsigned int i = 0; i < abs_dy; ++i) {
      if (!proceed(at, column, row)) return false;
      row += step_y;
      error += abs_dx;
      const unsigned int step = error >= abs_dy ? ~0u : 0u;
      column += step_x & step;
      error -= abs_dy & step;
    }
  }
  return proceed(at, column, row);
}

// True when every row meets the columns' ranges in one run: the lows fall then rise and the
// highs rise then fall, as they do for a convex outline. Each row's columns are then the
// intersection of an interval of low <= row with an interval of high >= row.
inline bool rowsAreSingleRuns(const unsigned int* low, const unsigned int* high,
                              std::size_t width) {
  std::size_t k = 0;
  while (k + 1 < width && low[k + 1] <= low[k]) ++k;
  while (k + 1 < width && low[k + 1] >= low[k]) ++k;
  if (k + 1 < width) return false;
  k = 0;
  while (k + 1 < width && high[k + 1] >= high[k]) ++k;
  while (k + 1 < width && high[k + 1] <= high[k]) ++k;
  return k + 1 >= width;
}

// The cells holding the vertices span columns [min_x, max_x] and rows [min_y, max_y].
struct CellBox {
  unsigned int min_x, min_y, max_x, max_y;
};

inline CellBox boundingBox(const MapLocation* vertices, std::size_t n) {
  CellBox box{vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
  for (std::size_t i = 1; i < n; ++i) {
    box.min_x = std::min(box.min_x, vertices[i].x);
    box.max_x = std::max(box.max_x, vertices[i].x);
    box.min_y = std::min(box.min_y, vertices[i].y);
    box.max_y = std::max(box.max_y, vertices[i].y);
  }
  return box;
}

template <typename T>
inline void widenColumn(T* __restrict low, T* __restrict high, unsigned int c, unsigned int lo,
                        unsigned int hi) {
  const T l = static_cast<T>(lo), h = static_cast<T>(hi), old_l = low[c], old_h = high[c];
  low[c] = l < old_l ? l : old_l;  // stored unconditionally: no branch to mispredict
  high[c] = h > old_h ? h : old_h;
}

// Edges up to this many cells along their dominant axis take the closed form of widenEdge.
constexpr unsigned int kClosedFormCells = 1024;

// ceil(2^32 / d) for d in 1..kClosedFormCells (0 for 0): floor(x / d) == (x * inverse) >> 32
// for every x with x d < 2^32, as the error x (inverse - 2^32 / d) / 2^32 stays below 1 / d,
// less than any quotient's distance to the next whole number. A table, as the division that
// would make it costs more than a footprint's edge.
struct Reciprocals {
  uint64_t of[kClosedFormCells + 1];
};
constexpr Reciprocals makeReciprocals() {
  Reciprocals r{};
  for (uint64_t d = 1; d <= kClosedFormCells; ++d) r.of[d] = ((uint64_t{1} << 32) + d - 1) / d;
  return r;
}
inline constexpr Reciprocals kReciprocals = makeReciprocals();

// One edge of widenColumnRanges: the cells traceCells visits from a to b, each column widened
// once. The stepping's minor coordinate after i dominant steps is floor((A / 2 + i B) / A) (A
// and B the dominant and minor lengths), so a column's rows follow from that formula without
// stepping cell by cell, which for a footprint costs several times what its few rows do. The
// divisions are multiplications by kReciprocals, whose bound x d < 2^32 the numerators keep on
// edges up to kClosedFormCells (x < d (d + 1)); longer ones step.
template <typename T>
inline void widenEdge(MapLocation a, MapLocation b, unsigned int min_x, unsigned int first_row,
                      T* __restrict low, T* __restrict high) {
  const unsigned int abs_dx = a.x <= b.x ? b.x - a.x : a.x - b.x;
  const unsigned int abs_dy = a.y <= b.y ? b.y - a.y : a.y - b.y;
  // +1 or -1 in wrapping unsigned arithmetic.
  const unsigned int step_x = b.x > a.x ? 1u : ~0u;
  const unsigned int step_y = b.y > a.y ? 1u : ~0u;
  const unsigned int c0 = a.x - min_x;
  const unsigned int r0 = a.y - first_row;
  if (abs_dx >= abs_dy) {
    // One cell per column, in the row after i steps.
    const unsigned int A = abs_dx, B = abs_dy;
    if (A <= kClosedFormCells) {
      const uint64_t inv = kReciprocals.of[A];
      uint64_t x = A / 2;
      unsigned int c = c0;
      for (unsigned int i = 0; i <= A; ++i, x += B, c += step_x) {
        const unsigned int r = r0 + static_cast<unsigned int>((x * inv) >> 32) * step_y;
        widenColumn(low, high, c, r, r);
      }
      return;
    }
    unsigned int error = A / 2, c = c0, r = r0;
    for (unsigned int i = 0;; ++i) {
      widenColumn(low, high, c, r, r);
      if (i == A) return;
      c += step_x;
      error += B;
      const unsigned int step = error >= A ? ~0u : 0u;
      r += step_y & step;
      error -= A & step;
    }
  }
  // A steep edge: column m (counted from a) holds the steps from the first i whose minor
  // coordinate reaches m, ceil((m A - A / 2) / B), to the step before the next column's first.
  const unsigned int A = abs_dy, B = abs_dx;
  const auto widenRun = [&](unsigned int c, unsigned int first_step, unsigned int last_step) {
    const unsigned int r_first = r0 + first_step * step_y, r_last = r0 + last_step * step_y;
    widenColumn(low, high, c, step_y == 1u ? r_first : r_last, step_y == 1u ? r_last : r_first);
  };
  if (A <= kClosedFormCells) {
    const uint64_t inv = kReciprocals.of[B];
    unsigned int first = 0, c = c0;
    for (unsigned int m = 0; m < B; ++m, c += step_x) {
      const uint64_t x =
          uint64_t{m + 1} * A - A / 2 + B - 1;  // ceil(y / B) = floor((y + B - 1) / B)
      const unsigned int next = static_cast<unsigned int>((x * inv) >> 32);
      widenRun(c, first, next - 1);
      first = next;
    }
    widenRun(c, first, A);
    return;
  }
  unsigned int error = A / 2, c = c0, first = 0;
  for (unsigned int i = 1; i <= A; ++i) {
    error += B;
    if (error >= A) {  // long edges only: a branch per cell is cheap beside their memory
      widenRun(c, first, i - 1);
      first = i;
      c += step_x;
      error -= A;
    }
  }
  widenRun(c, first, A);
}

// The fill itself: column box.min_x + c holds the rows low[c]..high[c], the lowest and highest
// cells of the traced closed outline in that column (each array one entry per column of the box).
// Every column gets at least one outline cell, so every range ends with low <= high. The ranges
// are widened from what the arrays hold (traceColumnRanges starts them empty); rows are counted
// from `first_row`, in the arrays' type T, and the cells are those traceCells visits.
template <typename T>
inline void widenColumnRanges(const MapLocation* vertices, std::size_t n, const CellBox& box,
                              unsigned int first_row, T* low, T* high) {
  for (std::size_t i = 0; i + 1 < n; ++i)
    widenEdge(vertices[i], vertices[i + 1], box.min_x, first_row, low, high);
  widenEdge(vertices[n - 1], vertices[0], box.min_x, first_row, low, high);
}

inline void traceColumnRanges(const MapLocation* vertices, std::size_t n, const CellBox& box,
                              unsigned int* low, unsigned int* high) {
  const std::size_t width = static_cast<std::size_t>(box.max_x - box.min_x) + 1;
  std::fill(low, low + width, ~0u);
  std::fill(high, high + width, 0u);
  widenColumnRanges(vertices, n, box, 0u, low, high);
}

// Calls run(row, first_column, count) for every run of filled cells, rows from the lowest up,
// runs of a row from left to right, each cell in exactly one run. Needs n >= 3 vertices. A `run`
// returning false stops the walk; the result says whether it ran to the end.
template <class Run>
bool forEachFillRun(const MapLocation* vertices, std::size_t n, Run&& run) {
  const CellBox box = boundingBox(vertices, n);
  const unsigned int min_x = box.min_x, min_y = box.min_y, max_x = box.max_x, max_y = box.max_y;

  const std::size_t width = static_cast<std::size_t>(max_x - min_x) + 1;
  Scratch<unsigned int, 2 * kLocalColumns> range_storage(2 * width);
  unsigned int* low = range_storage.data();
  unsigned int* high = low + width;
  traceColumnRanges(vertices, n, box, low, high);

  if (rowsAreSingleRuns(low, high, width)) {
    // Convex: one run per row, its ends found by four pointers that only move one way as the row
    // rises (the interval of low <= row grows, that of high >= row shrinks): O(width + height).
    std::size_t a_begin = std::min_element(low, low + width) - low;
    std::size_t a_end = a_begin;  // inclusive
    std::size_t b_begin = 0, b_end = width - 1;
    for (unsigned int y = min_y;; ++y) {
      while (a_begin > 0 && low[a_begin - 1] <= y) --a_begin;
      while (a_end + 1 < width && low[a_end + 1] <= y) ++a_end;
      while (high[b_begin] < y) ++b_begin;
      while (high[b_end] < y) --b_end;
      const std::size_t begin = std::max(a_begin, b_begin);
      const std::size_t end = std::min(a_end, b_end);
      if (begin <= end &&
          !proceed(run, y, min_x + static_cast<unsigned int>(begin), end - begin + 1))
        return false;
      if (y == max_y) break;
    }
    return true;
  }

  // Any other outline: each row is handed over as the runs of columns whose range holds it.
  for (std::size_t c = 0; c < width; ++c) high[c] -= low[c];  // now the extent above low
  for (unsigned int y = min_y;; ++y) {
    std::size_t c = 0;
    while (c < width) {
      while (c < width && y - low[c] > high[c]) ++c;
      const std::size_t run_begin = c;
      while (c < width && y - low[c] <= high[c]) ++c;
      if (c > run_begin &&
          !proceed(run, y, min_x + static_cast<unsigned int>(run_begin), c - run_begin))
        return false;
    }
    if (y == max_y) break;
  }
  return true;
}

#if defined(__SSE2__)
// ceil(2^15 / d) for d in 1..31 (0 for 0): floor(x / d) is the high half of the 16-bit product
// (2 x) * inverse whenever x d < 2^15, by the argument of kReciprocals. Every numerator of
// widenEdgeVector keeps that bound for edges of up to 31 cells each way (checked for all of them
// by the footprint tests' exhaustive case).
struct Reciprocals15 {
  uint16_t of[32];
};
constexpr Reciprocals15 makeReciprocals15() {
  Reciprocals15 r{};
  for (unsigned int d = 1; d < 32; ++d) r.of[d] = static_cast<uint16_t>(((1u << 15) + d - 1) / d);
  return r;
}
inline constexpr Reciprocals15 kReciprocals15 = makeReciprocals15();

// floor(x / d) in every 16-bit lane, for x d < 2^15 (see kReciprocals15).
inline __m128i divideSmall(__m128i x, __m128i inverse) {
  return _mm_mulhi_epu16(_mm_slli_epi16(x, 1), inverse);
}

// widenEdge for a box of up to 32 columns and 32 rows, sixteen columns per vector: every column's
// cells of the edge from widenEdge's closed form, in all lanes at once. Lanes are box columns;
// `low` and `high` hold rows relative to the box's first row, kBlocks vectors of 16 columns. A
// footprint's edge costs a few dozen vector operations instead of a dozen scalar ones per column.
template <int kBlocks>
inline void widenEdgeVector(MapLocation a, MapLocation b, const CellBox& box, __m128i* low,
                            __m128i* high) {
  const unsigned int abs_dx = a.x <= b.x ? b.x - a.x : a.x - b.x;
  const unsigned int abs_dy = a.y <= b.y ? b.y - a.y : a.y - b.y;
  const bool shallow = abs_dx >= abs_dy;
  const unsigned int A = shallow ? abs_dx : abs_dy, B = shallow ? abs_dy : abs_dx;
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
  // Negating by (v ^ s) - s with s = 0 (b right of or above a) or -1 (left or below).
  const __m128i sx = _mm_set1_epi8(b.x < a.x ? -1 : 0), sy = _mm_set1_epi8(b.y < a.y ? -1 : 0);
  const __m128i c0 = _mm_set1_epi8(static_cast<char>(a.x - box.min_x));
  const __m128i r0 = _mm_set1_epi8(static_cast<char>(a.y - box.min_y));
  // The edge's columns are m = 0 to m_end - 1, counted from a's column towards b's.
  const __m128i m_end = _mm_set1_epi8(static_cast<char>((shallow ? A : B) + 1));
  const __m128i A16 = _mm_set1_epi16(static_cast<short>(A)),
                B16 = _mm_set1_epi16(static_cast<short>(B));
  const __m128i A8 = _mm_set1_epi8(static_cast<char>(A)), B8 = _mm_set1_epi8(static_cast<char>(B));
  const __m128i inverse = _mm_set1_epi16(static_cast<short>(kReciprocals15.of[shallow ? A : B]));
  // widenEdge's numerators: A / 2 + m B (shallow), m A - A / 2 + B - 1 (steep, for m >= 1).
  const __m128i offset =
      _mm_set1_epi16(static_cast<short>(shallow ? int(A / 2) : int(B) - 1 - int(A / 2)));
  const __m128i factor = shallow ? B16 : A16;
  for (int k = 0; k < kBlocks; ++k) {
    const __m128i column = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i m = _mm_sub_epi8(_mm_add_epi8(column, _mm_set1_epi8(static_cast<char>(16 * k))), c0);
    m = _mm_sub_epi8(_mm_xor_si128(m, sx), sx);
    const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(m, ones), _mm_cmpgt_epi8(m_end, m));
    // Lanes outside the edge compute garbage below, which `in` masks.
    const __m128i m_lo = _mm_unpacklo_epi8(m, zero), m_hi = _mm_unpackhi_epi8(m, zero);
    const __m128i x_lo = _mm_add_epi16(_mm_mullo_epi16(m_lo, factor), offset);
    const __m128i x_hi = _mm_add_epi16(_mm_mullo_epi16(m_hi, factor), offset);
    __m128i first, last;  // steps from a, the lowest and highest of this column
    if (shallow) {
      first = _mm_packus_epi16(divideSmall(x_lo, inverse), divideSmall(x_hi, inverse));
      last = first;
    } else {
      // Column m holds steps ceil((m A - A / 2) / B) (0 for m = 0) to the step before column
      // m + 1's first (A for the last column).
      first = _mm_packus_epi16(divideSmall(x_lo, inverse), divideSmall(x_hi, inverse));
      first = _mm_andnot_si128(_mm_cmpeq_epi8(m, zero), first);
      const __m128i next = _mm_packus_epi16(divideSmall(_mm_add_epi16(x_lo, A16), inverse),
                                            divideSmall(_mm_add_epi16(x_hi, A16), inverse));
      const __m128i at_end = _mm_cmpeq_epi8(m, B8);
      last = _mm_or_si128(_mm_and_si128(at_end, A8),
                          _mm_andnot_si128(at_end, _mm_add_epi8(next, ones)));
    }
    const __m128i row_first = _mm_add_epi8(r0, _mm_sub_epi8(_mm_xor_si128(first, sy), sy));
    const __m128i row_last = _mm_add_epi8(r0, _mm_sub_epi8(_mm_xor_si128(last, sy), sy));
    const __m128i lo = _mm_min_epu8(row_first, row_last), hi = _mm_max_epu8(row_first, row_last);
    low[k] = _mm_min_epu8(low[k], _mm_or_si128(lo, _mm_andnot_si128(in, ones)));
    high[k] = _mm_max_epu8(high[k], _mm_and_si128(hi, in));
  }
}

// The column ranges of a box of up to 32 columns and 255 rows (kBlocks 16-column halves) as
// bytes, rows counted from box.min_y, into low8 and high8 (32 bytes each, aligned to 16): what
// widenColumnRanges gives, with the columns beyond the box empty (255 above 0, which no row below
// 255 satisfies). Boxes of up to 32 rows take widenEdgeVector.
template <int kBlocks>
inline void smallBoxColumnRanges(const MapLocation* vertices, std::size_t n, const CellBox& box,
                                 unsigned char* low8, unsigned char* high8) {
  if (box.max_y - box.min_y >= 32) {
    std::fill(low8, low8 + 32, static_cast<unsigned char>(255));
    std::fill(high8, high8 + 32, static_cast<unsigned char>(0));
    widenColumnRanges(vertices, n, box, box.min_y, low8, high8);
    return;
  }
  __m128i low[2] = {_mm_set1_epi8(-1), _mm_set1_epi8(-1)};
  __m128i high[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  for (std::size_t i = 0; i + 1 < n; ++i)
    widenEdgeVector<kBlocks>(vertices[i], vertices[i + 1], box, low, high);
  widenEdgeVector<kBlocks>(vertices[n - 1], vertices[0], box, low, high);
  for (int k = 0; k < 2; ++k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(low8 + 16 * k), low[k]);
    _mm_store_si128(reinterpret_cast<__m128i*>(high8 + 16 * k), high[k]);
  }
}

// The rows of a small box's columns as smallBoxColumnRanges leaves them, for testing a row
// against sixteen columns at once: row r lies in column c's range when r - low[c] <= high[c] -
// low[c] in unsigned bytes, so a row costs one comparison against a distance that grows by one
// per row. Rows below low wrap to distances above every extent (high stays below 255); empty
// columns (255 above 0) get the extent 0, below the distance r + 1 they have at every row.
struct RowTest {
  __m128i distance, extent;

  RowTest() = default;
  RowTest(const unsigned char* low8, const unsigned char* high8) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(low8));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(high8));
    distance = _mm_sub_epi8(_mm_setzero_si128(), low);  // at row 0
    const __m128i filled = _mm_cmpeq_epi8(_mm_min_epu8(low, high), low);
    extent = _mm_and_si128(_mm_sub_epi8(high, low), filled);
  }
  // The mask of the columns holding the current row; then on to the next row.
  __m128i in() const { return _mm_cmpeq_epi8(_mm_min_epu8(distance, extent), distance); }
  void next() { distance = _mm_sub_epi8(distance, _mm_set1_epi8(-1)); }
};

// The largest byte of v.
inline unsigned char horizontalMax(__m128i v) {
  v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
  return static_cast<unsigned char>(_mm_cvtsi128_si32(v));
}

// forEachFillRun for a box of at most 32 columns and 255 rows (a robot's footprint): the column
// ranges in bytes, then each row's cells as a bit mask from one vector comparison per 16 columns
// (RowTest), whose runs of ones are the row's runs. No run is followed cell by cell.
template <class Run>
bool forEachSmallBoxRun(const MapLocation* vertices, std::size_t n, const CellBox& box, Run&& run) {
  alignas(16) unsigned char low8[32], high8[32];
  smallBoxColumnRanges<2>(vertices, n, box, low8, high8);
  RowTest rows_0(low8, high8), rows_1(low8 + 16, high8 + 16);
  const unsigned int height = box.max_y - box.min_y + 1;
  for (unsigned int r = 0; r < height; ++r) {
    const __m128i in_0 = rows_0.in(), in_1 = rows_1.in();
    rows_0.next();
    rows_1.next();
    uint64_t mask = static_cast<uint64_t>(static_cast<unsigned int>(_mm_movemask_epi8(in_0))) |
                    static_cast<uint64_t>(static_cast<unsigned int>(_mm_movemask_epi8(in_1))) << 16;
    while (mask != 0) {
      const unsigned int begin = static_cast<unsigned int>(__builtin_ctzll(mask));
      const unsigned int count = static_cast<unsigned int>(__builtin_ctzll(~(mask >> begin)));
      if (!proceed(run, box.min_y + r, box.min_x + begin, std::size_t{count})) return false;
      mask &= ~(((uint64_t{1} << count) - 1) << begin);
    }
  }
  return true;
}
#endif

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_POLYGON_RUNS_H
