// kelgrid_node's cycle on a 4000 x 4000 static master with three layers: against a fresh
// composition of the same master, against LayerStack::update alone, and its full-grid
// publication against a memcpy of the grid. No ROS graph is needed: the cycle and the messages
// are the node's own code, and publishing is measured as its serialisation, which is all the
// publishing thread does before the bytes are queued.
#include <kelgrid_2d/footprint.h>
#include <ros/serialization.h>

#include <boost/thread/locks.hpp>
#include <cstring>
#include <memory>

#include "bench_util.h"
#include "grid_messages.h"
#include "grid_view_message.h"
#include "master_core.h"
#include "node_config.h"

namespace kelgrid_bench {
namespace {

namespace kn = kelgrid_node;

constexpr unsigned int kSide = 4000;
constexpr double kResolution = 0.05;

// A 200 m x 200 m site: walls every 10 m on the floor map, a block of unpreferred space and a
// preferred aisle; elsewhere the zone maps hold 0, which their layers read as no information.
nav_msgs::OccupancyGrid siteMap(int kind) {
  nav_msgs::OccupancyGrid map;
  map.info.width = kSide;
  map.info.height = kSide;
  map.info.resolution = static_cast<float>(kResolution);
  map.info.origin.orientation.w = 1.0;
  map.data.assign(static_cast<size_t>(kSide) * kSide, 0);
  for (unsigned int y = 0; y < kSide; ++y) {
    for (unsigned int x = 0; x < kSide; ++x) {
      int8_t& v = map.data[static_cast<size_t>(y) * kSide + x];
      if (kind == 0 && (x % 200 < 4 || y % 200 < 4)) v = 100;
      if (kind == 1 && x > 1000 && x < 1800 && y > 1000 && y < 1800) v = 100;
      if (kind == 2 && y > 2000 && y < 2100) v = 100;
    }
  }
  return map;
}

// The site's parameters, read as the node reads its own: three map topics, a zone, a footprint
// and a given geometry.
kn::NodeConfig siteConfig() {
  return kn::readConfig(
      YAML::Load("layers:\n"
                 "  - {name: static, plugin: static, topic: /map_static}\n"
                 "  - {name: umbrey, plugin: umbrey, topic: /map_umbrey}\n"
                 "  - {name: pemmet, plugin: pemmet, topic: /map_pemmet, merge: overwrite}\n"
                 "zones: [{cost: lethal, polygon: [[50, 50], [52, 50], [52, 53], [50, 53]]}]\n"
                 "footprint: [[0.34, 0.24], [0.34, -0.24], [-0.34, -0.24], [-0.34, 0.24]]\n"
                 "width: 200.0\nheight: 200.0\nresolution: 0.05\norigin: [0.0, 0.0]\n"),
      "/kelgrid");
}

// The node's core with the three maps taken and one cycle run.
std::unique_ptr<kn::MasterCore> siteCore() {
  auto core = std::make_unique<kn::MasterCore>(siteConfig());
  for (int i = 0; i < 3; ++i) core->incomingMap(i, siteMap(i), nullptr);
  core->cycle({100.0, 100.0, 0.3});
  core->takeFullGrid();
  core->takeChangedWindow();
  return core;
}

// The robot moves 0.1 m and back, one move per iteration.
kn::Pose nextPose(bool& forth) {
  forth = !forth;
  return {forth ? 100.1 : 100.0, 100.0, 0.3};
}

void nodeCycle(benchmark::State& state) {
  auto core = siteCore();
  bool forth = false;
  for (auto _ : state) {
    core->cycle(nextPose(forth));
    benchmark::ClobberMemory();
  }
  core->takeChangedWindow();
  setCells(state, double(kSide) * kSide);
}

// What the cycle must equal: the master reset, every layer merged, the zones and the footprint
// stamped, all over the whole grid (the layers' own merges, not the stack's window).
void fullComposition(benchmark::State& state) {
  const kelgrid_2d::Scene scene = siteConfig().scene;
  kelgrid_2d::PluginLoader loader;
  kelgrid_2d::LayerStack stack;  // owns the master; its layers are driven here directly
  stack.resize(kSide, kSide, kResolution, 0.0, 0.0);
  std::vector<std::shared_ptr<kelgrid_2d::StaticLayer>> layers;
  for (int i = 0; i < 3; ++i) {
    const kelgrid_2d::SceneLayer& entry = scene.layers[i];
    auto layer =
        entry.plugin == "static"
            ? std::make_shared<kelgrid_2d::StaticLayer>()
            : std::dynamic_pointer_cast<kelgrid_2d::StaticLayer>(loader.createLayer(entry.plugin));
    layer->setMergeRule(entry.merge);
    layer->incomingMap(siteMap(i));
    stack.add(layer, entry.name);
    layers.push_back(layer);
  }
  kelgrid_2d::Kelgrid2D& master = stack.master();
  std::vector<geometry_msgs::Point> placed;
  bool forth = false;
  for (auto _ : state) {
    const kn::Pose pose = nextPose(forth);
    master.resetMap(0, 0, kSide, kSide);
    for (const auto& layer : layers) layer->updateCosts(master, 0, 0, kSide, kSide);
    for (const kelgrid_2d::SceneZone& zone : scene.zones)
      master.setConvexPolygonCost(zone.polygon, zone.cost);
    kelgrid_2d::placeFootprint(scene.footprint, pose.x, pose.y, pose.yaw, placed);
    master.setConvexPolygonCost(placed, scene.footprint_cost);
    benchmark::ClobberMemory();
  }
  setCells(state, double(kSide) * kSide);
}

// The cycle as the node's two threads run it, each under the master's mutex: the cycle, then the
// publishing thread's update message and its serialisation (what publish() does before
// queueing the bytes). The pose lookup in tf2 is not included: it reads tf's buffer, not the grid.
void nodeCycleAndUpdate(benchmark::State& state) {
  auto core = siteCore();
  const kn::ValueMapping mapping = kn::costBytes();
  map_msgs::OccupancyGridUpdate update;
  bool forth = false;
  for (auto _ : state) {
    {
      boost::unique_lock<boost::recursive_mutex> lock(core->mutex());  // the cycle thread
      core->cycle(nextPose(forth));
    }
    {
      boost::unique_lock<boost::recursive_mutex> lock(core->mutex());  // the publishing thread
      const kn::CellWindow window = core->takeChangedWindow();
      kn::fillUpdateMessage(core->master(), window, "map", ros::Time(), mapping, update);
    }
    ros::SerializedMessage bytes = ros::serialization::serializeMessage(update);
    benchmark::DoNotOptimize(bytes.buf.get());
  }
  setCells(state, double(kSide) * kSide);
}

// LayerStack::update alone on the node's stack, at the same poses.
void stackUpdate(benchmark::State& state) {
  auto core = siteCore();
  kelgrid_2d::LayerStack& stack = core->stack();
  bool forth = false;
  for (auto _ : state) {
    const kn::Pose pose = nextPose(forth);
    stack.update(pose.x, pose.y, pose.yaw);
    benchmark::ClobberMemory();
  }
  setCells(state, double(kSide) * kSide);
}

// A full grid as published on ~master: serialised straight from the master.
void fullGridMessage(benchmark::State& state) {
  auto core = siteCore();
  const kn::ValueMapping mapping = kn::costBytes();
  for (auto _ : state) {
    ros::SerializedMessage bytes = ros::serialization::serializeMessage(
        kn::masterGridView(core->master(), "map", ros::Time(), mapping));
    benchmark::DoNotOptimize(bytes.buf.get());
  }
  setCells(state, double(kSide) * kSide);
}

KELGRID_BENCHMARK("kelgrid_node cycle/4000", nodeCycle)->Unit(benchmark::kMicrosecond);
KELGRID_BENCHMARK("full composition/4000", fullComposition)->Unit(benchmark::kMicrosecond);
KELGRID_BENCHMARK("kelgrid_node cycle + update/4000", nodeCycleAndUpdate)
    ->Unit(benchmark::kMicrosecond);
KELGRID_BENCHMARK("LayerStack::update/4000", stackUpdate)->Unit(benchmark::kMicrosecond);
KELGRID_BENCHMARK("~master message/4000", fullGridMessage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelgrid_bench
