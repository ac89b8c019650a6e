// The C++ side of bench/python_bench.py: the same queries on the same grids and poses as the
// Python benchmarks run, so that Python's time can be divided by the library's own. Grids and
// poses come from formulas both sides compute alike (no shared random generator is needed):
// cell i is lethal when its hash falls below the share, and pose i lies at the fractional parts
// of i times three irrational constants.
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_util.h"
#include "kelgrid_2d/distance_field.h"
#include "kelgrid_2d/footprint_cost.h"

namespace kelgrid_bench {
namespace {

// Cell i is lethal when ((i * 2654435761) mod 2^32) >> 16, taken mod 100, lies below `percent`.
BenchGrid hashedGrid(unsigned int n, double resolution, unsigned int percent) {
  BenchGrid grid(n, n, resolution, 0.0, 0.0, kelgrid_2d::FREE_SPACE);
  unsigned char* cells = grid.getCharMap();
  for (std::uint64_t i = 0; i < std::uint64_t(n) * n; ++i) {
    const std::uint32_t h = static_cast<std::uint32_t>(i * 2654435761u);
    if ((h >> 16) % 100 < percent) cells[i] = kelgrid_2d::LETHAL_OBSTACLE;
  }
  return grid;
}

double frac(double v) { return v - std::floor(v); }

// Pose i of a 20 m x 20 m patch of a 200 m grid, yaw all round.
std::vector<kelgrid_2d::Pose2D> poses(std::size_t count) {
  std::vector<kelgrid_2d::Pose2D> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double k = static_cast<double>(i);
    out[i].x = 90.0 + 20.0 * frac(k * 0.6180339887498949);
    out[i].y = 90.0 + 20.0 * frac(k * 0.7548776662466927);
    out[i].yaw = M_PI * (2.0 * frac(k * 0.5698402909980532) - 1.0);
  }
  return out;
}

void distanceFieldHashed(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  const BenchGrid grid = hashedGrid(n, 0.05, 1);
  std::vector<float> out;
  for (auto _ : state) {
    kelgrid_2d::distanceField(grid, kelgrid_2d::LETHAL_OBSTACLE, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setCells(state, double(n) * n);
}

// One call per pose, the results stored as footprint_costs stores them: footprintMaxCost, which
// footprint_costs calls, and the full footprintCost with its counts, as counts=True gives them.
template <bool kMaxOnly>
void footprintCostLoop(benchmark::State& state) {
  const BenchGrid grid = hashedGrid(4000, 0.05, 5);
  std::vector<geometry_msgs::Point> footprint(4);
  footprint[0].x = 0.35, footprint[0].y = 0.25, footprint[1].x = 0.35, footprint[1].y = -0.25;
  footprint[2].x = -0.35, footprint[2].y = -0.25, footprint[3].x = -0.35, footprint[3].y = 0.25;
  const auto all = poses(static_cast<std::size_t>(state.range(0)));
  std::vector<unsigned char> max_cost(all.size());
  std::vector<unsigned char> inside(all.size());
  std::vector<std::uint32_t> counts(kMaxOnly ? 0 : all.size() * 256);
  for (auto _ : state) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      if constexpr (kMaxOnly) {
        const kelgrid_2d::MaxCost c = kelgrid_2d::footprintMaxCost(grid, footprint, all[i]);
        max_cost[i] = c.max_cost;
        inside[i] = c.inside;
      } else {
        const kelgrid_2d::FootprintCost c = kelgrid_2d::footprintCost(grid, footprint, all[i]);
        max_cost[i] = c.max_cost;
        inside[i] = c.inside;
        for (std::size_t k = 0; k < 256; ++k)
          counts[i * 256 + k] = static_cast<std::uint32_t>(c.count[k]);
      }
    }
    benchmark::DoNotOptimize(max_cost.data());
    benchmark::DoNotOptimize(inside.data());
    benchmark::DoNotOptimize(counts.data());
    benchmark::ClobberMemory();
  }
}

KELGRID_BENCHMARK("distanceField hashed", distanceFieldHashed)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
KELGRID_BENCHMARK("footprintMaxCost loop", footprintCostLoop<true>)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
KELGRID_BENCHMARK("footprintCost loop", footprintCostLoop<false>)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelgrid_bench
