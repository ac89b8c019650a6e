// Footprint, line and swept cost queries: the cells a stamp or a traced line would write, read
// and summarised instead.
#include "kelgrid_2d/footprint_cost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "footprint_place.h"
#include "polygon_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelgrid_2d {

namespace {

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

// The cell of every vertex, as setConvexPolygonCost converts it; false at the first outside.
template <class Place>
bool toCells(const Kelgrid2D& grid, std::size_t n, Place&& place, MapLocation* vertices) {
  for (std::size_t i = 0; i < n; ++i) {
    double wx = 0.0, wy = 0.0;
    place(i, wx, wy);
    if (!grid.worldToMap(wx, wy, vertices[i].x, vertices[i].y)) return false;
  }
  return true;
}

#if defined(__SSE2__)
// A footprint's box of up to 32 columns and 255 rows, read row by row sixteen cells at a time.
// The fill is the same as everywhere (traceColumnRanges: cell (c, y) belongs to it when
// low[c] <= y <= high[c]), here turned into a byte mask per row by two vector comparisons. Each
// row then costs a few vector operations: the largest cost, the cells of the mask, and the cells
// equal to one cost of the footprint (the floor under most of a robot) counted in the vector
// registers; only the cells of other costs are counted one by one. The branches of row runs and
// of per-cell counting, which cost more than the reading itself for a robot-sized polygon
// (profiled: about a hundred mispredictions per query), are gone. `kHalves` is 1 for up to 16
// columns, 2 for up to 32.
template <int kHalves>
void readSmallBox(const unsigned char* map, std::size_t size_x, const MapLocation* vertices,
                  std::size_t n, const detail::CellBox& box, FootprintCost& summary) {
  const unsigned int height = box.max_y - box.min_y + 1;
  // Rows relative to the box, in bytes. Columns beyond the box keep the empty range they start
  // with (255 above 0), which no row below 255 satisfies.
  alignas(16) unsigned char low8[32], high8[32];
  std::memset(low8, 255, sizeof low8);
  std::memset(high8, 0, sizeof high8);
  detail::widenColumnRanges(vertices, n, box, box.min_y, low8, high8);
  // The cost of the first vertex's cell: one of the fill's, and most often the floor's.
  const unsigned char common = map[vertices[0].y * size_x + vertices[0].x];
  const __m128i common_v = _mm_set1_epi8(static_cast<char>(common));
  const __m128i zero = _mm_setzero_si128();
  __m128i low_v[kHalves], high_v[kHalves];
  // Per-lane counts of the cells and of the common ones: at most 255 rows, so bytes hold them.
  __m128i cells_v = zero, same_v = zero, highest_v = zero;
  for (int h = 0; h < kHalves; ++h) {
    low_v[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(low8 + 16 * h));
    high_v[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(high8 + 16 * h));
  }
  const unsigned char* row = map + box.min_y * size_x + box.min_x;
  for (unsigned int r = 0; r < height; ++r, row += size_x) {
    const __m128i r_v = _mm_set1_epi8(static_cast<char>(r));
    for (int h = 0; h < kHalves; ++h) {
      // low <= r and r <= high, unsigned: max(low, r) == r and min(high, r) == r.
      const __m128i in = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(low_v[h], r_v), r_v),
                                       _mm_cmpeq_epi8(_mm_min_epu8(high_v[h], r_v), r_v));
      const __m128i costs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * h));
      const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(costs, common_v), in);
      highest_v = _mm_max_epu8(highest_v, _mm_and_si128(costs, in));
      cells_v = _mm_sub_epi8(cells_v, in);  // a mask lane is -1
      same_v = _mm_sub_epi8(same_v, same);
      unsigned int others =
          static_cast<unsigned int>(_mm_movemask_epi8(_mm_andnot_si128(same, in)));
      while (others != 0) {
        ++summary.count[row[16 * h + static_cast<unsigned int>(__builtin_ctz(others))]];
        others &= others - 1;
      }
    }
  }
  // Lane sums (two 64-bit halves each) and the largest lane.
  const __m128i cells_sum = _mm_sad_epu8(cells_v, zero);
  const __m128i same_sum = _mm_sad_epu8(same_v, zero);
  const std::size_t cells = static_cast<std::size_t>(_mm_cvtsi128_si32(cells_sum)) +
                            static_cast<std::size_t>(_mm_extract_epi16(cells_sum, 4));
  const std::size_t same = static_cast<std::size_t>(_mm_cvtsi128_si32(same_sum)) +
                           static_cast<std::size_t>(_mm_extract_epi16(same_sum, 4));
  alignas(16) unsigned char lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), highest_v);
  unsigned char highest = 0;
  for (unsigned char lane : lanes) highest = std::max(highest, lane);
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
  const std::size_t width = static_cast<std::size_t>(box.max_x - box.min_x) + 1;
  const std::size_t height = static_cast<std::size_t>(box.max_y - box.min_y) + 1;
  // The rows are read in whole blocks of 16 cells: past the box's right edge (masked out) and,
  // at the grid's last cells, past the array, which only the general path below avoids.
  const std::size_t halves = width <= 16 ? 1 : 2;
  const std::size_t end = (std::size_t(box.max_y) * size_x + box.min_x) + 16 * halves;
  if (width <= 32 && height <= 255 &&
      end <= std::size_t(grid.getSizeInCellsX()) * grid.getSizeInCellsY()) {
    if (halves == 1) {
      readSmallBox<1>(map, size_x, vertices, n, box, summary);
    } else {
      readSmallBox<2>(map, size_x, vertices, n, box, summary);
    }
    return summary;
  }
#endif
  detail::forEachFillRun(vertices, n, [&](unsigned int y, unsigned int x, std::size_t count) {
    readRun(map + y * size_x + x, count, summary);
  });
  return summary;
}

}  // namespace

FootprintCost footprintCost(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& polygon) {
  const std::size_t n = polygon.size();
  detail::Scratch<MapLocation, detail::kLocalVertices> vertices(n);
  const auto place = [&polygon](std::size_t i, double& wx, double& wy) {
    wx = polygon[i].x;
    wy = polygon[i].y;
  };
  if (!toCells(grid, n, place, vertices.data())) return FootprintCost();
  return readFill(grid, vertices.data(), n);
}

FootprintCost footprintCost(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& footprint,
                            const Pose2D& pose) {
  const std::size_t n = footprint.size();
  detail::Scratch<MapLocation, detail::kLocalVertices> vertices(n);
  const double c = std::cos(pose.yaw), s = std::sin(pose.yaw);
  const auto place = [&](std::size_t i, double& wx, double& wy) {
    detail::placePoint(footprint[i], pose.x, pose.y, c, s, wx, wy);
  };
  if (!toCells(grid, n, place, vertices.data())) return FootprintCost();
  return readFill(grid, vertices.data(), n);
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

FootprintCost sweptFootprintCost(const Kelgrid2D& grid,
                                 const std::vector<geometry_msgs::Point>& footprint,
                                 const Pose2D& pose_a, const Pose2D& pose_b, double step) {
  if (!(step > 0.0) || !std::isfinite(step))
    throw std::invalid_argument(
        "sweptFootprintCost: step must be a positive number of metres, "
        "got " +
        std::to_string(step));
  // No point of the footprint moves further between two poses than the translation plus the
  // arc its farthest vertex turns through.
  double reach = 0.0;
  for (const geometry_msgs::Point& p : footprint) reach = std::max(reach, std::hypot(p.x, p.y));
  const double turn = std::remainder(pose_b.yaw - pose_a.yaw, 2.0 * M_PI);  // the shorter way
  const double travel =
      std::hypot(pose_b.x - pose_a.x, pose_b.y - pose_a.y) + reach * std::fabs(turn);
  if (std::isnan(travel)) return FootprintCost();  // a NaN pose: its vertices lie nowhere
  const double intervals_needed = std::ceil(travel / step);
  constexpr double kMostPoses = 1e6;
  if (!(intervals_needed < kMostPoses))
    throw std::invalid_argument("sweptFootprintCost: a step of " + std::to_string(step) +
                                " m needs more than a million poses for this move");
  const std::size_t intervals =
      std::max<std::size_t>(1, static_cast<std::size_t>(intervals_needed));

  // Every pose's vertex cells, pose after pose; a and b exactly as footprintCost places them.
  const std::size_t m = footprint.size();
  std::vector<MapLocation> vertices((intervals + 1) * m);
  for (std::size_t i = 0; i <= intervals; ++i) {
    Pose2D pose = pose_b;
    if (i < intervals) {
      const double t = static_cast<double>(i) / static_cast<double>(intervals);
      pose.x = pose_a.x + t * (pose_b.x - pose_a.x);
      pose.y = pose_a.y + t * (pose_b.y - pose_a.y);
      pose.yaw = pose_a.yaw + t * turn;
    }
    const double c = std::cos(pose.yaw), s = std::sin(pose.yaw);
    const auto place = [&](std::size_t k, double& wx, double& wy) {
      detail::placePoint(footprint[k], pose.x, pose.y, c, s, wx, wy);
    };
    if (!toCells(grid, m, place, vertices.data() + i * m)) return FootprintCost();
  }
  FootprintCost summary;
  summary.inside = true;
  if (m < 3) return summary;

  // The union as a mask over the poses' bounding box, then read row by row, run by run.
  const detail::CellBox box = detail::boundingBox(vertices.data(), vertices.size());
  const unsigned int min_x = box.min_x, min_y = box.min_y, max_x = box.max_x, max_y = box.max_y;
  const std::size_t box_w = std::size_t(max_x - min_x) + 1;
  const std::size_t box_h = std::size_t(max_y - min_y) + 1;
  std::vector<unsigned char> covered(box_w * box_h, 0);
  for (std::size_t i = 0; i <= intervals; ++i) {
    detail::forEachFillRun(vertices.data() + i * m, m,
                           [&](unsigned int y, unsigned int x, std::size_t count) {
                             std::fill_n(&covered[(y - min_y) * box_w + (x - min_x)], count, 1);
                           });
  }
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
  for (std::size_t r = 0; r < box_h; ++r) {
    const unsigned char* mask = &covered[r * box_w];
    const unsigned char* row = map + (min_y + r) * size_x + min_x;
    std::size_t c = 0;
    while (c < box_w) {
      while (c < box_w && !mask[c]) ++c;
      const std::size_t begin = c;
      while (c < box_w && mask[c]) ++c;
      if (c > begin) readRun(row + begin, c - begin, summary);
    }
  }
  return summary;
}

}  // namespace kelgrid_2d
