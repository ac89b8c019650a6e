// The planner queries of footprint_cost.h beside their anchors: a robot's footprint against
// OpenCV's fill into a mask and minMaxLoc under it, lines against cv::LineIterator taking the
// maximum, and the swept query against the per-pose loop it replaces.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/footprint_cost.h"

#ifdef KELGRID_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace kelgrid_bench {
namespace {

// A 0.7 m x 0.5 m footprint on a 4000 x 4000 grid at 0.05 m per cell, at 1024 poses of a random
// walk over a 20 m x 20 m patch (yaw at random), as a planner's expansions lie near each other.
// "floor": free with 5 % lethal cells; "mixed": every cost but NO_INFORMATION, so that the
// max-only form, which stops at a cell nothing exceeds, reads every cell as the anchor does.
constexpr double kResolution = 0.05;
constexpr unsigned int kSide = 4000;

BenchGrid footprintGrid(bool mixed) {
  BenchGrid grid(kSide, kSide, kResolution, 0.0, 0.0, kelgrid_2d::FREE_SPACE);
  unsigned char* cells = grid.getCharMap();
  const std::size_t n = std::size_t(kSide) * kSide;
  if (mixed) {
    fillPattern(grid);
    for (std::size_t i = 0; i < n; ++i) cells[i] = static_cast<unsigned char>(cells[i] % 255);
  } else {
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < n; ++i)
      if (rng() % 20 == 0) cells[i] = kelgrid_2d::LETHAL_OBSTACLE;
  }
  return grid;
}

const char* gridName(bool mixed) { return mixed ? "mixed" : "floor"; }

std::vector<geometry_msgs::Point> robot() {
  std::vector<geometry_msgs::Point> f(4);
  f[0].x = 0.35, f[0].y = 0.25, f[1].x = 0.35, f[1].y = -0.25;
  f[2].x = -0.35, f[2].y = -0.25, f[3].x = -0.35, f[3].y = 0.25;
  return f;
}

std::vector<kelgrid_2d::Pose2D> walk() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<kelgrid_2d::Pose2D> poses;
  kelgrid_2d::Pose2D p{100.0, 100.0, 0.0};
  for (int i = 0; i < 1024; ++i) {
    p.x = std::min(110.0, std::max(90.0, p.x + 0.3 * u(rng)));
    p.y = std::min(110.0, std::max(90.0, p.y + 0.3 * u(rng)));
    p.yaw = 3.14159 * u(rng);
    poses.push_back(p);
  }
  return poses;
}

void rate(benchmark::State& state) {
  state.counters["queries_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void footprintQuery(benchmark::State& state, bool mixed) {
  const BenchGrid grid = footprintGrid(mixed);
  const auto footprint = robot();
  const auto poses = walk();
  std::size_t i = 0, cells = 0;
  for (auto _ : state) {
    const kelgrid_2d::FootprintCost c =
        kelgrid_2d::footprintCost(grid, footprint, poses[i++ & 1023]);
    benchmark::DoNotOptimize(c.max_cost);
    cells += c.cells;
  }
  rate(state);
  setCells(state, double(cells) / double(state.iterations()));
}

void footprintMaxQuery(benchmark::State& state, bool mixed) {
  const BenchGrid grid = footprintGrid(mixed);
  const auto footprint = robot();
  const auto poses = walk();
  std::size_t i = 0;
  for (auto _ : state) {
    const kelgrid_2d::MaxCost c = kelgrid_2d::footprintMaxCost(grid, footprint, poses[i++ & 1023]);
    benchmark::DoNotOptimize(c.max_cost);
  }
  rate(state);
}

#ifdef KELGRID_BENCH_HAVE_OPENCV
// The same poses, placed and converted to cells as ours are; the polygon filled into a mask of
// its bounding box, one continuous buffer reused from query to query and cleared with memset, and
// the largest cost under the mask found with minMaxLoc.
void openCvFootprintQuery(benchmark::State& state, bool mixed) {
  const BenchGrid grid = footprintGrid(mixed);
  cv::setNumThreads(1);
  const cv::Mat image(kSide, kSide, CV_8UC1, const_cast<unsigned char*>(grid.getCharMap()));
  const auto footprint = robot();
  const auto poses = walk();
  std::vector<geometry_msgs::Point> placed;
  std::vector<unsigned char> buffer(64 * 64);
  cv::Point corners[4];
  std::size_t i = 0;
  for (auto _ : state) {
    const kelgrid_2d::Pose2D& p = poses[i++ & 1023];
    kelgrid_2d::placeFootprint(footprint, p.x, p.y, p.yaw, placed);
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = 0, y1 = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned int mx = 0, my = 0;
      grid.worldToMap(placed[k].x, placed[k].y, mx, my);
      corners[k] = cv::Point(int(mx), int(my));
      x0 = std::min(x0, int(mx)), y0 = std::min(y0, int(my));
      x1 = std::max(x1, int(mx)), y1 = std::max(y1, int(my));
    }
    for (cv::Point& c : corners) c -= cv::Point(x0, y0);
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    std::memset(buffer.data(), 0, std::size_t(w) * h);
    cv::Mat mask(h, w, CV_8UC1, buffer.data());
    cv::fillConvexPoly(mask, corners, 4, cv::Scalar(255), cv::LINE_8);
    double lowest = 0, highest = 0;
    cv::minMaxLoc(image(cv::Rect(x0, y0, w, h)), &lowest, &highest, nullptr, nullptr, mask);
    benchmark::DoNotOptimize(highest);
  }
  rate(state);
}
#endif

// 1024 lines of 0.2 to 8 m (4 to 160 cells) in every direction from points of the patch.
struct Line {
  double x0, y0, x1, y1;
};

std::vector<Line> lines() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> at(90.0, 110.0), length(0.2, 8.0), angle(-M_PI, M_PI);
  std::vector<Line> out;
  for (int i = 0; i < 1024; ++i) {
    const double x = at(rng), y = at(rng), l = length(rng), a = angle(rng);
    out.push_back(Line{x, y, x + l * std::cos(a), y + l * std::sin(a)});
  }
  return out;
}

void lineQuery(benchmark::State& state) {
  const BenchGrid grid = footprintGrid(false);
  const auto all = lines();
  std::size_t i = 0;
  for (auto _ : state) {
    const Line& l = all[i++ & 1023];
    benchmark::DoNotOptimize(kelgrid_2d::lineCost(grid, l.x0, l.y0, l.x1, l.y1).max_cost);
  }
}

void lineMaxQuery(benchmark::State& state) {
  const BenchGrid grid = footprintGrid(false);
  const auto all = lines();
  std::size_t i = 0;
  for (auto _ : state) {
    const Line& l = all[i++ & 1023];
    benchmark::DoNotOptimize(kelgrid_2d::lineMaxCost(grid, l.x0, l.y0, l.x1, l.y1).max_cost);
  }
}

#ifdef KELGRID_BENCH_HAVE_OPENCV
// The same lines' end cells, converted as ours are, and the maximum over the cells of an
// 8-connected cv::LineIterator between them.
void openCvLineQuery(benchmark::State& state) {
  const BenchGrid grid = footprintGrid(false);
  const cv::Mat image(kSide, kSide, CV_8UC1, const_cast<unsigned char*>(grid.getCharMap()));
  const auto all = lines();
  std::size_t i = 0;
  for (auto _ : state) {
    const Line& l = all[i++ & 1023];
    unsigned int ax = 0, ay = 0, bx = 0, by = 0;
    grid.worldToMap(l.x0, l.y0, ax, ay);
    grid.worldToMap(l.x1, l.y1, bx, by);
    cv::LineIterator it(image, cv::Point(int(ax), int(ay)), cv::Point(int(bx), int(by)), 8);
    unsigned char highest = 0;
    for (int k = 0; k < it.count; ++k, ++it) highest = std::max(highest, **it);
    benchmark::DoNotOptimize(highest);
  }
}
#endif

// 64 paths of 2 m at 0.05 m steps (41 poses), each along an arc of random curvature, the yaw
// following the heading: consecutive footprints overlap by about 90 %.
std::vector<std::vector<kelgrid_2d::Pose2D>> paths() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> at(90.0, 110.0), heading(-M_PI, M_PI), bend(-0.5, 0.5);
  std::vector<std::vector<kelgrid_2d::Pose2D>> out;
  for (int i = 0; i < 64; ++i) {
    kelgrid_2d::Pose2D p{at(rng), at(rng), heading(rng)};
    const double curvature = bend(rng);
    std::vector<kelgrid_2d::Pose2D> path{p};
    for (int k = 0; k < 40; ++k) {
      p.x += 0.05 * std::cos(p.yaw);
      p.y += 0.05 * std::sin(p.yaw);
      p.yaw += 0.05 * curvature;
      path.push_back(p);
    }
    out.push_back(path);
  }
  return out;
}

void sweptQuery(benchmark::State& state, bool mixed) {
  const BenchGrid grid = footprintGrid(mixed);
  const auto footprint = robot();
  const auto all = paths();
  std::size_t i = 0, cells = 0;
  for (auto _ : state) {
    const kelgrid_2d::FootprintCost c =
        kelgrid_2d::sweptFootprintCost(grid, footprint, all[i++ & 63]);
    benchmark::DoNotOptimize(c.max_cost);
    cells += c.cells;
  }
  setCells(state, double(cells) / double(state.iterations()));
}

void sweptMaxQuery(benchmark::State& state, bool mixed) {
  const BenchGrid grid = footprintGrid(mixed);
  const auto footprint = robot();
  const auto all = paths();
  std::size_t i = 0;
  for (auto _ : state) {
    const kelgrid_2d::SweptMaxCost c = kelgrid_2d::sweptMaxCost(grid, footprint, all[i++ & 63]);
    benchmark::DoNotOptimize(c.max_cost);
  }
}

// What a planner without the swept query does: the full query at every pose of the path.
void poseLoop(benchmark::State& state, bool mixed) {
  const BenchGrid grid = footprintGrid(mixed);
  const auto footprint = robot();
  const auto all = paths();
  std::size_t i = 0;
  for (auto _ : state) {
    unsigned char highest = 0;
    for (const kelgrid_2d::Pose2D& p : all[i++ & 63])
      highest = std::max(highest, kelgrid_2d::footprintCost(grid, footprint, p).max_cost);
    benchmark::DoNotOptimize(highest);
  }
}

const bool registered = [] {
  for (bool mixed : {false, true}) {
    const std::string c = std::string("/0.7x0.5/") + gridName(mixed);
    benchmark::RegisterBenchmark(("footprintCost" + c).c_str(), footprintQuery, mixed);
    benchmark::RegisterBenchmark(("footprintMaxCost" + c).c_str(), footprintMaxQuery, mixed);
#ifdef KELGRID_BENCH_HAVE_OPENCV
    benchmark::RegisterBenchmark(("cv::fillConvexPoly+minMaxLoc" + c).c_str(), openCvFootprintQuery,
                                 mixed);
#endif
    const std::string p = std::string("/2m/") + gridName(mixed);
    benchmark::RegisterBenchmark(("sweptFootprintCost" + p).c_str(), sweptQuery, mixed);
    benchmark::RegisterBenchmark(("sweptMaxCost" + p).c_str(), sweptMaxQuery, mixed);
    benchmark::RegisterBenchmark(("footprintCost per pose" + p).c_str(), poseLoop, mixed);
  }
  benchmark::RegisterBenchmark("lineCost/0.2-8m", lineQuery);
  benchmark::RegisterBenchmark("lineMaxCost/0.2-8m", lineMaxQuery);
#ifdef KELGRID_BENCH_HAVE_OPENCV
  benchmark::RegisterBenchmark("cv::LineIterator max/0.2-8m", openCvLineQuery);
#endif
  return true;
}();

}  // namespace
}  // namespace kelgrid_bench
