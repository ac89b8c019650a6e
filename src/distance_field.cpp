// The exact Euclidean distance transform of a grid window, by Felzenszwalb and Huttenlocher's
// separable method.
//
// Along columns: g, the distance to the nearest obstacle in the same column, from one sweep down
// from the top and one up from the bottom. Both sweeps go row by row, so they read the grid and
// write their results contiguously instead of striding down columns.
// Along rows: the squared distance of column x is min over columns q of (x - q)^2 + g(q)^2, the
// lower envelope of one parabola per column, built left to right in amortised constant time per
// column and then read off left to right.
//
// Exact arithmetic: the envelope compares where parabolas cross, fractions whose numerators
// reach width^2 + height^2 of the region read and whose cross products reach
// 2 * width * (width^2 + height^2). In floats (24 bits) a 4000-cell grid, whose squared
// distances reach 3.2e7, would pick the wrong parabola near ties. Everything is done in whole
// numbers: int64 holds them while both sides of the region stay below 2^20 cells (every grid
// with both sides below that); a region with a longer side (a grid at most 4096 cells the other
// way, as a grid holds fewer than 2^32 cells) takes the same code in 128 bits.
//
// Memory: the top-down sweep parks its column distances in the output buffer itself (the row
// pass then overwrites them row by row from the bottom), so beyond the output only a few arrays
// of one row are needed.
#include "kelgrid_2d/distance_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelgrid_2d {

namespace {

__extension__ typedef __int128 Int128;

// Region sides from which int64 could overflow in the row pass (see the file comment).
constexpr std::uint64_t kWideSide = std::uint64_t(1) << 20;

// How squared distances become output values: float distances or the squared values. A squared
// distance arrives as a double, exact below 2^53 (every one from a region with sides below 2^20),
// +inf for "none".
struct ToDistance {
  using Value = float;
  // sqrt in double is correctly rounded, so the one rounding that matters is the final one to
  // float; sqrt(+inf) is +inf. One loop without branches, vectorised.
  static void finish(const double* squared, std::size_t n, float* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(std::sqrt(squared[i]));
  }
  static constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
};

struct ToSquared {
  using Value = std::uint32_t;
  static void finish(const double* squared, std::size_t n, std::uint32_t* out) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = squared[i] <= kLargest ? static_cast<std::uint32_t>(squared[i])
                                      : std::numeric_limits<std::uint32_t>::max();
  }
  // Larger squared distances do not fit beside the value for none, and read as none.
  static constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max() - 1;
};

// The lower envelope of one row: the columns whose parabolas form it, left to right, with
// h = q^2 + g(q)^2 of each. Parabola k is lowest from where it crosses parabola k - 1 on, at
// (h[k] - h[k-1]) / (2 (site[k] - site[k-1])): the crossings are never stored, only compared by
// cross-multiplying, which keeps them exact and the arrays small enough for the first-level
// cache on rows of a few thousand cells.
template <typename Wide>
class Envelope {
 public:
  explicit Envelope(std::size_t n) : site_(n), h_(n), squared_(n) {}

  // The columns [first, first + count) of a row of n columns whose column distances are g
  // (values at or above `none` mean no obstacle in reach), into out. Squared distances above
  // `largest` count as none.
  template <class Convert>
  void row(const std::uint32_t* g, std::size_t n, std::uint32_t none, std::size_t first,
           std::size_t count, Wide largest, typename Convert::Value* out) {
    Wide* site = site_.data();
    Wide* h = h_.data();
    std::size_t top = 0;
    for (std::size_t q = 0; q < n; ++q) {
      const std::uint32_t gq = g[q];
      if (gq >= none) continue;
      const Wide wq = static_cast<Wide>(q);
      const Wide hq = wq * wq + static_cast<Wide>(gq) * gq;
      // The top parabola k is dropped when q crosses it no later than k crossed the one below:
      // (hq - h[k]) / (q - site[k]) <= (h[k] - h[k-1]) / (site[k] - site[k-1]).
      while (top > 1) {
        const std::size_t k = top - 1;
        if ((hq - h[k]) * (site[k] - site[k - 1]) > (h[k] - h[k - 1]) * (wq - site[k])) break;
        --top;
      }
      site[top] = wq;
      h[top] = hq;
      ++top;
    }
    const double inf = std::numeric_limits<double>::infinity();
    double* squared = squared_.data();
    if (top == 0) {
      std::fill(squared, squared + count, inf);
    } else {
      std::size_t k = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const Wide x = static_cast<Wide>(first + i);
        // Move on while x lies at or past where the next parabola becomes lowest.
        while (k + 1 < top && h[k + 1] - h[k] <= 2 * x * (site[k + 1] - site[k])) ++k;
        const Wide d = x * (x - 2 * site[k]) + h[k];  // (x - q)^2 + g(q)^2
        squared[i] = d > largest ? inf : static_cast<double>(d);
      }
    }
    // Apart from the envelope walk, which branches, so that the square roots run vectorised.
    Convert::finish(squared, count, out);
  }

 private:
  std::vector<Wide> site_, h_;
  std::vector<double> squared_;
};

// One step of a column sweep: 0 on an obstacle, else one more than the row before, held at
// `none` once past it (so it never wraps).
inline void sweepRow(const unsigned char* costs, unsigned char lowest, unsigned char span,
                     std::uint32_t none, std::uint32_t* run, std::size_t n) {
  for (std::size_t c = 0; c < n; ++c) {
    const bool obstacle = static_cast<unsigned char>(costs[c] - lowest) <= span;
    run[c] = obstacle ? 0u : run[c] + (run[c] < none ? 1u : 0u);
  }
}

// The region read: the window widened by the margin, clipped to the grid; [x0, x1) x [y0, y1).
struct Region {
  std::size_t x0, y0, x1, y1;
};

Region readRegion(const Kelgrid2D& grid, const DistanceWindow& w) {
  const std::size_t margin = w.margin;
  Region r;
  r.x0 = w.x > margin ? w.x - margin : 0;
  r.y0 = w.y > margin ? w.y - margin : 0;
  r.x1 = std::min<std::size_t>(grid.getSizeInCellsX(), std::size_t(w.x) + w.width + margin);
  r.y1 = std::min<std::size_t>(grid.getSizeInCellsY(), std::size_t(w.y) + w.height + margin);
  return r;
}

template <class Convert, typename Wide>
void transform(const Kelgrid2D& grid, const DistanceWindow& w,
               std::vector<typename Convert::Value>& out) {
  using Value = typename Convert::Value;
  static_assert(sizeof(Value) == sizeof(std::uint32_t), "column distances are parked in out");
  const std::size_t size_x = grid.getSizeInCellsX();
  const std::size_t margin = w.margin;
  const Region region = readRegion(grid, w);
  const std::size_t x0 = region.x0, y0 = region.y0, x1 = region.x1, y1 = region.y1;
  const std::size_t region_w = x1 - x0;
  const std::size_t wy1 = std::size_t(w.y) + w.height;

  // A column distance beyond the margin (or beyond the region, where none can be) is "none".
  const std::uint32_t none =
      static_cast<std::uint32_t>(std::min<std::size_t>(margin, y1 - y0 - 1) + 1);
  const std::uint64_t margin_squared = std::uint64_t(w.margin) * w.margin;
  std::uint64_t largest_value = std::min(margin_squared, Convert::kLargest);
  if (sizeof(Wide) == sizeof(std::int64_t))
    largest_value =
        std::min<std::uint64_t>(largest_value, std::numeric_limits<std::int64_t>::max());
  const Wide largest = static_cast<Wide>(largest_value);
  const unsigned char span = static_cast<unsigned char>(w.highest - w.lowest);

  out.resize(region_w * w.height);
  Value* parked = out.data();
  const unsigned char* map = grid.getCharMap();

  // Down from the top: the distance to the nearest obstacle at or above each cell.
  std::vector<std::uint32_t> run(region_w, none);
  for (std::size_t y = y1; y-- > w.y;) {
    sweepRow(map + y * size_x + x0, w.lowest, span, none, run.data(), region_w);
    if (y < wy1) std::memcpy(parked + (y - w.y) * region_w, run.data(), region_w * sizeof(Value));
  }

  // Up from the bottom: the distance at or below, the nearer of the two, then the row pass. Row
  // j of the output ends where row j of the parked distances ends or before, and the parked row
  // is copied out before the output row is written, so no parked row is overwritten unread.
  std::fill(run.begin(), run.end(), none);
  std::vector<std::uint32_t> g(region_w);
  Envelope<Wide> envelope(region_w);
  for (std::size_t y = y0; y < wy1; ++y) {
    sweepRow(map + y * size_x + x0, w.lowest, span, none, run.data(), region_w);
    if (y < w.y) continue;
    const std::size_t j = y - w.y;
    std::memcpy(g.data(), parked + j * region_w, region_w * sizeof(std::uint32_t));
    for (std::size_t c = 0; c < region_w; ++c) g[c] = std::min(g[c], run[c]);
    envelope.template row<Convert>(g.data(), region_w, none, w.x - x0, w.width, largest,
                                   out.data() + j * w.width);
  }
  out.resize(std::size_t(w.width) * w.height);
}

template <class Convert>
bool field(const Kelgrid2D& grid, const DistanceWindow& w,
           std::vector<typename Convert::Value>& out) {
  if (std::uint64_t(w.x) + w.width > grid.getSizeInCellsX() ||
      std::uint64_t(w.y) + w.height > grid.getSizeInCellsY())
    return false;
  if (w.width == 0 || w.height == 0) {
    out.clear();
    return true;
  }
  if (grid.getCharMap() == nullptr) return false;
  if (w.highest < w.lowest) {  // no cost is an obstacle
    const std::vector<double> none(w.width, std::numeric_limits<double>::infinity());
    out.resize(std::size_t(w.width) * w.height);
    for (std::size_t j = 0; j < w.height; ++j)
      Convert::finish(none.data(), w.width, &out[j * w.width]);
    return true;
  }
  const Region region = readRegion(grid, w);
  if (region.x1 - region.x0 < kWideSide && region.y1 - region.y0 < kWideSide) {
    transform<Convert, std::int64_t>(grid, w, out);
  } else {
    transform<Convert, Int128>(grid, w, out);
  }
  return true;
}

}  // namespace

bool distanceField(const Kelgrid2D& grid, const DistanceWindow& window, std::vector<float>& out) {
  return field<ToDistance>(grid, window, out);
}

bool squaredDistanceField(const Kelgrid2D& grid, const DistanceWindow& window,
                          std::vector<std::uint32_t>& out) {
  return field<ToSquared>(grid, window, out);
}

void distanceField(const Kelgrid2D& grid, unsigned char threshold, std::vector<float>& out) {
  DistanceWindow window;
  window.width = grid.getSizeInCellsX();
  window.height = grid.getSizeInCellsY();
  window.lowest = threshold;
  window.highest = NO_INFORMATION;
  if (!field<ToDistance>(grid, window, out)) out.clear();  // a grid without an array
}

std::vector<float> distanceField(const Kelgrid2D& grid, unsigned char threshold) {
  std::vector<float> out;
  distanceField(grid, threshold, out);
  return out;
}

}  // namespace kelgrid_2d
