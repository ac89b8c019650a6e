// Queries for planners beside their anchors: the exact distance field against OpenCV's exact
// distance transform on one thread; the footprint cost query against an OpenCV mask fill.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kelgrid_2d/distance_field.h"
#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/footprint_cost.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/plugin_loader.h"

#ifdef KELGRID_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace kelgrid_bench {
namespace {

// An n x n grid of free cells with `percent` % lethal cells, placed at random (fixed seed).
BenchGrid obstacleGrid(unsigned int n, int percent) {
  BenchGrid grid = squareGrid(n, kelgrid_2d::FREE_SPACE);
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> hundred(0, 99);
  unsigned char* cells = grid.getCharMap();
  for (std::size_t i = 0; i < std::size_t(n) * n; ++i)
    if (hundred(rng) < percent) cells[i] = kelgrid_2d::LETHAL_OBSTACLE;
  return grid;
}

void field(benchmark::State& state, unsigned int n, int percent) {
  const BenchGrid grid = obstacleGrid(n, percent);
  std::vector<float> out;
  for (auto _ : state) {
    kelgrid_2d::distanceField(grid, kelgrid_2d::LETHAL_OBSTACLE, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setCells(state, double(n) * n);
}

#ifdef KELGRID_BENCH_HAVE_OPENCV
// OpenCV measures to the nearest zero pixel: the obstacle mask is prepared outside the loop, and
// the output image is reused as ours is.
void openCvField(benchmark::State& state, unsigned int n, int percent) {
  const BenchGrid grid = obstacleGrid(n, percent);
  cv::setNumThreads(1);
  const int side = int(n);
  cv::Mat mask(side, side, CV_8UC1);
  for (unsigned int y = 0; y < n; ++y)
    for (unsigned int x = 0; x < n; ++x)
      mask.at<unsigned char>(static_cast<int>(y), static_cast<int>(x)) =
          grid.getCost(x, y) >= kelgrid_2d::LETHAL_OBSTACLE ? 0 : 255;
  cv::Mat out;
  for (auto _ : state) {
    cv::distanceTransform(mask, out, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  setCells(state, double(n) * n);
}
#endif

// The clearance plug-in over a whole 4000 x 4000 master of 0.05 m cells with 1 % lethal cells
// (reach 1 m, decay 4 per metre, inscribed radius 0.25 m): the cycle's work when everything
// changed. Its anchor: the distance field of the same grid plus one memcpy of the grid.
void clearanceLayer(benchmark::State& state) {
  kelgrid_2d::LayerStack stack;
  const std::shared_ptr<kelgrid_2d::Layer> layer =
      kelgrid_2d::PluginLoader().createLayer("clearance");
  layer->setParameter("reach", 1.0);
  layer->setParameter("decay", 4.0);
  layer->setParameter("inscribed_radius", 0.25);
  stack.add(layer);
  stack.resize(4000, 4000, 0.05, 0.0, 0.0);
  const BenchGrid grid = obstacleGrid(4000, 1);
  std::memcpy(stack.master().getCharMap(), grid.getCharMap(), std::size_t(4000) * 4000);
  for (auto _ : state) {
    layer->updateCosts(stack.master(), 0, 0, 4000, 4000);
    benchmark::ClobberMemory();
  }
  setCells(state, 4000.0 * 4000.0);
}

void distanceFieldAndMemcpy(benchmark::State& state) {
  const BenchGrid grid = obstacleGrid(4000, 1);
  std::vector<float> out;
  std::vector<unsigned char> copy(std::size_t(4000) * 4000);
  for (auto _ : state) {
    kelgrid_2d::distanceField(grid, kelgrid_2d::LETHAL_OBSTACLE, out);
    std::memcpy(copy.data(), grid.getCharMap(), copy.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  setCells(state, 4000.0 * 4000.0);
}

KELGRID_BENCHMARK("clearance layer/4000", clearanceLayer)->Unit(benchmark::kMillisecond);
KELGRID_BENCHMARK("distanceField+memcpy/4000", distanceFieldAndMemcpy)
    ->Unit(benchmark::kMillisecond);

// A 0.7 m x 0.5 m footprint on a 4000 x 4000 grid at 0.05 m per cell, at 1024 poses of a random
// walk over a 20 m x 20 m patch (yaw at random), as a planner's expansions lie near each other.
// "floor": free with 5 % lethal cells; "mixed": every cost value.
constexpr double kResolution = 0.05;

BenchGrid footprintGrid(bool mixed) {
  BenchGrid grid(4000, 4000, kResolution, 0.0, 0.0, kelgrid_2d::FREE_SPACE);
  if (mixed) {
    fillPattern(grid);
  } else {
    std::mt19937 rng(7);
    unsigned char* cells = grid.getCharMap();
    for (std::size_t i = 0; i < std::size_t(4000) * 4000; ++i)
      if (rng() % 20 == 0) cells[i] = kelgrid_2d::LETHAL_OBSTACLE;
  }
  return grid;
}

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
  state.counters["queries_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  setCells(state, double(cells) / double(state.iterations()));
}

#ifdef KELGRID_BENCH_HAVE_OPENCV
// The same poses, placed and converted to cells as ours are; then the polygon filled into a
// mask of its bounding box and the largest cost under the mask found with minMaxLoc.
void openCvFootprintQuery(benchmark::State& state, bool mixed) {
  const BenchGrid grid = footprintGrid(mixed);
  cv::setNumThreads(1);
  const cv::Mat image(4000, 4000, CV_8UC1, grid.getCharMap());
  const auto footprint = robot();
  const auto poses = walk();
  std::vector<geometry_msgs::Point> placed;
  cv::Point corners[4];
  cv::Mat mask;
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
    mask.create(y1 - y0 + 1, x1 - x0 + 1, CV_8UC1);
    mask.setTo(0);
    cv::fillConvexPoly(mask, corners, 4, cv::Scalar(255), cv::LINE_8);
    double lowest = 0, highest = 0;
    cv::minMaxLoc(image(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)), &lowest, &highest, nullptr,
                  nullptr, mask);
    benchmark::DoNotOptimize(highest);
  }
  state.counters["queries_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
#endif

const bool registered = [] {
  for (bool mixed : {false, true}) {
    const std::string c = std::string("/0.7x0.5/") + (mixed ? "mixed" : "floor");
    benchmark::RegisterBenchmark(("footprintCost" + c).c_str(), footprintQuery, mixed);
#ifdef KELGRID_BENCH_HAVE_OPENCV
    benchmark::RegisterBenchmark(("cv::fillConvexPoly+minMaxLoc" + c).c_str(), openCvFootprintQuery,
                                 mixed);
#endif
  }
  for (unsigned int n : {1000u, 4000u}) {
    for (int percent : {1, 20}) {
      const std::string c = "/" + std::to_string(n) + "/" + std::to_string(percent) + "%";
      benchmark::RegisterBenchmark(("distanceField" + c).c_str(), field, n, percent)
          ->Unit(benchmark::kMillisecond);
#ifdef KELGRID_BENCH_HAVE_OPENCV
      benchmark::RegisterBenchmark(("cv::distanceTransform" + c).c_str(), openCvField, n, percent)
          ->Unit(benchmark::kMillisecond);
#endif
    }
  }
  return true;
}();

}  // namespace
}  // namespace kelgrid_bench
