// Line tracing with an action that writes a cost, beside OpenCV's line iterator and a plain
// integer Bresenham loop writing the same lines into the same buffer.
#include <cmath>
#include <cstdlib>

#include "bench_util.h"

#ifdef KELGRID_BENCH_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace kelgrid_bench {
namespace {

constexpr unsigned int kSide = 4000;
constexpr unsigned char kCost = 254;

struct Line {
  int x0, y0, x1, y1;
};

// 64 rays of about range(1) cells at range(0) degrees, as a sensor traces them: from start cells
// a few cells apart, lengths varying by a few cells so that no two repeat one stepping pattern.
// The rays share most of their cache lines, so the figures are the tracing's, not the memory
// system's (rays spread over the grid make both sides wait on the same cache misses).
std::vector<Line> lines(const benchmark::State& state) {
  const double angle = static_cast<double>(state.range(0)) * M_PI / 180.0;
  const double length = static_cast<double>(state.range(1));
  std::vector<Line> out;
  for (int i = 0; i < 64; ++i) {
    const int x0 = 200 + i % 8, y0 = 200 + i / 8;
    const double l = length + (i * 5) % 16;
    out.push_back({x0, y0, x0 + static_cast<int>(std::lround(l * std::cos(angle))),
                   y0 + static_cast<int>(std::lround(l * std::sin(angle)))});
  }
  return out;
}

double cellCount(const std::vector<Line>& ls) {
  double cells = 0;
  for (const Line& l : ls) cells += std::max(std::abs(l.x1 - l.x0), std::abs(l.y1 - l.y0)) + 1;
  return cells;
}

struct MarkCell {
  unsigned char* cells;
  unsigned char cost;
  void operator()(unsigned int index) { cells[index] = cost; }
};

void raytraceLine(benchmark::State& state) {
  BenchGrid grid = squareGrid(kSide, 0);
  const std::vector<Line> ls = lines(state);
  for (auto _ : state) {
    for (const Line& l : ls) {
      grid.raytraceLine(MarkCell{grid.getCharMap(), kCost}, l.x0, l.y0, l.x1, l.y1);
    }
    benchmark::ClobberMemory();
  }
  setCells(state, cellCount(ls));
}

// The textbook all-octant integer Bresenham over column and row.
void plainBresenhamAnchor(benchmark::State& state) {
  BenchGrid grid = squareGrid(kSide, 0);
  const std::vector<Line> ls = lines(state);
  unsigned char* const cells = grid.getCharMap();
  for (auto _ : state) {
    for (const Line& l : ls) {
      int x = l.x0, y = l.y0;
      const int dx = std::abs(l.x1 - l.x0), sx = l.x0 < l.x1 ? 1 : -1;
      const int dy = -std::abs(l.y1 - l.y0), sy = l.y0 < l.y1 ? 1 : -1;
      int err = dx + dy;
      for (;;) {
        cells[static_cast<std::size_t>(y) * kSide + x] = kCost;
        if (x == l.x1 && y == l.y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
          err += dy;
          x += sx;
        }
        if (e2 <= dx) {
          err += dx;
          y += sy;
        }
      }
    }
    benchmark::ClobberMemory();
  }
  setCells(state, cellCount(ls));
}

#ifdef KELGRID_BENCH_HAVE_OPENCV
void lineIteratorAnchor(benchmark::State& state) {
  BenchGrid grid = squareGrid(kSide, 0);
  const std::vector<Line> ls = lines(state);
  cv::Mat image(kSide, kSide, CV_8UC1, grid.getCharMap());
  for (auto _ : state) {
    for (const Line& l : ls) {
      cv::LineIterator it(image, cv::Point(l.x0, l.y0), cv::Point(l.x1, l.y1), 8);
      for (int i = 0; i < it.count; ++i, ++it) **it = kCost;
    }
    benchmark::ClobberMemory();
  }
  setCells(state, cellCount(ls));
}
#endif

void lineCases(benchmark::internal::Benchmark* b) {
  for (int degrees : {0, 30, 45, 80}) {
    for (int length : {10, 100, 1000, 3000}) b->Args({degrees, length});
  }
}

KELGRID_BENCHMARK("raytraceLine", raytraceLine)->Apply(lineCases);
KELGRID_BENCHMARK("plain Bresenham", plainBresenhamAnchor)->Apply(lineCases);
#ifdef KELGRID_BENCH_HAVE_OPENCV
KELGRID_BENCHMARK("cv::LineIterator", lineIteratorAnchor)->Apply(lineCases);
#endif

}  // namespace
}  // namespace kelgrid_bench
