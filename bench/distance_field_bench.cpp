// The exact distance field beside OpenCV's exact distance transform on one thread.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kelgrid_2d/distance_field.h"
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

const bool registered = [] {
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
