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
#include <memory>
#include <type_traits>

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

// The fill itself: column box.min_x + c holds the rows low[c]..high[c], the lowest and highest
// cells of the traced closed outline in that column (each array one entry per column of the box).
// Every column gets at least one outline cell, so every range ends with low <= high. The ranges
// are widened from what the arrays hold (traceColumnRanges starts them empty); rows are counted
// from `first_row`, in the arrays' type T.
template <typename T>
inline void widenColumnRanges(const MapLocation* vertices, std::size_t n, const CellBox& box,
                              unsigned int first_row, T* low, T* high) {
  const unsigned int min_x = box.min_x;
  auto widen = [low, high, min_x, first_row](unsigned int column, unsigned int row) {
    const unsigned int c = column - min_x;
    const T r = static_cast<T>(row - first_row);
    low[c] = std::min(low[c], r);  // stored unconditionally: no branch to mispredict
    high[c] = std::max(high[c], r);
  };
  for (std::size_t i = 0; i + 1 < n; ++i) traceCells(vertices[i], vertices[i + 1], widen);
  traceCells(vertices[n - 1], vertices[0], widen);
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

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_POLYGON_RUNS_H
