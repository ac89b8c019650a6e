// The swept queries: the union of a footprint's cells over the poses of a move, each cell read
// once, in the order of the poses.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "column_union.h"
#include "footprint_read.h"
#include "kelgrid_2d/footprint_cost.h"
#include "polygon_runs.h"
#include "row_union.h"

namespace kelgrid_2d {

namespace {

// The vertex cells of every pose, pose after pose, up to the first pose with a vertex outside the
// grid; returns that pose (poses.size() when there is none). Each vertex is placedCells' own
// arithmetic (placePoint, then CellConverter) with its two coordinates in the lanes of one
// vector: the same operations in the same order, one division instruction for both (x - s y is
// x + (-s) y exactly). A path's conversions otherwise cost as much as tracing its poses.
std::size_t poseCells(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                      const std::vector<Pose2D>& poses, std::vector<MapLocation>& vertices) {
  const std::size_t m = footprint.size();
  vertices.resize(poses.size() * m);
#if defined(__SSE2__)
  const __m128d origin = _mm_setr_pd(grid.getOriginX(), grid.getOriginY());
  const __m128d resolution = _mm_set1_pd(grid.getResolution());
  const __m128d limit = _mm_set1_pd(2147483648.0);
  const unsigned int size_x = grid.getSizeInCellsX(), size_y = grid.getSizeInCellsY();
  MapLocation* to = vertices.data();
  // A straight move keeps its yaw from pose to pose: the same angle, the same cosine and sine.
  double yaw = std::numeric_limits<double>::quiet_NaN(), c = 0.0, s = 0.0;
  for (std::size_t i = 0; i < poses.size(); ++i) {
    const Pose2D& pose = poses[i];
    if (!(pose.yaw == yaw && std::signbit(pose.yaw) == std::signbit(yaw))) {  // sin(-0) is -0
      yaw = pose.yaw;
      c = std::cos(yaw);
      s = std::sin(yaw);
    }
    const __m128d at = _mm_setr_pd(pose.x, pose.y);
    const __m128d along = _mm_setr_pd(c, s), across = _mm_setr_pd(-s, c);
    for (const geometry_msgs::Point& p : footprint) {
      const __m128d w = _mm_add_pd(_mm_add_pd(at, _mm_mul_pd(along, _mm_set1_pd(p.x))),
                                   _mm_mul_pd(across, _mm_set1_pd(p.y)));
      const __m128d q = _mm_div_pd(_mm_sub_pd(w, origin), resolution);
      // Below the origin, or NaN or without a 32-bit signed cell index: in no cell.
      if (_mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(w, origin), _mm_cmpnlt_pd(q, limit))) != 0)
        return i;
      const __m128i cell = _mm_cvttpd_epi32(q);
      to->x = static_cast<unsigned int>(_mm_cvtsi128_si32(cell));
      to->y = static_cast<unsigned int>(_mm_cvtsi128_si32(_mm_srli_si128(cell, 4)));
      if (to->x >= size_x || to->y >= size_y) return i;
      ++to;
    }
  }
#else
  for (std::size_t i = 0; i < poses.size(); ++i)
    if (!detail::placedCells(grid, footprint, poses[i], vertices.data() + i * m)) return i;
#endif
  return poses.size();
}

// Hands fresh(pose, row, column, count) the union of the fills of poses [0, poses) in motion
// order (see forEachSweptRun); returns the pose whose fresh call returned false, else `poses`.
template <class Fresh>
std::size_t walkUnion(const MapLocation* vertices, std::size_t m, std::size_t poses,
                      Fresh&& fresh) {
  if (m < 3 || poses == 0) return poses;
  const detail::CellBox box = detail::boundingBox(vertices, poses * m);
  detail::RowUnion rows(box.min_y, std::size_t(box.max_y - box.min_y) + 1);
  for (std::size_t i = 0; i < poses; ++i) {
    const auto add = [&](unsigned int y, unsigned int x, std::size_t count) {
      return rows.add(
          y, x, x + static_cast<unsigned int>(count),
          [&](unsigned int column, unsigned int cells) { return fresh(i, y, column, cells); });
    };
    const MapLocation* pose = vertices + i * m;
#if defined(__SSE2__)
    const detail::CellBox pose_box = detail::boundingBox(pose, m);
    if (pose_box.max_x - pose_box.min_x < 32 && pose_box.max_y - pose_box.min_y < 255) {
      if (!detail::forEachSmallBoxRun(pose, m, pose_box, add)) return i;
      continue;
    }
#endif
    if (!detail::forEachFillRun(pose, m, add)) return i;
  }
  return poses;
}

// The costs of the union's cells gathered in motion order, then summarised in bulk. Consecutive
// poses add only a cell or two per row, and summarising stretches that short one by one costs
// several times the reading; copying each in one 16-byte move (past its end into spare room,
// overwritten by the next) costs one predictable branch.
class FreshCells {
 public:
  explicit FreshCells(const Kelgrid2D& grid)
      : map_(grid.getCharMap()),
        size_x_(grid.getSizeInCellsX()),
        cells_(std::size_t(grid.getSizeInCellsX()) * grid.getSizeInCellsY()) {
    costs_.resize(kSpare + 256);
  }

  void add(unsigned int y, unsigned int x, unsigned int count) {
    const std::size_t at = std::size_t(y) * size_x_ + x;
    if (costs_.size() < size_ + count + kSpare) costs_.resize(2 * (size_ + count + kSpare));
    unsigned char* to = costs_.data() + size_;
    if (count <= kSpare && at + kSpare <= cells_) {
      std::memcpy(to, map_ + at, kSpare);
    } else {
      std::memcpy(to, map_ + at, count);
    }
    size_ += count;
  }

  const unsigned char* data() const { return costs_.data(); }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kSpare = 16;
  const unsigned char* map_;
  std::size_t size_x_, cells_;
  std::vector<unsigned char> costs_;
  std::size_t size_ = 0;
};

// The cells of one column's interval, `rows` of them from `from` up, into the summary: readRun's
// counting (the cells of one common cost in bulk, the others gathered without a branch and
// counted one by one) along a column.
void readColumn(const unsigned char* from, std::size_t size_x, std::size_t rows,
                unsigned char common, unsigned char& highest, std::size_t& same,
                FootprintCost& summary) {
  constexpr std::size_t kChunk = 64;
  unsigned char others[kChunk];
  for (std::size_t begin = 0; begin < rows; begin += kChunk) {
    const std::size_t end = std::min(rows, begin + kChunk);
    std::size_t k = 0;
    for (std::size_t r = begin; r < end; ++r) {
      const unsigned char c = from[r * size_x];
      highest = std::max(highest, c);
      same += c == common;
      others[k] = c;
      k += c != common;
    }
    for (std::size_t i = 0; i < k; ++i) ++summary.count[others[i]];
  }
}

// The union in motion order into the summary: the general form, for a union too tall for the
// column-wise one's rows.
void readInMotionOrder(const Kelgrid2D& grid, const MapLocation* vertices, std::size_t m,
                       std::size_t poses, FootprintCost& summary) {
  FreshCells fresh(grid);
  walkUnion(vertices, m, poses,
            [&](std::size_t, unsigned int y, unsigned int x, unsigned int count) {
              fresh.add(y, x, count);
              return true;
            });
  if (fresh.size() != 0) detail::readRun(fresh.data(), fresh.size(), summary);
}

// Where the union's cells lie and what they cost in common: the frame of the readers below.
struct UnionFrame {
  const unsigned char* map;
  const unsigned char* map_end;
  std::size_t size_x;
  const unsigned char* corner;  // the cell of the union box's lowest row and leftmost column
  unsigned char common;         // a cost of the union, most often the floor's
};

// The union of rows, pose by pose, read along its columns.
void readUnionOfRows(const MapLocation* vertices, std::size_t m, std::size_t poses,
                     const detail::CellBox& box, const UnionFrame& frame, FootprintCost& summary) {
  using Union = detail::ColumnUnion<int32_t>;
  const std::size_t width = std::size_t(box.max_x - box.min_x) + 1;
  Union columns(width);
  const std::size_t padded = Union::padded(width);
  std::unique_ptr<Union::Row[]> ranges(new Union::Row[2 * padded]);
  Union::Row* low = ranges.get();
  Union::Row* high = low + padded;
  for (std::size_t i = 0; i < poses; ++i) {
    const MapLocation* pose = vertices + i * m;
    const detail::CellBox pose_box = detail::boundingBox(pose, m);
    const std::size_t pose_width = std::size_t(pose_box.max_x - pose_box.min_x) + 1;
    std::fill(low, low + Union::padded(pose_width), Union::kEmptyLow);
    std::fill(high, high + Union::padded(pose_width), Union::kEmptyHigh);
    detail::widenColumnRanges(pose, m, pose_box, box.min_y, low, high);
    columns.add(pose_box.min_x - box.min_x, Union::Rows{low, high}, pose_width);
  }
  unsigned char highest = 0;
  std::size_t same = 0;
  columns.forEachInterval([&](unsigned int column, unsigned int row, unsigned int rows) {
    readColumn(frame.corner + std::size_t(row) * frame.size_x + column, frame.size_x, rows,
               frame.common, highest, same, summary);
    summary.cells += rows;
  });
  summary.count[frame.common] += same;
  summary.max_cost = std::max(summary.max_cost, highest);
}

#if defined(__SSE2__)
// The union of at most 255 rows, in bytes: each pose's column ranges as the footprint reads trace
// a robot-sized box (wider poses as widenColumnRanges gives them), and the union read row by row,
// sixteen columns at a time, as those reads read a box (see readSmallBox): the largest cost, the
// cells and those of the common cost counted in vector lanes, only the others one by one. Each
// block of sixteen columns is read over the rows its intervals span.
void readUnionOfBytes(const MapLocation* vertices, std::size_t m, std::size_t poses,
                      const detail::CellBox& box, const UnionFrame& frame, FootprintCost& summary) {
  using Union = detail::ColumnUnion<uint8_t>;
  const std::size_t width = std::size_t(box.max_x - box.min_x) + 1;
  Union columns(width);
  alignas(16) unsigned char low8[32], high8[32];
  std::unique_ptr<unsigned char[]> wide;  // for poses of more than 32 columns
  for (std::size_t i = 0; i < poses; ++i) {
    const MapLocation* pose = vertices + i * m;
    const detail::CellBox pose_box = detail::boundingBox(pose, m);
    const std::size_t pose_width = std::size_t(pose_box.max_x - pose_box.min_x) + 1;
    const std::size_t first_column = pose_box.min_x - box.min_x;
    if (pose_width <= 32) {
      if (pose_width <= 16)
        detail::smallBoxColumnRanges<1>(pose, m, pose_box, low8, high8);
      else
        detail::smallBoxColumnRanges<2>(pose, m, pose_box, low8, high8);
      columns.addBytes(first_column, low8, high8, pose_width,
                       static_cast<unsigned char>(pose_box.min_y - box.min_y));
      continue;
    }
    const std::size_t padded = Union::padded(width);
    if (!wide) wide.reset(new unsigned char[2 * padded]);
    unsigned char* low = wide.get();
    unsigned char* high = low + padded;
    std::fill(low, low + Union::padded(pose_width), Union::kEmptyLow);
    std::fill(high, high + Union::padded(pose_width), Union::kEmptyHigh);
    detail::widenColumnRanges(pose, m, pose_box, box.min_y, low, high);
    columns.addBytes(first_column, low, high, pose_width, 0);
  }
  columns.settle();

  const __m128i zero = _mm_setzero_si128();
  const __m128i common_v = _mm_set1_epi8(static_cast<char>(frame.common));
  __m128i highest_v = zero;
  std::size_t cells = 0, same = 0;
  const std::size_t blocks = Union::padded(width) / 16;
  for (std::size_t b = 0; b < blocks; ++b) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.lows() + 16 * b));
    const __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.highs() + 16 * b));
    // The rows the block's intervals span: empty columns (255 above 0) take no part.
    __m128i v = low;
    v = _mm_min_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 1));
    const unsigned int first_row = static_cast<unsigned int>(_mm_cvtsi128_si32(v) & 0xFF);
    const unsigned int last_row = detail::horizontalMax(high);
    if (first_row > last_row) continue;
    // Row r lies in a column's interval when r - low <= high - low in unsigned bytes: below low it
    // wraps above every extent, and an empty column's extent saturates to 0 while r - 255 is r + 1.
    const __m128i extent = _mm_subs_epu8(high, low);
    __m128i cells_v = zero, same_v = zero;  // per lane, at most 255 rows
    const unsigned char* row = frame.corner + first_row * frame.size_x + 16 * b;
    for (unsigned int r = first_row; r <= last_row; ++r, row += frame.size_x) {
      const __m128i distance = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(r)), low);
      const __m128i in = _mm_cmpeq_epi8(_mm_max_epu8(distance, extent), extent);
      __m128i costs;
      if (frame.map_end - row >= 16) {
        costs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      } else {  // the grid's last cells: what lies past them is outside every interval
        alignas(16) unsigned char tail[16] = {};
        std::memcpy(tail, row, static_cast<std::size_t>(frame.map_end - row));
        costs = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
      }
      const __m128i common_in = _mm_and_si128(_mm_cmpeq_epi8(costs, common_v), in);
      highest_v = _mm_max_epu8(highest_v, _mm_and_si128(costs, in));
      cells_v = _mm_sub_epi8(cells_v, in);  // a mask lane is -1
      same_v = _mm_sub_epi8(same_v, common_in);
      unsigned int others =
          static_cast<unsigned int>(_mm_movemask_epi8(_mm_andnot_si128(common_in, in)));
      while (others != 0) {
        ++summary.count[row[static_cast<unsigned int>(__builtin_ctz(others))]];
        others &= others - 1;
      }
    }
    const __m128i cells_sum = _mm_sad_epu8(cells_v, zero), same_sum = _mm_sad_epu8(same_v, zero);
    cells += static_cast<std::size_t>(_mm_cvtsi128_si32(cells_sum)) +
             static_cast<std::size_t>(_mm_extract_epi16(cells_sum, 4));
    same += static_cast<std::size_t>(_mm_cvtsi128_si32(same_sum)) +
            static_cast<std::size_t>(_mm_extract_epi16(same_sum, 4));
  }
  unsigned char highest = detail::horizontalMax(highest_v);
  columns.forEachListed([&](unsigned int column, int32_t row, int32_t rows) {
    readColumn(frame.corner + std::size_t(row) * frame.size_x + column, frame.size_x,
               std::size_t(rows), frame.common, highest, same, summary);
    cells += std::size_t(rows);
  });
  summary.count[frame.common] += same;
  summary.cells += cells;
  summary.max_cost = std::max(summary.max_cost, highest);
}
#endif

// The summary wants the union's cells in no order, so the poses' fills are unioned column by
// column, as the outline tracing gives them (column_union.h), and the cells read once the union
// is complete: no pose's rows are walked, and no union is met per row.
FootprintCost summaryOfUnion(const Kelgrid2D& grid,
                             const std::vector<geometry_msgs::Point>& footprint,
                             const std::vector<Pose2D>& poses) {
  // One summary returned from every exit: it is too large to copy for nothing.
  FootprintCost summary;
  std::vector<MapLocation> vertices;
  if (poseCells(grid, footprint, poses, vertices) != poses.size()) return summary;
  summary.inside = true;
  const std::size_t m = footprint.size();
  if (m < 3 || poses.empty()) return summary;
  const detail::CellBox box = detail::boundingBox(vertices.data(), poses.size() * m);
  const std::size_t size_x = grid.getSizeInCellsX();
  const unsigned char* map = grid.getCharMap();
  const UnionFrame frame{map, map + size_x * grid.getSizeInCellsY(), size_x,
                         map + std::size_t(box.min_y) * size_x + box.min_x,
                         map[std::size_t(vertices[0].y) * size_x + vertices[0].x]};
  const unsigned int rows = box.max_y - box.min_y + 1;
#if defined(__SSE2__)
  if (rows <= unsigned(detail::ColumnUnion<uint8_t>::kMostRows)) {
    readUnionOfBytes(vertices.data(), m, poses.size(), box, frame, summary);
    return summary;
  }
#endif
  if (rows <= unsigned(detail::ColumnUnion<int32_t>::kMostRows)) {
    readUnionOfRows(vertices.data(), m, poses.size(), box, frame, summary);
    return summary;
  }
  readInMotionOrder(grid, vertices.data(), m, poses.size(), summary);
  return summary;
}

}  // namespace

std::vector<Pose2D> sweptPoses(const std::vector<geometry_msgs::Point>& footprint,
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
  if (std::isnan(travel)) return {pose_a, pose_b};  // a NaN pose: its vertices lie nowhere
  const double intervals_needed = std::ceil(travel / step);
  constexpr double kMostPoses = 1e6;
  if (!(intervals_needed < kMostPoses))
    throw std::invalid_argument("sweptFootprintCost: a step of " + std::to_string(step) +
                                " m needs more than a million poses for this move");
  const std::size_t intervals =
      std::max<std::size_t>(1, static_cast<std::size_t>(intervals_needed));
  std::vector<Pose2D> poses(intervals + 1, pose_b);  // b exactly as given
  for (std::size_t i = 0; i < intervals; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(intervals);
    poses[i].x = pose_a.x + t * (pose_b.x - pose_a.x);
    poses[i].y = pose_a.y + t * (pose_b.y - pose_a.y);
    poses[i].yaw = pose_a.yaw + t * turn;
  }
  return poses;
}

FootprintCost sweptFootprintCost(const Kelgrid2D& grid,
                                 const std::vector<geometry_msgs::Point>& footprint,
                                 const Pose2D& pose_a, const Pose2D& pose_b, double step) {
  return summaryOfUnion(grid, footprint, sweptPoses(footprint, pose_a, pose_b, step));
}

FootprintCost sweptFootprintCost(const Kelgrid2D& grid,
                                 const std::vector<geometry_msgs::Point>& footprint,
                                 const std::vector<Pose2D>& poses) {
  return summaryOfUnion(grid, footprint, poses);
}

SweptMaxCost sweptMaxCost(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                          const std::vector<Pose2D>& poses, unsigned char threshold) {
  std::vector<MapLocation> vertices;
  const std::size_t inside = poseCells(grid, footprint, poses, vertices);
  SweptMaxCost result;
  // Each pose's new cells are gathered and their maximum taken once the pose is complete; only
  // the pose that reaches the threshold is searched for its first such cell, in the order its
  // stretches came (its reading order). The stretches of the current pose name their cells.
  struct Stretch {
    std::size_t offset;
    unsigned int y, x;
  };
  std::vector<Stretch> stretches;
  FreshCells fresh(grid);
  std::size_t pose_begin = 0, current = 0;
  const auto finishPose = [&]() {
    const unsigned char* costs = fresh.data();
    unsigned char highest = 0;
    for (std::size_t k = pose_begin; k < fresh.size(); ++k) highest = std::max(highest, costs[k]);
    if (highest < threshold) {
      result.max_cost = std::max(result.max_cost, highest);
      pose_begin = fresh.size();
      stretches.clear();
      return true;
    }
    std::size_t k = pose_begin;
    for (; costs[k] < threshold; ++k) result.max_cost = std::max(result.max_cost, costs[k]);
    result.max_cost = std::max(result.max_cost, costs[k]);
    std::size_t s = 0;
    while (s + 1 < stretches.size() && stretches[s + 1].offset <= k) ++s;
    result.reached = true;
    result.cell = MapLocation{stretches[s].x + static_cast<unsigned int>(k - stretches[s].offset),
                              stretches[s].y};
    return false;
  };
  walkUnion(vertices.data(), footprint.size(), inside,
            [&](std::size_t pose, unsigned int y, unsigned int x, unsigned int count) {
              if (pose != current) {  // the pose before is complete
                if (!finishPose()) return false;
                current = pose;
              }
              stretches.push_back(Stretch{fresh.size(), y, x});
              fresh.add(y, x, count);
              return true;
            });
  // The last pose gathered is still to be looked at, unless the walk stopped at the one before.
  if (!result.reached && fresh.size() > pose_begin) finishPose();
  result.first_blocked = result.reached ? current : inside;
  result.outside = !result.reached && result.first_blocked < poses.size();
  return result;
}

std::size_t forEachSweptRun(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& footprint,
                            const std::vector<Pose2D>& poses, const SweptRunVisitor& visit) {
  std::vector<MapLocation> vertices;
  const std::size_t inside = poseCells(grid, footprint, poses, vertices);
  return walkUnion(vertices.data(), footprint.size(), inside,
                   [&](std::size_t pose, unsigned int y, unsigned int x, unsigned int count) {
                     return visit(pose, y, x, count);
                   });
}

}  // namespace kelgrid_2d
