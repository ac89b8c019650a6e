// Polygon stamping beside OpenCV's convex fill on the same buffer and beside the cell-list fill
// it replaces (convexFillCells, then one store per listed cell).
#include <cmath>
#include <string>

#include "alloc_counter.h"
#include "bench_util.h"

#ifdef KELGRID_BENCH_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace kelgrid_bench {
namespace {

constexpr unsigned int kSide = 4000;
constexpr unsigned char kCost = 254;
const char* const kShapes[] = {"square", "rotated", "12-gon"};

// Shape `kind` (an index into kShapes) whose bounding box is `across` cells wide, centred in
// the grid: an axis-aligned square, a square turned by 30 degrees, a regular 12-gon.
std::vector<geometry_msgs::Point> shape(int kind, double across) {
  const double c = kSide / 2.0 + 0.5;
  std::vector<geometry_msgs::Point> out;
  auto add = [&](double x, double y) {
    geometry_msgs::Point p;
    p.x = c + x;
    p.y = c + y;
    out.push_back(p);
  };
  if (kind == 0) {
    const double h = (across - 1) / 2;
    add(-h, -h), add(h, -h), add(h, h), add(-h, h);
    return out;
  }
  const int n = kind == 1 ? 4 : 12;
  const double turn = kind == 1 ? M_PI / 6 : 0.0;
  // The turned square's box is side * (cos 30 + sin 30) wide.
  const double r = kind == 1 ? (across - 1) / (std::cos(turn) + std::sin(turn)) / std::sqrt(2.0)
                             : (across - 1) / 2;
  for (int k = 0; k < n; ++k) {
    const double a = turn + M_PI / 4 * (kind == 1) + 2 * M_PI * k / n;
    add(r * std::cos(a), r * std::sin(a));
  }
  return out;
}

std::vector<kelgrid_2d::MapLocation> cells(const BenchGrid& grid,
                                           const std::vector<geometry_msgs::Point>& world) {
  std::vector<kelgrid_2d::MapLocation> out;
  for (const auto& p : world) {
    kelgrid_2d::MapLocation m{};
    grid.worldToMap(p.x, p.y, m.x, m.y);
    out.push_back(m);
  }
  return out;
}

// Cells that the stamp covers, counted once on a clean grid.
double covered(BenchGrid& grid, const std::vector<geometry_msgs::Point>& polygon) {
  grid.resetMaps();
  grid.setConvexPolygonCost(polygon, kCost);
  const unsigned char* p = grid.getCharMap();
  double n = 0;
  for (std::size_t i = 0; i < std::size_t(kSide) * kSide; ++i) n += p[i] == kCost;
  grid.resetMaps();
  return n;
}

void stamp(benchmark::State& state, int kind, int across) {
  BenchGrid grid = squareGrid(kSide, 0);
  const auto polygon = shape(kind, across);
  for (auto _ : state) {
    if (!grid.setConvexPolygonCost(polygon, kCost)) {
      state.SkipWithError("vertex outside the grid");
      break;
    }
    benchmark::ClobberMemory();
  }
  setCells(state, covered(grid, polygon));
}

#ifdef KELGRID_BENCH_HAVE_OPENCV
void fillConvexPolyAnchor(benchmark::State& state, int kind, int across) {
  BenchGrid grid = squareGrid(kSide, 0);
  const auto polygon = shape(kind, across);
  std::vector<cv::Point> points;
  for (const auto& m : cells(grid, polygon)) points.emplace_back(int(m.x), int(m.y));
  cv::Mat image(kSide, kSide, CV_8UC1, grid.getCharMap());
  for (auto _ : state) {
    cv::fillConvexPoly(image, points.data(), int(points.size()), cv::Scalar(kCost), cv::LINE_8);
    benchmark::ClobberMemory();
  }
  setCells(state, covered(grid, polygon));
}
#endif

void listFillAnchor(benchmark::State& state, int kind, int across) {
  BenchGrid grid = squareGrid(kSide, 0);
  const auto polygon = shape(kind, across);
  for (auto _ : state) {
    const auto vertices = cells(grid, polygon);
    std::vector<kelgrid_2d::MapLocation> listed;
    grid.convexFillCells(vertices, listed);
    for (const auto& m : listed) grid.setCost(m.x, m.y, kCost);
    benchmark::ClobberMemory();
  }
  setCells(state, covered(grid, polygon));
}

// A square of 3/4 n cells across on an n x n grid, for growth and the allocation count.
void stampGrid(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid grid = squareGrid(n, 0);
  const double lo = n / 8 + 0.5, hi = lo + n / 4 * 3 - 1;
  std::vector<geometry_msgs::Point> polygon(4);
  polygon[0].x = lo, polygon[0].y = lo, polygon[1].x = hi, polygon[1].y = lo;
  polygon[2].x = hi, polygon[2].y = hi, polygon[3].x = lo, polygon[3].y = hi;
  for (auto _ : state) {
    grid.setConvexPolygonCost(polygon, kCost);
    benchmark::ClobberMemory();
  }
  const AllocScope scope;
  grid.setConvexPolygonCost(polygon, kCost);
  state.counters["alloc_bytes"] = double(scope.since().bytes);
  setCells(state, double(n / 4 * 3) * (n / 4 * 3));
}

// Names carry the shape's name: "setConvexPolygonCost/rotated/100".
template <typename Fn>
void registerShapes(const char* name, Fn fn) {
  for (int kind = 0; kind < 3; ++kind) {
    for (int across : {10, 100, 1000, 3000}) {
      const std::string full =
          std::string(name) + "/" + kShapes[kind] + "/" + std::to_string(across);
      benchmark::RegisterBenchmark(full.c_str(), fn, kind, across);
    }
  }
}

const bool registered = [] {
  registerShapes("setConvexPolygonCost", stamp);
#ifdef KELGRID_BENCH_HAVE_OPENCV
  registerShapes("cv::fillConvexPoly", fillConvexPolyAnchor);
#endif
  registerShapes("list fill", listFillAnchor);
  return true;
}();

KELGRID_BENCHMARK("setConvexPolygonCost/grid", stampGrid)->Apply(gridSides);

}  // namespace
}  // namespace kelgrid_bench
