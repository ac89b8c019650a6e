// Queries for planners beside their anchors: the exact distance field against OpenCV's exact
// distance transform on one thread.
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kelgrid_2d/distance_field.h"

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
