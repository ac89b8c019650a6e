// The sensor layer: one 720-beam scan of 10 m at 0.05 m per cell into a 4000 x 4000 layer,
// beside the same clearing and marking with OpenCV's line iterator and with a plain Bresenham
// loop; and a whole cycle (scan, then the stack's update) at growing grid sizes, whose cost
// must stay that of the scan's window.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench_util.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/observation_layer.h"
#include "kelgrid_2d/plugin_loader.h"

#ifdef KELGRID_BENCH_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace kelgrid_bench {
namespace {

namespace kg = kelgrid_2d;

constexpr double kResolution = 0.05;
constexpr int kBeams = 720;
constexpr double kRange = 10.0;

struct Scan {
  double x, y;             // sensor origin, world metres
  std::vector<double> xy;  // beam ends
};

// A full turn from the middle of a side x side grid, every beam ending at 10 m.
Scan scan(unsigned int side) {
  Scan s;
  s.x = s.y = side * kResolution / 2 + 0.013;
  for (int i = 0; i < kBeams; ++i) {
    const double a = 2.0 * M_PI * i / kBeams;
    s.xy.push_back(s.x + kRange * std::cos(a));
    s.xy.push_back(s.y + kRange * std::sin(a));
  }
  return s;
}

double tracedCells(const Scan& s) {
  double cells = 0;
  for (size_t i = 0; i < s.xy.size(); i += 2) {
    const double dx = std::fabs(s.xy[i] - s.x) / kResolution;
    const double dy = std::fabs(s.xy[i + 1] - s.y) / kResolution;
    cells += std::max(dx, dy) + 1;
  }
  return cells;
}

std::shared_ptr<kg::ObservationLayer> sensorLayer() {
  auto layer =
      std::dynamic_pointer_cast<kg::ObservationLayer>(kg::PluginLoader().createLayer("sensor"));
  if (!layer) throw std::runtime_error("the sensor plug-in made no ObservationLayer");
  return layer;
}

struct CellXY {
  int x, y;
};

CellXY cellOf(double x, double y) {
  return {static_cast<int>(std::floor(x / kResolution)),
          static_cast<int>(std::floor(y / kResolution))};
}

void addObservation(benchmark::State& state) {
  const unsigned int side = static_cast<unsigned int>(state.range(0));
  auto layer = sensorLayer();
  layer->resizeMap(side, side, kResolution, 0.0, 0.0);
  const Scan s = scan(side);
  const double inf = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    benchmark::DoNotOptimize(layer->addObservation(s.x, s.y, s.xy.data(), kBeams, inf, inf));
    benchmark::ClobberMemory();
  }
  setCells(state, tracedCells(s));
}

// The textbook all-octant integer Bresenham, the end cell left out, then the end cells marked.
void plainBresenhamAnchor(benchmark::State& state) {
  const unsigned int side = static_cast<unsigned int>(state.range(0));
  BenchGrid grid(side, side, kResolution, 0.0, 0.0, kg::NO_INFORMATION);
  unsigned char* const cells = grid.getCharMap();
  const Scan s = scan(side);
  for (auto _ : state) {
    const CellXY o = cellOf(s.x, s.y);
    for (size_t i = 0; i < s.xy.size(); i += 2) {
      const CellXY e = cellOf(s.xy[i], s.xy[i + 1]);
      int x = o.x, y = o.y;
      const int dx = std::abs(e.x - o.x), sx = o.x < e.x ? 1 : -1;
      const int dy = -std::abs(e.y - o.y), sy = o.y < e.y ? 1 : -1;
      int err = dx + dy;
      while (x != e.x || y != e.y) {
        cells[static_cast<std::size_t>(y) * side + x] = kg::FREE_SPACE;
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
    for (size_t i = 0; i < s.xy.size(); i += 2) {
      const CellXY e = cellOf(s.xy[i], s.xy[i + 1]);
      cells[static_cast<std::size_t>(e.y) * side + e.x] = kg::LETHAL_OBSTACLE;
    }
    benchmark::ClobberMemory();
  }
  setCells(state, tracedCells(s));
}

#ifdef KELGRID_BENCH_HAVE_OPENCV
void lineIteratorAnchor(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  BenchGrid grid(side, side, kResolution, 0.0, 0.0, kg::NO_INFORMATION);
  cv::Mat image(side, side, CV_8UC1, grid.getCharMap());
  const Scan s = scan(side);
  for (auto _ : state) {
    const CellXY o = cellOf(s.x, s.y);
    for (size_t i = 0; i < s.xy.size(); i += 2) {
      const CellXY e = cellOf(s.xy[i], s.xy[i + 1]);
      cv::LineIterator it(image, cv::Point(o.x, o.y), cv::Point(e.x, e.y), 8);
      for (int k = 0; k + 1 < it.count; ++k, ++it) **it = kg::FREE_SPACE;
    }
    for (size_t i = 0; i < s.xy.size(); i += 2) {
      const CellXY e = cellOf(s.xy[i], s.xy[i + 1]);
      image.at<unsigned char>(e.y, e.x) = kg::LETHAL_OBSTACLE;
    }
    benchmark::ClobberMemory();
  }
  setCells(state, tracedCells(s));
}
#endif

// One cycle with the layer in a stack: the scan, then the update that merges it. "cells" is the
// scan's window, the same at every grid size.
void sensorCycle(benchmark::State& state) {
  const unsigned int side = static_cast<unsigned int>(state.range(0));
  kg::LayerStack stack;
  stack.resize(side, side, kResolution, 0.0, 0.0);
  auto layer = sensorLayer();
  stack.add(layer, "sensor");
  const Scan s = scan(side);
  const double inf = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    layer->addObservation(s.x, s.y, s.xy.data(), kBeams, inf, inf);
    stack.update(s.x, s.y, 0.0);
    benchmark::ClobberMemory();
  }
  const double window = 2 * kRange / kResolution + 1;
  setCells(state, window * window);
}

KELGRID_BENCHMARK("SensorLayer::addObservation", addObservation)->Arg(4000);
KELGRID_BENCHMARK("plain Bresenham scan", plainBresenhamAnchor)->Arg(4000);
#ifdef KELGRID_BENCH_HAVE_OPENCV
KELGRID_BENCHMARK("cv::LineIterator scan", lineIteratorAnchor)->Arg(4000);
#endif
KELGRID_BENCHMARK("SensorLayer cycle", sensorCycle)->Apply(gridSides);

}  // namespace
}  // namespace kelgrid_bench
