#ifndef KELGRID_2D_FUZZ_FUZZ_GRID_H
#define KELGRID_2D_FUZZ_FUZZ_GRID_H

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {
namespace fuzz {

// The fuzzers keep grids to a few million cells, so one input stays fast and within memory.
constexpr std::uint32_t kMaxCells = 1u << 22;

// Opens the protected tracing templates to the fuzzers.
class FuzzGrid : public Kelgrid2D {
 public:
  using Kelgrid2D::bresenham2D;
  using Kelgrid2D::Kelgrid2D;
  using Kelgrid2D::raytraceLine;
};

// A width and height from the input, at least 1 x 1, together at most max_cells cells. Small
// grids are the common case; a large one takes a deliberate choice of the input.
inline void consumeSize(FuzzedDataProvider& in, unsigned int& size_x, unsigned int& size_y,
                        std::uint32_t max_cells = kMaxCells) {
  const bool large = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  const unsigned int limit = large ? 1u << 16 : 64;
  size_x = in.ConsumeIntegralInRange<unsigned int>(1, std::min(limit, max_cells));
  size_y = in.ConsumeIntegralInRange<unsigned int>(1, std::min(limit, max_cells / size_x));
}

// A positive, finite resolution: the grid takes one as given and does not check it. Mostly a
// usual value, sometimes any positive double the input spells.
inline double consumeResolution(FuzzedDataProvider& in) {
  static const double kUsual[] = {0.05, 0.1, 0.025, 1.0, 0.3, 2.5};
  if (in.ConsumeBool()) return kUsual[in.ConsumeIntegralInRange<int>(0, 5)];
  const double r = std::fabs(in.ConsumeFloatingPoint<double>());
  return std::isfinite(r) && r > 0.0 ? r : 0.05;
}

// Any double, NaN and infinities included, or mostly a value near the interval [lo, hi).
inline double consumeCoordinate(FuzzedDataProvider& in, double lo, double hi) {
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeFloatingPoint<double>();
  const double u = in.ConsumeFloatingPointInRange<double>(-0.1, 1.1);
  return lo + u * (hi - lo);
}

}  // namespace fuzz
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_FUZZ_FUZZ_GRID_H
