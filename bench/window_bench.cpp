// Block operations on part of a grid: window copy, rectangle reset and origin shift, beside the
// row-by-row memcpy or memset a caller would write by hand (the origin shift beside one memcpy of
// the whole grid).
#include <cmath>
#include <cstring>

#include "alloc_counter.h"
#include "bench_util.h"

namespace kelgrid_bench {
namespace {

// Window of 0.9 n x 0.9 n cells out of an n x n grid, lower-left cell (range(1), range(2)).
struct Window {
  unsigned int n, x0, y0, side;
  explicit Window(const benchmark::State& state)
      : n(static_cast<unsigned int>(state.range(0))),
        x0(static_cast<unsigned int>(state.range(1))),
        y0(static_cast<unsigned int>(state.range(2))),
        side(n / 10 * 9) {}
};

void copyWindow(benchmark::State& state) {
  const Window w(state);
  BenchGrid source = squareGrid(w.n);
  fillPattern(source);
  BenchGrid target = squareGrid(1);
  // Half a cell into the corner cells, so the conversions are exact.
  const double wx = w.x0 + 0.5, wy = w.y0 + 0.5;
  for (auto _ : state) {
    if (!target.copyKelgridWindow(source, wx, wy, w.side, w.side)) {
      state.SkipWithError("window refused");
      break;
    }
    benchmark::ClobberMemory();
  }
  setCells(state, double(w.side) * w.side);
}

void rowMemcpyAnchor(benchmark::State& state) {
  const Window w(state);
  std::vector<unsigned char> source(std::size_t(w.n) * w.n);
  fillPattern(source.data(), source.size());
  std::vector<unsigned char> target(std::size_t(w.side) * w.side);
  for (auto _ : state) {
    benchmark::DoNotOptimize(target.data());
    const unsigned char* src = source.data() + std::size_t(w.y0) * w.n + w.x0;
    unsigned char* dst = target.data();
    for (unsigned int r = 0; r < w.side; ++r, src += w.n, dst += w.side) {
      std::memcpy(dst, src, w.side);
    }
    benchmark::ClobberMemory();
  }
  setCells(state, double(w.side) * w.side);
}

void windowCases(benchmark::internal::Benchmark* b) {
  b->Args({1000, 50, 50})->Args({2000, 100, 100})->Args({4000, 200, 200});
  // Odd corners: the rows start at every alignment and distance modulo 4096.
  b->Args({4000, 1, 1})->Args({4000, 3, 7})->Args({4000, 399, 1});
}

// The rectangle of n/2 x n/2 cells at (n/4, n/4).
void resetRect(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid grid = squareGrid(n, 0);
  fillPattern(grid);
  const unsigned int lo = n / 4, hi = n / 4 + n / 2;
  for (auto _ : state) {
    grid.resetMap(lo, lo, hi, hi);
    benchmark::ClobberMemory();
  }
  setCells(state, double(n / 2) * (n / 2));
}

void rowMemsetAnchor(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  std::vector<unsigned char> cells(std::size_t(n) * n);
  const unsigned int lo = n / 4, side = n / 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cells.data());
    unsigned char* row = cells.data() + std::size_t(lo) * n + lo;
    for (unsigned int r = 0; r < side; ++r, row += n) std::memset(row, 0, side);
    benchmark::ClobberMemory();
  }
  setCells(state, double(n / 2) * (n / 2));
}

// Shifts by (range(1), range(2)) cells every iteration; the grid keeps moving the same way, so
// each call keeps the same region size. One more call after timing counts its allocations.
void updateOrigin(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  const auto dx = static_cast<double>(state.range(1));
  const auto dy = static_cast<double>(state.range(2));
  BenchGrid grid = squareGrid(n, 0);
  fillPattern(grid);
  for (auto _ : state) {
    grid.updateOrigin(grid.getOriginX() + dx, grid.getOriginY() + dy);
    benchmark::ClobberMemory();
  }
  const AllocScope scope;
  grid.updateOrigin(grid.getOriginX() + dx, grid.getOriginY() + dy);
  // Its scratch is the kept rows, whole: the grid's width times the rows both placements share.
  const double kept_y = n - std::abs(dy);
  state.counters["alloc_bytes"] = double(scope.since().bytes);
  state.counters["kept_bytes"] = double(n) * kept_y;
  setCells(state, double(n) * n);
}

void shiftCases(benchmark::internal::Benchmark* b) {
  b->Args({1000, 100, 100})->Args({2000, 200, 200})->Args({4000, 400, 400});
  b->Args({4000, -400, -400})->Args({4000, 400, -400});
  // Small shifts, and the ones whose row distance in place, 43 * 4000 + 32 cells, is a multiple
  // of 4096 bytes.
  b->Args({4000, 1, 1})->Args({4000, -1, 0})->Args({4000, 0, 1});
  b->Args({4000, 32, 43})->Args({4000, -32, -43});
}

KELGRID_BENCHMARK("copyKelgridWindow", copyWindow)->Apply(windowCases);
KELGRID_BENCHMARK("row memcpy", rowMemcpyAnchor)->Apply(windowCases);
KELGRID_BENCHMARK("resetMap", resetRect)->Apply(gridSides);
KELGRID_BENCHMARK("row memset", rowMemsetAnchor)->Apply(gridSides);
KELGRID_BENCHMARK("updateOrigin", updateOrigin)->Apply(shiftCases);

}  // namespace
}  // namespace kelgrid_bench
