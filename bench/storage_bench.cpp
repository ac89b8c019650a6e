// Whole-grid storage: reset, assignment and a full scan through the per-cell accessor, each beside
// the raw memory operation doing the same work.
#include <cstring>

#include "bench_util.h"

namespace kelgrid_bench {
namespace {

void resetMaps(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid grid = squareGrid(n);
  for (auto _ : state) {
    grid.resetMaps();
    benchmark::ClobberMemory();
  }
  // Converting n to double before multiplying keeps the cell count from wrapping in 32-bit
  // unsigned arithmetic.
  setCells(state, double(n) * n);
}

void memsetAnchor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // The vector zero-fills its n * n bytes here, so allocation and first writes stay outside the
  // timed loop.
  std::vector<unsigned char> cells(n * n);
  for (auto _ : state) {
    // Letting the pointer escape makes the buffer visible to the later ClobberMemory; without the
    // pair the compiler could drop the memset, since nothing reads the cells.
    benchmark::DoNotOptimize(cells.data());
    std::memset(cells.data(), 255, n * n);
    benchmark::ClobberMemory();
  }
  setCells(state, double(n) * n);
}

void assign(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid source = squareGrid(n);
  fillPattern(source);
  BenchGrid target = squareGrid(n);
  for (auto _ : state) {
    // Source and target are built with the same side before timing, so each pass repeats an
    // assignment between grids of equal size.
    target = source;
    benchmark::ClobberMemory();
  }
  setCells(state, double(n) * n);
}

void memcpyAnchor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> source(n * n);
  fillPattern(source.data(), source.size());
  std::vector<unsigned char> target(n * n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(target.data());
    std::memcpy(target.data(), source.data(), n * n);
    benchmark::ClobberMemory();
  }
  setCells(state, double(n) * n);
}

// What a layer or planner in another library does: read every cell through getCost.
void getCostScan(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid grid = squareGrid(n);
  fillPattern(grid);
  const kelgrid_2d::Kelgrid2D& g = grid;
  for (auto _ : state) {
    // 64 bits hold the sum for large grids: at 255 per cell, a 32-bit sum would wrap beyond
    // 16,843,009 cells.
    uint64_t sum = 0;
    const unsigned int sx = g.getSizeInCellsX();
    const unsigned int sy = g.getSizeInCellsY();
    for (unsigned int y = 0; y < sy; ++y) {
      for (unsigned int x = 0; x < sx; ++x) sum += g.getCost(x, y);
    }
    // Consuming the sum keeps the compiler from removing the scan as unused work.
    benchmark::DoNotOptimize(sum);
  }
  setCells(state, double(n) * n);
}

void rawScanAnchor(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid grid = squareGrid(n);
  fillPattern(grid);
  for (auto _ : state) {
    uint64_t sum = 0;
    const unsigned char* p = grid.getCharMap();
    // The cast widens before the multiplication: with n = 65536, a 32-bit product would wrap to 0
    // and leave end equal to p.
    const unsigned char* const end = p + static_cast<std::size_t>(n) * n;
    for (; p != end; ++p) sum += *p;
    benchmark::DoNotOptimize(sum);
  }
  setCells(state, double(n) * n);
}

// Each grid operation and its raw counterpart go through the same gridSides, so their results pair
// up size by size.
KELGRID_BENCHMARK("resetMaps", resetMaps)->Apply(gridSides);
KELGRID_BENCHMARK("memset", memsetAnchor)->Apply(gridSides);
KELGRID_BENCHMARK("operator=", assign)->Apply(gridSides);
KELGRID_BENCHMARK("memcpy", memcpyAnchor)->Apply(gridSides);
KELGRID_BENCHMARK("getCost scan", getCostScan)->Apply(gridSides);
KELGRID_BENCHMARK("raw pointer scan", rawScanAnchor)->Apply(gridSides);

}  // namespace
}  // namespace kelgrid_bench
