// One LayerStack cycle on a 20 m master at 5 cm that follows the robot over a 100 m map: the
// whole master after a move, the footprint's cells after a turn in place, nothing when idle;
// beside a copy of the master's bytes.
#include <cstring>
#include <memory>
#include <vector>

#include "bench_util.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_bench {
namespace {

constexpr unsigned int kMaster = 400, kMap = 2000;
constexpr double kRes = 0.05;

geometry_msgs::Point point(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

// A floor map merged by maximum, a zone map merged as a zone, one zone and a footprint.
struct Scene {
  kelgrid_2d::LayerStack stack;
  Scene() {
    nav_msgs::OccupancyGrid map;
    map.info.width = map.info.height = kMap;
    map.info.resolution = static_cast<float>(kRes);
    map.data.resize(std::size_t(kMap) * kMap);
    fillPattern(reinterpret_cast<unsigned char*>(map.data.data()), map.data.size());
    for (auto& v : map.data) v = static_cast<int8_t>(v % 3 == 0 ? -1 : v & 0x7f);
    auto floor = std::make_shared<kelgrid_2d::StaticLayer>();
    floor->incomingMap(map);
    auto zones = std::make_shared<kelgrid_2d::StaticLayer>();
    zones->setMergeMode(kelgrid_2d::StaticLayer::MergeMode::kZone);
    zones->incomingMap(map);
    stack.add(floor);
    stack.add(zones);
    stack.resize(kMaster, kMaster, kRes, 40.0, 40.0);
    stack.setZone("dock", {point(48.0, 48.0), point(52.0, 48.0), point(52.0, 52.0)}, 0);
    stack.setFootprint({point(0.4, 0.3), point(0.4, -0.3), point(-0.4, -0.3), point(-0.4, 0.3)},
                       kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE);
    stack.update(50.0, 50.0, 0.0);
  }
};

void cycleAfterMove(benchmark::State& state) {
  Scene s;
  int step = 0;
  for (auto _ : state) {
    const double shift = (step++ % 2 ? -1.5 : 1.5) * kRes;  // one cell there and back
    s.stack.updateOrigin(s.stack.master().getOriginX() + shift, 40.0);
    s.stack.update(50.0, 50.0, 0.0);
    benchmark::ClobberMemory();
  }
  setCells(state, double(kMaster) * kMaster);
}

void cycleAfterTurn(benchmark::State& state) {
  Scene s;
  int step = 0;
  for (auto _ : state) {
    s.stack.update(50.0, 50.0, (step++ % 2) * 0.5);
    benchmark::ClobberMemory();
  }
}

void cycleIdle(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    s.stack.update(50.0, 50.0, 0.0);
    benchmark::ClobberMemory();
  }
}

void masterMemcpy(benchmark::State& state) {
  std::vector<unsigned char> source(std::size_t(kMaster) * kMaster, 7), target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  setCells(state, double(kMaster) * kMaster);
}

KELGRID_BENCHMARK("LayerStack::update after a move/400", cycleAfterMove);
KELGRID_BENCHMARK("LayerStack::update after a turn/400", cycleAfterTurn);
KELGRID_BENCHMARK("LayerStack::update idle/400", cycleIdle);
KELGRID_BENCHMARK("master memcpy/400", masterMemcpy);

}  // namespace
}  // namespace kelgrid_bench
