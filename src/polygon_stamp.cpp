// Stamping one cost into the column-wise fill of a polygon given in world coordinates.
//
// The cells written are exactly those convexFillCells lists for the converted vertices: every
// column from the leftmost to the rightmost vertex, from its lowest to its highest outline cell.
// Instead of listing and sorting those cells, the outline is traced once into a row range per
// column, and the ranges are written row by row. Extra memory is two words per column.
#include <cstring>
#include <memory>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

namespace {

// Scratch storage on the stack for small polygons (a footprint stamped every cycle), on the heap
// beyond that. The contents start uninitialised.
template <typename T, size_t kLocal>
class Scratch {
 public:
  explicit Scratch(size_t n) : data_(local_) {
    if (n > kLocal) {
      heap_.reset(new T[n]);
      data_ = heap_.get();
    }
  }
  T* data() { return data_; }

 private:
  T local_[kLocal];
  std::unique_ptr<T[]> heap_;
  T* data_;
};

// Widens the row range of every column the edge from a to b crosses. The cells are those that
// raytraceLine hands over for the same edge, traced in the same direction: the same error term
// and steps, counted in cells instead of linear indices. Between cells of a grid the length
// limit UINT_MAX never shortens a line (no two cells of a grid lie 2^32 - 1 cells apart), so
// the step count is the dominant length. `column` is relative to the leftmost vertex.
inline void widenAlongEdge(MapLocation a, MapLocation b, unsigned int min_x, unsigned int* low,
                           unsigned int* high) {
  const unsigned int abs_dx = a.x <= b.x ? b.x - a.x : a.x - b.x;
  const unsigned int abs_dy = a.y <= b.y ? b.y - a.y : a.y - b.y;
  // +1 or -1 in wrapping unsigned arithmetic; an axis without extent never takes its step.
  const unsigned int step_x = b.x > a.x ? 1u : ~0u;
  const unsigned int step_y = b.y > a.y ? 1u : ~0u;
  unsigned int column = a.x - min_x;
  unsigned int row = a.y;

  auto widen = [&]() {
    if (row < low[column]) low[column] = row;
    if (row > high[column]) high[column] = row;
  };

  if (abs_dx >= abs_dy) {
    unsigned int error = abs_dx / 2;
    for (unsigned int i = 0; i < abs_dx; ++i) {
      widen();
      column += step_x;
      error += abs_dy;
      if (error >= abs_dx) {
        row += step_y;
        error -= abs_dx;
      }
    }
  } else {
    unsigned int error = abs_dy / 2;
    for (unsigned int i = 0; i < abs_dy; ++i) {
      widen();
      row += step_y;
      error += abs_dx;
      if (error >= abs_dy) {
        column += step_x;
        error -= abs_dy;
      }
    }
  }
  widen();
}

// True when every row meets the columns' ranges in one run: the lows fall then rise and the
// highs rise then fall, as they do for a convex outline. Each row's columns are then the
// intersection of an interval of low <= row with an interval of high >= row.
bool rowsAreSingleRuns(const unsigned int* low, const unsigned int* high, size_t width) {
  size_t k = 0;
  while (k + 1 < width && low[k + 1] <= low[k]) ++k;
  while (k + 1 < width && low[k + 1] >= low[k]) ++k;
  if (k + 1 < width) return false;
  k = 0;
  while (k + 1 < width && high[k + 1] >= high[k]) ++k;
  while (k + 1 < width && high[k + 1] <= high[k]) ++k;
  return k + 1 >= width;
}

}  // namespace

bool Kelgrid2D::setConvexPolygonCost(const std::vector<geometry_msgs::Point>& polygon,
                                     unsigned char cost_value) {
  const size_t n = polygon.size();
  Scratch<MapLocation, 32> vertex_storage(n);
  MapLocation* vertices = vertex_storage.data();
  for (size_t i = 0; i < n; ++i) {
    if (!worldToMap(polygon[i].x, polygon[i].y, vertices[i].x, vertices[i].y)) return false;
  }
  if (n < 3) return true;

  unsigned int min_x = vertices[0].x, max_x = vertices[0].x;
  unsigned int min_y = vertices[0].y, max_y = vertices[0].y;
  for (size_t i = 1; i < n; ++i) {
    min_x = std::min(min_x, vertices[i].x);
    max_x = std::max(max_x, vertices[i].x);
    min_y = std::min(min_y, vertices[i].y);
    max_y = std::max(max_y, vertices[i].y);
  }

  // Row range per column of the bounding box. Every column gets at least one outline cell, so
  // every range ends with low <= high.
  const size_t width = static_cast<size_t>(max_x - min_x) + 1;
  Scratch<unsigned int, 2 * 512> range_storage(2 * width);
  unsigned int* low = range_storage.data();
  unsigned int* high = low + width;
  std::fill(low, low + width, ~0u);
  std::fill(high, high + width, 0u);
  for (size_t i = 0; i + 1 < n; ++i) widenAlongEdge(vertices[i], vertices[i + 1], min_x, low, high);
  widenAlongEdge(vertices[n - 1], vertices[0], min_x, low, high);

  if (rowsAreSingleRuns(low, high, width)) {
    // Convex: one run per row, its ends found by four pointers that only move one way as the row
    // rises (the interval of low <= row grows, that of high >= row shrinks): O(width + height).
    size_t a_begin = std::min_element(low, low + width) - low;
    size_t a_end = a_begin;  // inclusive
    size_t b_begin = 0, b_end = width - 1;
    for (unsigned int y = min_y;; ++y) {
      while (a_begin > 0 && low[a_begin - 1] <= y) --a_begin;
      while (a_end + 1 < width && low[a_end + 1] <= y) ++a_end;
      while (high[b_begin] < y) ++b_begin;
      while (high[b_end] < y) --b_end;
      const size_t begin = std::max(a_begin, b_begin);
      const size_t end = std::min(a_end, b_end);
      if (begin <= end) {
        std::memset(char_map_ + getIndex(min_x, y) + begin, cost_value, end - begin + 1);
      }
      if (y == max_y) break;
    }
    return true;
  }

  // Any other outline: each row is written as the runs of columns whose range holds it.
  for (size_t c = 0; c < width; ++c) high[c] -= low[c];  // now the extent above low
  for (unsigned int y = min_y;; ++y) {
    unsigned char* row = char_map_ + getIndex(min_x, y);
    size_t c = 0;
    while (c < width) {
      while (c < width && y - low[c] > high[c]) ++c;
      const size_t run_begin = c;
      while (c < width && y - low[c] <= high[c]) ++c;
      if (c > run_begin) std::memset(row + run_begin, cost_value, c - run_begin);
    }
    if (y == max_y) break;
  }
  return true;
}

}  // namespace kelgrid_2d
