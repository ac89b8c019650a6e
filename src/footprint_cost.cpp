// Footprint and line cost queries: the cells a stamp or a traced line would write, read and
// summarised instead.
#include "kelgrid_2d/footprint_cost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "footprint_read.h"
#include "polygon_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelgrid_2d {

namespace {

#if defined(__SSE2__)
// A footprint's box of up to 32 columns and 255 rows, read row by row sixteen cells at a time.
// The fill is the same as everywhere (traceColumnRanges: cell (c, y) belongs to it when
// low[c] <= y <= high[c]), here turned into a byte mask per row by one vector comparison. Each
// row then costs a few vector operations: the largest cost, the cells of the mask, and the cells
// equal to one cost of the footprint (the floor under most of a robot) counted in the vector
// registers; only the cells of other costs are counted one by one, picked out of the mask, or,
// in a row without a cell of the common cost (most rows of mixed costs), run by run. The branches
// of per-cell counting, which cost more than the reading itself for a robot-sized polygon
// (profiled: about a hundred mispredictions per query), are gone; the row's choice is as
// predictable as the floor under the robot. `kHalves` is 1 for up to 16 columns, 2 for up to 32.
template <int kHalves>
void readSmallBox(const unsigned char* map, std::size_t size_x, const MapLocation* vertices,
                  std::size_t n, const detail::CellBox& box, FootprintCost& summary) {
  const unsigned int height = box.max_y - box.min_y + 1;
  // Rows relative to the box, in bytes. Columns beyond the box keep the empty range they start
  // with (255 above 0), which no row below 255 satisfies.
  alignas(16) unsigned char low8[32], high8[32];
  detail::smallBoxColumnRanges<kHalves>(vertices, n, box, low8, high8);
  // The cost of the first vertex's cell: one of the fill's, and most often the floor's.
  const unsigned char common = map[vertices[0].y * size_x + vertices[0].x];
  const __m128i common_v = _mm_set1_epi8(static_cast<char>(common));
  const __m128i zero = _mm_setzero_si128();
  // Per-lane counts of the cells and of the common ones: at most 255 rows, so bytes hold them.
  __m128i cells_v = zero, same_v = zero, highest_v = zero;
  detail::RowTest rows[kHalves];
  for (int h = 0; h < kHalves; ++h) rows[h] = detail::RowTest(low8 + 16 * h, high8 + 16 * h);
  const unsigned char* row = map + box.min_y * size_x + box.min_x;
  for (unsigned int r = 0; r < height; ++r, row += size_x) {
    unsigned int in_bits = 0, same_bits = 0;  // the row's cells, and those of the common cost
    for (int h = 0; h < kHalves; ++h) {
      const __m128i in = rows[h].in();
      rows[h].next();
      const __m128i costs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * h));
      const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(costs, common_v), in);
      highest_v = _mm_max_epu8(highest_v, _mm_and_si128(costs, in));
      cells_v = _mm_sub_epi8(cells_v, in);  // a mask lane is -1
      same_v = _mm_sub_epi8(same_v, same);
      in_bits |= static_cast<unsigned int>(_mm_movemask_epi8(in)) << (16 * h);
      same_bits |= static_cast<unsigned int>(_mm_movemask_epi8(same)) << (16 * h);
    }
    if (same_bits == 0) {
      // No cell of the common cost, as in most rows of mixed costs: the row's runs counted cell
      // after cell, which costs less than picking each cell out of the mask.
      while (in_bits != 0) {
        const unsigned int begin = static_cast<unsigned int>(__builtin_ctz(in_bits));
        const unsigned int count =
            static_cast<unsigned int>(__builtin_ctzll(~uint64_t{in_bits >> begin}));
        const unsigned char* cell = row + begin;
        const unsigned char* const end = cell + count;
        for (; cell + 4 <= end; cell += 4) {
          ++summary.count[cell[0]];
          ++summary.count[cell[1]];
          ++summary.count[cell[2]];
          ++summary.count[cell[3]];
        }
        for (; cell != end; ++cell) ++summary.count[*cell];
        in_bits &= ~static_cast<unsigned int>(((uint64_t{1} << count) - 1) << begin);
      }
      continue;
    }
    // Otherwise only the cells of other costs, one by one.
    for (unsigned int others = in_bits & ~same_bits; others != 0; others &= others - 1)
      ++summary.count[row[static_cast<unsigned int>(__builtin_ctz(others))]];
  }
  // Lane sums (two 64-bit halves each) and the largest lane.
  const __m128i cells_sum = _mm_sad_epu8(cells_v, zero);
  const __m128i same_sum = _mm_sad_epu8(same_v, zero);
  const std::size_t cells = static_cast<std::size_t>(_mm_cvtsi128_si32(cells_sum)) +
                            static_cast<std::size_t>(_mm_extract_epi16(cells_sum, 4));
  const std::size_t same = static_cast<std::size_t>(_mm_cvtsi128_si32(same_sum)) +
                           static_cast<std::size_t>(_mm_extract_epi16(same_sum, 4));
  const unsigned char highest = detail::horizontalMax(highest_v);
  summary.count[common] += same;
  summary.cells = cells;
  summary.max_cost = highest;
}
#endif

FootprintCost readFill(const Kelgrid2D& grid, const MapLocation* vertices, std::size_t n) {
  FootprintCost summary;
  summary.inside = true;
  if (n < 3) return summary;
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
#if defined(__SSE2__)
  const detail::CellBox box = detail::boundingBox(vertices, n);
  const int blocks = detail::vectorBlocks(grid, box);
  if (blocks != 0) detail::prefetchBox(map, size_x, box, blocks);
  switch (blocks) {
    case 1:
      readSmallBox<1>(map, size_x, vertices, n, box, summary);
      return summary;
    case 2:
      readSmallBox<2>(map, size_x, vertices, n, box, summary);
      return summary;
    default:
      break;
  }
#endif
  detail::forEachFillRun(vertices, n, [&](unsigned int y, unsigned int x, std::size_t count) {
    detail::readRun(map + y * size_x + x, count, summary);
  });
  return summary;
}

}  // namespace

FootprintCost footprintCost(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& polygon) {
  detail::Scratch<MapLocation, detail::kLocalVertices> vertices(polygon.size());
  if (!detail::polygonCells(grid, polygon, vertices.data())) return FootprintCost();
  return readFill(grid, vertices.data(), polygon.size());
}

FootprintCost footprintCost(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& footprint,
                            const Pose2D& pose) {
  detail::Scratch<MapLocation, detail::kLocalVertices> vertices(footprint.size());
  if (!detail::placedCells(grid, footprint, pose, vertices.data())) return FootprintCost();
  return readFill(grid, vertices.data(), footprint.size());
}

FootprintCost lineCost(const Kelgrid2D& grid, double x0, double y0, double x1, double y1) {
  FootprintCost summary;
  MapLocation a{}, b{};
  if (!grid.worldToMap(x0, y0, a.x, a.y) || !grid.worldToMap(x1, y1, b.x, b.y)) return summary;
  summary.inside = true;
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
  // A traced line visits every position along its dominant axis once: no cell twice.
  detail::traceCells(a, b, [&](unsigned int x, unsigned int y) {
    const unsigned char cost = map[y * size_x + x];
    ++summary.count[cost];
    summary.max_cost = std::max(summary.max_cost, cost);
    ++summary.cells;
  });
  return summary;
}

}  // namespace kelgrid_2d
