// What the footprint queries share: converting a shape's vertices to cells as the stamp does, and
// reading one run of cells into a summary or a maximum.
#ifndef KELGRID_2D_SRC_FOOTPRINT_READ_H
#define KELGRID_2D_SRC_FOOTPRINT_READ_H

#include <geometry_msgs/Point.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "float_to_int.h"
#include "footprint_place.h"
#include "kelgrid_2d/footprint_cost.h"
#include "polygon_runs.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kelgrid_2d {
namespace detail {

// Kelgrid2D::worldToMap's arithmetic, inline with the grid's geometry held in registers: a
// query converts every vertex, and the call per vertex costs as much as the conversion. The
// property tests compare every query with the stamp, which converts through worldToMap itself.
struct CellConverter {
  double origin_x, origin_y, resolution;
  unsigned int size_x, size_y;

  explicit CellConverter(const Kelgrid2D& grid)
      : origin_x(grid.getOriginX()),
        origin_y(grid.getOriginY()),
        resolution(grid.getResolution()),
        size_x(grid.getSizeInCellsX()),
        size_y(grid.getSizeInCellsY()) {}

  bool operator()(double wx, double wy, MapLocation& cell) const {
    if (wx < origin_x || wy < origin_y) return false;
    // NaN, or a quotient with no 32-bit signed cell index, lies in no cell.
    const double qx = (wx - origin_x) / resolution;
    if (!(qx < 2147483648.0)) return false;
    const double qy = (wy - origin_y) / resolution;
    if (!(qy < 2147483648.0)) return false;
    cell.x = static_cast<unsigned int>(truncateToInt(qx));
    cell.y = static_cast<unsigned int>(truncateToInt(qy));
    return cell.x < size_x && cell.y < size_y;
  }
};

// The cell of every vertex, as setConvexPolygonCost converts it; false at the first outside.
template <class Place>
bool toCells(const Kelgrid2D& grid, std::size_t n, Place&& place, MapLocation* vertices) {
  const CellConverter toCell(grid);
  for (std::size_t i = 0; i < n; ++i) {
    double wx = 0.0, wy = 0.0;
    place(i, wx, wy);
    if (!toCell(wx, wy, vertices[i])) return false;
  }
  return true;
}

inline bool polygonCells(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& polygon,
                         MapLocation* vertices) {
  return toCells(
      grid, polygon.size(),
      [&polygon](std::size_t i, double& wx, double& wy) {
        wx = polygon[i].x;
        wy = polygon[i].y;
      },
      vertices);
}

// The footprint placed at the pose as placeFootprint places it, in cells.
inline bool placedCells(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                        const Pose2D& pose, MapLocation* vertices) {
  const double c = std::cos(pose.yaw), s = std::sin(pose.yaw);
  return toCells(
      grid, footprint.size(),
      [&](std::size_t i, double& wx, double& wy) {
        placePoint(footprint[i], pose.x, pose.y, c, s, wx, wy);
      },
      vertices);
}

// The vector readers take a footprint's box of up to 32 columns and 255 rows in whole blocks of 16
// cells per row: past the box's right edge (masked out) and, at the grid's last cells, past the
// array, which only the run-by-run readers avoid. The blocks per row (1 or 2), or 0 for a box
// they cannot take.
inline int vectorBlocks(const Kelgrid2D& grid, const CellBox& box) {
  const std::size_t size_x = grid.getSizeInCellsX();
  const std::size_t width = static_cast<std::size_t>(box.max_x - box.min_x) + 1;
  const std::size_t height = static_cast<std::size_t>(box.max_y - box.min_y) + 1;
  const int blocks = width <= 16 ? 1 : 2;
  const std::size_t end = (std::size_t(box.max_y) * size_x + box.min_x) + 16 * blocks;
  if (width > 32 || height > 255 || end > size_x * grid.getSizeInCellsY()) return 0;
  return blocks;
}

#if defined(__SSE2__)
// Asks for the cache lines of a small box's rows (`blocks` vectors of 16 cells each) before its
// outline is traced: a planner's poses scatter over more grid than the first-level cache holds,
// and the rows' lines then arrive while the outline is computed instead of one row at a time
// while they are read.
inline void prefetchBox(const unsigned char* map, std::size_t size_x, const CellBox& box,
                        int blocks) {
  const unsigned char* row = map + box.min_y * size_x + box.min_x;
  const std::size_t last = 16 * static_cast<std::size_t>(blocks) - 1;
  for (unsigned int y = box.min_y; y <= box.max_y; ++y, row += size_x) {
    _mm_prefetch(reinterpret_cast<const char*>(row), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row + last), _MM_HINT_T0);
  }
}
#endif

// Adds the cells of one run to the summary. Incrementing one counter per cell would make every
// increment wait on the one before wherever neighbours share a cost (most of a floor), and a
// branch per cell would be mispredicted wherever costs mix: so the cells equal to the run's first
// one are counted in bulk, the others are gathered without branches into a small buffer, and only
// those are counted one by one.
inline void readRun(const unsigned char* cells, std::size_t n, FootprintCost& summary) {
  constexpr std::size_t kChunk = 64;
  unsigned char others[kChunk];
  const unsigned char first = cells[0];
  unsigned char highest = first;
  std::size_t same = 0;
  for (std::size_t begin = 0; begin < n; begin += kChunk) {
    const std::size_t end = std::min(n, begin + kChunk);
    std::size_t k = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const unsigned char c = cells[i];
      highest = std::max(highest, c);
      same += c == first;
      others[k] = c;
      k += c != first;
    }
    for (std::size_t i = 0; i < k; ++i) ++summary.count[others[i]];
  }
  summary.count[first] += same;
  summary.max_cost = std::max(summary.max_cost, highest);
  summary.cells += n;
}

// Raises `highest` by the cells of one run up to the first at or above `threshold`, and returns
// that cell's offset in the run (n when there is none). The run is read in chunks whose maximum
// the compiler takes without a branch per cell; only a chunk that reaches the threshold is
// searched cell by cell.
inline std::size_t maxRun(const unsigned char* cells, std::size_t n, unsigned char threshold,
                          unsigned char& highest) {
  constexpr std::size_t kChunk = 32;
  for (std::size_t begin = 0; begin < n; begin += kChunk) {
    const std::size_t end = std::min(n, begin + kChunk);
    unsigned char chunk = 0;
    for (std::size_t i = begin; i < end; ++i) chunk = std::max(chunk, cells[i]);
    if (chunk < threshold) {
      highest = std::max(highest, chunk);
      continue;
    }
    for (std::size_t i = begin;; ++i) {
      highest = std::max(highest, cells[i]);
      if (cells[i] >= threshold) return i;
    }
  }
  return n;
}

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_FOOTPRINT_READ_H
