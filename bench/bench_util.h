// Shared pieces of the benchmark groups: a grid that opens the protected operations, cell
// patterns, registration under plain names, and the counters bench/run reads.
//
// Naming: every benchmark is "<operation>/<case>"; an anchor carries the same case after its own
// name, so bench/run pairs "resetMaps/4000" with "memset/4000". The counter "cells" is the number
// of cells one iteration touches (for nanoseconds per cell).
#ifndef KELGRID_BENCH_BENCH_UTIL_H
#define KELGRID_BENCH_BENCH_UTIL_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_bench {

class BenchGrid : public kelgrid_2d::Kelgrid2D {
 public:
  using Kelgrid2D::bresenham2D;
  using Kelgrid2D::copyMapRegion;
  using Kelgrid2D::Kelgrid2D;
  using Kelgrid2D::raytraceLine;
  using Kelgrid2D::resetMaps;
};

// A square grid at resolution 1.0 with its origin at (0, 0): cell (c, r) covers world
// [c, c + 1) x [r, r + 1).
inline BenchGrid squareGrid(unsigned int n, unsigned char default_value = 255) {
  return BenchGrid(n, n, 1.0, 0.0, 0.0, default_value);
}

// Costs over the whole byte range, so no copy or scan sees a uniform block.
inline void fillPattern(unsigned char* cells, std::size_t count) {
  uint32_t x = 0x9e3779b9u;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    cells[i] = static_cast<unsigned char>(x);
  }
}

inline void fillPattern(kelgrid_2d::Kelgrid2D& grid) {
  fillPattern(grid.getCharMap(),
              static_cast<std::size_t>(grid.getSizeInCellsX()) * grid.getSizeInCellsY());
}

inline void setCells(benchmark::State& state, double cells) { state.counters["cells"] = cells; }

// The sides at which grid-wide operations are measured for growth.
inline void gridSides(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(2000)->Arg(4000); }

}  // namespace kelgrid_bench

#define KELGRID_BENCH_CAT2(a, b) a##b
#define KELGRID_BENCH_CAT(a, b) KELGRID_BENCH_CAT2(a, b)
// Registers fn under a plain name; returns the benchmark for chaining Args.
#define KELGRID_BENCHMARK(name, fn)                                                          \
  static benchmark::internal::Benchmark* const KELGRID_BENCH_CAT(kelgrid_bench_, __LINE__) = \
      benchmark::RegisterBenchmark(name, fn)

#endif  // KELGRID_BENCH_BENCH_UTIL_H
