// The max-only footprint and line queries: the largest cost under a shape, or the first cell that
// reaches a threshold, without the histogram of the full forms.
#include <algorithm>
#include <cstring>

#include "footprint_read.h"
#include "kelgrid_2d/footprint_cost.h"
#include "polygon_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelgrid_2d {

namespace {

#if defined(__SSE2__)
// The vector reading of footprint_cost.cpp without the counting: per row of the box, the fill's
// byte mask from one comparison (RowTest), then the running maximum and one test whether a cell of
// the row reaches the threshold. Only the row that does is looked at cell by cell, to name the
// first such cell and the maximum up to it.
template <int kBlocks>
void maxSmallBox(const unsigned char* map, std::size_t size_x, const MapLocation* vertices,
                 std::size_t n, const detail::CellBox& box, unsigned char threshold,
                 MaxCost& result) {
  const unsigned int height = box.max_y - box.min_y + 1;
  alignas(16) unsigned char low8[32], high8[32];
  detail::smallBoxColumnRanges<kBlocks>(vertices, n, box, low8, high8);
  const __m128i threshold_v = _mm_set1_epi8(static_cast<char>(threshold));
  detail::RowTest rows[kBlocks];
  for (int h = 0; h < kBlocks; ++h) rows[h] = detail::RowTest(low8 + 16 * h, high8 + 16 * h);
  __m128i highest_v = _mm_setzero_si128();
  const unsigned char* row = map + box.min_y * size_x + box.min_x;
  for (unsigned int r = 0; r < height; ++r, row += size_x) {
    const __m128i below = highest_v;  // the rows under this one
    __m128i row_max = _mm_setzero_si128();
    for (int h = 0; h < kBlocks; ++h) {
      row_max = _mm_max_epu8(
          row_max, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * h)),
                                 rows[h].in()));
      rows[h].next();
    }
    highest_v = _mm_max_epu8(highest_v, row_max);
    // Lanes of the row's maximum at or above the threshold: max(m, threshold) == m, unsigned.
    // Cells outside the fill read 0 here, so a threshold of 0 is handled before.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(row_max, threshold_v), row_max)) != 0) {
      // Rare: the row's first reaching cell names the answer, and the maximum is that of the
      // rows below and of this row up to that cell.
      unsigned int first = 0;
      for (;; ++first) {
        if (!(low8[first] <= r && r <= high8[first])) continue;
        result.max_cost = std::max(result.max_cost, row[first]);
        if (row[first] >= threshold) break;
      }
      result.reached = true;
      result.cell = MapLocation{box.min_x + first, box.min_y + r};
      highest_v = below;
      break;
    }
  }
  result.max_cost = std::max(result.max_cost, detail::horizontalMax(highest_v));
}
#endif

MaxCost maxOfFill(const Kelgrid2D& grid, const MapLocation* vertices, std::size_t n,
                  unsigned char threshold) {
  MaxCost result;
  result.inside = true;
  if (n < 3) return result;
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
#if defined(__SSE2__)
  const detail::CellBox box = detail::boundingBox(vertices, n);
  const int blocks = threshold == 0 ? 0 : detail::vectorBlocks(grid, box);
  if (blocks != 0) detail::prefetchBox(map, size_x, box, blocks);
  switch (blocks) {
    case 1:
      maxSmallBox<1>(map, size_x, vertices, n, box, threshold, result);
      return result;
    case 2:
      maxSmallBox<2>(map, size_x, vertices, n, box, threshold, result);
      return result;
    default:
      break;
  }
#endif
  detail::forEachFillRun(vertices, n, [&](unsigned int y, unsigned int x, std::size_t count) {
    const std::size_t at = detail::maxRun(map + y * size_x + x, count, threshold, result.max_cost);
    if (at == count) return true;
    result.reached = true;
    result.cell = MapLocation{x + static_cast<unsigned int>(at), y};
    return false;
  });
  return result;
}

#if defined(__SSE2__)
// The cells of a traced line of A + 1 cells (A <= kClosedFormCells) by the closed form of
// polygon_runs.h: cell k lies k steps along the dominant axis and floor((A / 2 + k B) / A) along
// the minor one. Sixteen cells at a time, their linear indices kept in four vectors of 32-bit
// lanes together with each lane's remainder (A / 2 + k B) mod A: advancing a lane by s cells adds
// s B's quotient and remainder by A and carries where the remainder reaches A, so no index waits
// on the one before and none needs a multiplication. Only the blocks' maxima meet the threshold;
// the block that reaches it is searched for its first such cell. Indices in the grid's
// 32-bit arithmetic, wrapping like the steps.
void maxOfShortLine(const Kelgrid2D& grid, unsigned int start, unsigned int A, unsigned int B,
                    unsigned int step_a, unsigned int step_b, unsigned char threshold,
                    MaxCost& result) {
  const unsigned char* map = grid.getCharMap();
  const uint64_t inverse = detail::kReciprocals.of[A];
  // floor(x / A) for x <= 16 A + A / 2 (x A < 2^32 for A <= kClosedFormCells).
  const auto divide = [&](unsigned int x) {
    return static_cast<unsigned int>((x * inverse) >> 32);
  };
  // Advancing lanes by s cells: the index step and the remainder's growth (below A).
  struct Advance {
    __m128i index, remainder;
  };
  const auto advanceBy = [&](unsigned int s) {
    const unsigned int q = divide(s * B);
    return Advance{_mm_set1_epi32(static_cast<int>(s * step_a + q * step_b)),
                   _mm_set1_epi32(static_cast<int>(s * B - q * A))};
  };
  const __m128i A_v = _mm_set1_epi32(static_cast<int>(A));
  const __m128i below_A = _mm_set1_epi32(static_cast<int>(A) - 1);
  const __m128i step_b_v = _mm_set1_epi32(static_cast<int>(step_b));
  const auto advance = [&](__m128i& index, __m128i& remainder, const Advance& by) {
    const __m128i r = _mm_add_epi32(remainder, by.remainder);
    const __m128i carry = _mm_cmpgt_epi32(r, below_A);  // remainders stay below 2 A
    remainder = _mm_sub_epi32(r, _mm_and_si128(carry, A_v));
    index = _mm_add_epi32(_mm_add_epi32(index, by.index), _mm_and_si128(carry, step_b_v));
  };
  // Cells 0 to 3 stepped, the rest of the first block advanced from them.
  alignas(16) unsigned int index[16];
  __m128i index_v[4], remainder_v[4];
  {
    alignas(16) unsigned int first_index[4], first_remainder[4];
    unsigned int at = start, remainder = A / 2;
    for (int j = 0; j < 4; ++j) {
      first_index[j] = at;
      first_remainder[j] = remainder;
      remainder += B;
      const unsigned int carry = remainder >= A ? ~0u : 0u;
      remainder -= A & carry;
      at += step_a + (step_b & carry);
    }
    index_v[0] = _mm_load_si128(reinterpret_cast<const __m128i*>(first_index));
    remainder_v[0] = _mm_load_si128(reinterpret_cast<const __m128i*>(first_remainder));
    const Advance by4 = advanceBy(4);
    for (int v = 1; v < 4; ++v) {
      index_v[v] = index_v[v - 1];
      remainder_v[v] = remainder_v[v - 1];
      advance(index_v[v], remainder_v[v], by4);
    }
  }
  const Advance by16 = advanceBy(16);
  unsigned char highest = 0;
  for (unsigned int k = 0;; k += 16) {
    for (int v = 0; v < 4; ++v)
      _mm_store_si128(reinterpret_cast<__m128i*>(index + 4 * v), index_v[v]);
    const unsigned int count = std::min(A + 1 - k, 16u);  // cells of this block
    // Two maxima, so that no cell's comparison waits on the one before.
    unsigned char even = 0, odd = 0;
    if (count == 16) {
      for (int j = 0; j < 16; j += 2) {
        even = std::max(even, map[index[j]]);
        odd = std::max(odd, map[index[j + 1]]);
      }
    } else {
      for (unsigned int j = 0; j < count; ++j) even = std::max(even, map[index[j]]);
    }
    const unsigned char block = std::max(even, odd);
    if (block >= threshold) {
      for (unsigned int j = 0;; ++j) {
        const unsigned char cost = map[index[j]];
        highest = std::max(highest, cost);
        if (cost >= threshold) {
          result.reached = true;
          grid.indexToCells(index[j], result.cell.x, result.cell.y);
          break;
        }
      }
      break;
    }
    highest = std::max(highest, block);
    if (count < 16 || k + 16 > A) break;
    for (int v = 0; v < 4; ++v) advance(index_v[v], remainder_v[v], by16);
  }
  result.max_cost = highest;
}
#else
void maxOfShortLine(const Kelgrid2D& grid, unsigned int start, unsigned int A, unsigned int B,
                    unsigned int step_a, unsigned int step_b, unsigned char threshold,
                    MaxCost& result) {
  const unsigned char* map = grid.getCharMap();
  const uint64_t inverse = detail::kReciprocals.of[A];
  for (unsigned int i = 0; i <= A; ++i) {
    const uint64_t x = A / 2 + uint64_t{i} * B;
    const unsigned int index =
        start + i * step_a + static_cast<unsigned int>((x * inverse) >> 32) * step_b;
    result.max_cost = std::max(result.max_cost, map[index]);
    if (map[index] >= threshold) {
      result.reached = true;
      grid.indexToCells(index, result.cell.x, result.cell.y);
      return;
    }
  }
}
#endif

}  // namespace

MaxCost footprintMaxCost(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& polygon,
                         unsigned char threshold) {
  detail::Scratch<MapLocation, detail::kLocalVertices> vertices(polygon.size());
  if (!detail::polygonCells(grid, polygon, vertices.data())) return MaxCost();
  return maxOfFill(grid, vertices.data(), polygon.size(), threshold);
}

MaxCost footprintMaxCost(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                         const Pose2D& pose, unsigned char threshold) {
  detail::Scratch<MapLocation, detail::kLocalVertices> vertices(footprint.size());
  if (!detail::placedCells(grid, footprint, pose, vertices.data())) return MaxCost();
  return maxOfFill(grid, vertices.data(), footprint.size(), threshold);
}

MaxCost lineMaxCost(const Kelgrid2D& grid, double x0, double y0, double x1, double y1,
                    unsigned char threshold) {
  MaxCost result;
  const detail::CellConverter toCell(grid);
  MapLocation a{}, b{};
  if (!toCell(x0, y0, a) || !toCell(x1, y1, b)) return result;
  result.inside = true;
  const unsigned char* map = grid.getCharMap();
  const unsigned int size_x = grid.getSizeInCellsX();
  const unsigned int abs_dx = a.x <= b.x ? b.x - a.x : a.x - b.x;
  const unsigned int abs_dy = a.y <= b.y ? b.y - a.y : a.y - b.y;
  const bool x_drives = abs_dx >= abs_dy;
  const unsigned int A = x_drives ? abs_dx : abs_dy, B = x_drives ? abs_dy : abs_dx;
  if (A <= detail::kClosedFormCells) {
    const unsigned int step_x = b.x > a.x ? 1u : ~0u;
    const unsigned int step_y = b.y > a.y ? size_x : 0u - size_x;
    const unsigned int step_a = x_drives ? step_x : step_y, step_b = x_drives ? step_y : step_x;
    maxOfShortLine(grid, a.y * size_x + a.x, A, B, step_a, step_b, threshold, result);
    return result;
  }
  unsigned char highest = 0;
  detail::traceCells(a, b, [&](unsigned int x, unsigned int y) {
    const unsigned char cost = map[std::size_t(y) * size_x + x];
    highest = std::max(highest, cost);
    if (cost < threshold) return true;
    result.reached = true;
    result.cell = MapLocation{x, y};
    return false;
  });
  result.max_cost = highest;
  return result;
}

}  // namespace kelgrid_2d
