// The column layer: a depth camera's 30,000-point cloud from 1 m high over 4 m at 0.05 m (16
// height cells of 0.05 m) beside OctoMap's insertPointCloud of the same cloud at the same
// resolution and beside the 2-D sensor layer on the same points; the columns turned into costs
// over a 4000 x 4000 layer beside a memcpy of the floor grid; the bytes per floor cell and the
// allocations of an observation after the first.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "alloc_counter.h"
#include "bench_util.h"
#include "columns_to_costs.h"
#include "kelgrid_2d/column_observation_layer.h"
#include "kelgrid_2d/observation_layer.h"
#include "kelgrid_2d/plugin_loader.h"

#ifdef KELGRID_BENCH_HAVE_OCTOMAP
#include <octomap/OcTree.h>
#endif

namespace kelgrid_bench {
namespace {

namespace kg = kelgrid_2d;

constexpr double kResolution = 0.05;
constexpr unsigned int kSide = 400;  // a 20 m layer around the camera

struct Cloud {
  double origin[3];
  std::vector<double> xyz;
  std::vector<geometry_msgs::Point> points;
};

// 200 x 150 rays over a 60 x 45 degree view pitched down from 3 to 48 degrees: the floor up to
// 4 m ahead, a wall at 4 m, a box on the floor.
Cloud cameraCloud() {
  Cloud c;
  c.origin[0] = c.origin[1] = kSide * kResolution / 2 + 0.013;
  c.origin[2] = 1.0;
  for (int row = 0; row < 150; ++row) {
    const double pitch = (3.0 + 45.0 * row / 149) * M_PI / 180.0;
    for (int col = 0; col < 200; ++col) {
      const double yaw = (-30.0 + 60.0 * col / 199) * M_PI / 180.0;
      const double d[3] = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw),
                           -std::sin(pitch)};
      double t = -c.origin[2] / d[2];         // the floor
      t = std::min(t, 4.0 / d[0]);            // the wall 4 m ahead
      const double box = (1.5 - 0.0) / d[0];  // a box's front face 1.5 m ahead, 0.4 high
      const double z = c.origin[2] + box * d[2], y = box * d[1];
      if (z < 0.4 && z > 0.0 && std::fabs(y) < 0.3) t = std::min(t, box);
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = c.origin[k] + t * d[k];
      c.xyz.insert(c.xyz.end(), p, p + 3);
      geometry_msgs::Point g;
      g.x = p[0];
      g.y = p[1];
      g.z = p[2];
      c.points.push_back(g);
    }
  }
  return c;
}

std::shared_ptr<kg::ColumnObservationLayer> columnLayer() {
  auto layer = std::dynamic_pointer_cast<kg::ColumnObservationLayer>(
      kg::PluginLoader().createLayer("columns"));
  if (!layer) throw std::runtime_error("the columns plug-in made no ColumnObservationLayer");
  layer->setColumns(kResolution, 0.05, 16);
  return layer;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

void columnsInsert(benchmark::State& state) {
  auto layer = columnLayer();
  layer->resizeMap(kSide, kSide, kResolution, 0.0, 0.0);
  const Cloud c = cameraCloud();
  const std::size_t n = c.xyz.size() / 3;
  const auto cycle = [&layer] {  // a new cycle, as the host's update starts one
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    layer->updateBounds(0, 0, 0, &x0, &y0, &x1, &y1);
  };
  layer->addObservation(c.origin[0], c.origin[1], c.origin[2], c.xyz.data(), n, kInf, kInf);
  cycle();
  AllocCount second;
  {
    const AllocScope scope;
    layer->addObservation(c.origin[0], c.origin[1], c.origin[2], c.xyz.data(), n, kInf, kInf);
    second = scope.since();
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        layer->addObservation(c.origin[0], c.origin[1], c.origin[2], c.xyz.data(), n, kInf, kInf));
    cycle();
    benchmark::ClobberMemory();
  }
  state.counters["points"] = static_cast<double>(n);
  state.counters["alloc_calls_after_first"] = static_cast<double>(second.calls);
}

// The 2-D sensor layer on the same points: every beam traced in 2-D and its end marked.
void sensorInsert(benchmark::State& state) {
  auto layer =
      std::dynamic_pointer_cast<kg::ObservationLayer>(kg::PluginLoader().createLayer("sensor"));
  if (!layer) throw std::runtime_error("the sensor plug-in made no ObservationLayer");
  layer->resizeMap(kSide, kSide, kResolution, 0.0, 0.0);
  const Cloud c = cameraCloud();
  for (auto _ : state) {
    benchmark::DoNotOptimize(layer->addObservation(c.origin[0], c.origin[1], c.points, kInf, kInf));
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    layer->updateBounds(0, 0, 0, &x0, &y0, &x1, &y1);
    benchmark::ClobberMemory();
  }
  state.counters["points"] = static_cast<double>(c.points.size());
}

#ifdef KELGRID_BENCH_HAVE_OCTOMAP
// OctoMap's insertPointCloud into one tree, its defaults (no range limit, no lazy update, no
// discretisation), as a mapping host would insert every frame.
void octomapInsert(benchmark::State& state) {
  const Cloud c = cameraCloud();
  octomap::Pointcloud cloud;
  for (std::size_t i = 0; i < c.xyz.size(); i += 3)
    cloud.push_back(static_cast<float>(c.xyz[i]), static_cast<float>(c.xyz[i + 1]),
                    static_cast<float>(c.xyz[i + 2]));
  const octomap::point3d origin(static_cast<float>(c.origin[0]), static_cast<float>(c.origin[1]),
                                static_cast<float>(c.origin[2]));
  octomap::OcTree tree(kResolution);
  tree.insertPointCloud(cloud, origin);
  for (auto _ : state) {
    tree.insertPointCloud(cloud, origin);
    benchmark::ClobberMemory();
  }
  state.counters["points"] = static_cast<double>(cloud.size());
}
#endif

// The columns of a 4000 x 4000 layer (a pattern of marks and empty columns over seen and unseen
// floor) into its floor costs, the whole grid as one window.
void columnsToCosts(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * state.range(0);
  std::vector<uint16_t> columns(n);
  std::vector<unsigned char> costs(n);
  fillPattern(costs.data(), n);
  for (std::size_t i = 0; i < n; ++i) columns[i] = (costs[i] & 3) == 0 ? costs[i] : 0;
  for (auto _ : state) {
    kg::columns::columnsToCosts(columns.data(), costs.data(), n, 1);
    benchmark::ClobberMemory();
  }
  setCells(state, static_cast<double>(n));
}

void floorMemcpy(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) * state.range(0);
  std::vector<unsigned char> from(n), to(n);
  fillPattern(from.data(), n);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), n);
    benchmark::ClobberMemory();
  }
  setCells(state, static_cast<double>(n));
}

// The layer's bytes per floor cell: what a 4000 x 4000 grid allocates, divided by its cells.
void columnsMemory(benchmark::State& state) {
  const unsigned int side = static_cast<unsigned int>(state.range(0));
  AllocCount bytes;
  for (auto _ : state) {
    auto layer = columnLayer();
    const AllocScope scope;
    layer->resizeMap(side, side, kResolution, 0.0, 0.0);
    bytes = scope.since();
    benchmark::DoNotOptimize(layer->getCharMap());
  }
  const double cells = static_cast<double>(side) * side;
  state.counters["bytes_per_floor_cell"] = static_cast<double>(bytes.bytes) / cells;
  state.counters["column_bytes_per_floor_cell"] = static_cast<double>(bytes.bytes) / cells - 1.0;
}

KELGRID_BENCHMARK("ColumnLayer::addObservation/30000", columnsInsert);
KELGRID_BENCHMARK("SensorLayer same points/30000", sensorInsert);
#ifdef KELGRID_BENCH_HAVE_OCTOMAP
KELGRID_BENCHMARK("OcTree::insertPointCloud/30000", octomapInsert);
#endif
KELGRID_BENCHMARK("columnsToCosts", columnsToCosts)->Arg(4000);
KELGRID_BENCHMARK("floor memcpy", floorMemcpy)->Arg(4000);
KELGRID_BENCHMARK("ColumnLayer memory", columnsMemory)->Arg(4000)->Iterations(3);

}  // namespace
}  // namespace kelgrid_bench
