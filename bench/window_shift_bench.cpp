// A moving window's cycle: a 2000 x 2000 master at 5 cm following the robot over three
// 2400 x 2400 map layers with a footprint, a cycle after a one-cell LayerStack::updateOrigin
// beside a cycle that composes the whole window (the anchor, in the same stack); then the same
// with a clearance layer of 0.6 m reach (an apron of 12 cells).
#include <memory>
#include <string>

#include "bench_util.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_bench {
namespace {

namespace kg = kelgrid_2d;

constexpr unsigned int kWindow = 2000, kMap = 2400;
constexpr double kRes = 0.05;

geometry_msgs::Point point(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

// Widens the bounds over the whole world while armed: a cycle then composes everything, with
// the same layers, footprint and apron as the shifted cycle.
class EverythingLayer : public kg::Layer {
 public:
  bool armed = false;
  void updateBounds(double, double, double, double* min_x, double* min_y, double* max_x,
                    double* max_y) override {
    if (!armed) return;
    *min_x = *min_y = -1e6;
    *max_x = *max_y = 1e6;
  }
};

// Maps of walls, free floor and unknown patches; merged by maximum, as a zone and by maximum.
nav_msgs::OccupancyGrid hallMap(unsigned int seed) {
  nav_msgs::OccupancyGrid map;
  map.info.width = map.info.height = kMap;
  map.info.resolution = static_cast<float>(kRes);
  map.data.resize(std::size_t(kMap) * kMap);
  fillPattern(reinterpret_cast<unsigned char*>(map.data.data()), map.data.size());
  for (std::size_t i = 0; i < map.data.size(); ++i) {
    const unsigned char v =
        static_cast<unsigned char>(map.data[i]) ^ static_cast<unsigned char>(seed);
    map.data[i] = static_cast<int8_t>(v < 8 ? 100 : v < 40 ? -1 : 0);
  }
  return map;
}

struct Window {
  kg::LayerStack stack;
  std::shared_ptr<EverythingLayer> everything = std::make_shared<EverythingLayer>();
  double origin_x = 10.0, origin_y = 10.0;
  explicit Window(bool clearance) {
    for (unsigned int i = 0; i < 3; ++i) {
      auto layer = std::make_shared<kg::StaticLayer>();
      layer->incomingMap(hallMap(i * 77));
      if (i == 1) layer->setMergeMode(kg::StaticLayer::MergeMode::kZone);
      stack.add(layer, "map" + std::to_string(i));
    }
    if (clearance) {
      std::shared_ptr<kg::Layer> layer = kg::PluginLoader().createLayer("clearance");
      layer->setParameter("reach", 0.6);
      layer->setParameter("decay", 4.0);
      stack.add(layer, "clearance");
    }
    stack.add(everything, "everything");
    stack.resize(kWindow, kWindow, kRes, origin_x, origin_y);
    stack.setFootprint({point(0.4, 0.3), point(0.4, -0.3), point(-0.4, -0.3), point(-0.4, 0.3)},
                       kg::INSCRIBED_INFLATED_OBSTACLE);
    cycle();
  }
  void cycle() { stack.update(origin_x + 50.0, origin_y + 50.0, 0.0); }
};

// One cell along x there and back, then the cycle; the robot moves with the window.
void cycleAfterShift(benchmark::State& state, bool clearance) {
  Window w(clearance);
  int step = 0;
  for (auto _ : state) {
    // A cell and a half: updateOrigin truncates to the whole cell.
    const double shift = (step++ % 2 ? -1.5 : 1.5) * kRes;
    w.stack.updateOrigin(w.stack.master().getOriginX() + shift, w.origin_y);
    w.origin_x = w.stack.master().getOriginX();
    w.cycle();
    benchmark::ClobberMemory();
  }
  setCells(state, double(kWindow) * kWindow);
}

void fullComposition(benchmark::State& state, bool clearance) {
  Window w(clearance);
  w.everything->armed = true;
  for (auto _ : state) {
    w.cycle();
    benchmark::ClobberMemory();
  }
  setCells(state, double(kWindow) * kWindow);
}

KELGRID_BENCHMARK("LayerStack::update after a one-cell shift/2000x3", [](benchmark::State& s) {
  cycleAfterShift(s, false);
})->Unit(benchmark::kMicrosecond);
KELGRID_BENCHMARK("full composition/2000x3", [](benchmark::State& s) {
  fullComposition(s, false);
})->Unit(benchmark::kMicrosecond);
KELGRID_BENCHMARK("LayerStack::update after a one-cell shift/2000x3+clearance",
                  [](benchmark::State& s) { cycleAfterShift(s, true); })
    ->Unit(benchmark::kMicrosecond);
KELGRID_BENCHMARK("full composition/2000x3+clearance", [](benchmark::State& s) {
  fullComposition(s, true);
})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelgrid_bench
