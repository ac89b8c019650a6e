// The static-map layer: turning a map into its grid, and merging the grid into a master, beside
// memcpy of the same bytes.
#include <cstring>

#include "bench_util.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_bench {
namespace {

// An occupancy map of n x n cells at resolution 1.0: free, occupied and unknown values mixed.
nav_msgs::OccupancyGrid occupancyMap(unsigned int n) {
  nav_msgs::OccupancyGrid map;
  map.info.width = n;
  map.info.height = n;
  map.info.resolution = 1.0f;
  map.data.resize(std::size_t(n) * n);
  fillPattern(reinterpret_cast<unsigned char*>(map.data.data()), map.data.size());
  for (auto& v : map.data) v = static_cast<int8_t>(v % 3 == 0 ? -1 : v & 0x7f);
  return map;
}

void incomingMap(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  const nav_msgs::OccupancyGrid map = occupancyMap(n);
  kelgrid_2d::StaticLayer layer;
  for (auto _ : state) {
    layer.incomingMap(map);
    benchmark::ClobberMemory();
  }
  setCells(state, double(n) * n);
}

using Merge = void (kelgrid_2d::KelgridLayer::*)(kelgrid_2d::Kelgrid2D&, int, int, int, int);

// The master cells [0, n) x [0, n) from a layer of the same placement.
template <Merge kMerge>
void merge(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  kelgrid_2d::StaticLayer layer;
  layer.incomingMap(occupancyMap(n));
  BenchGrid master = squareGrid(n, kelgrid_2d::NO_INFORMATION);
  fillPattern(master);
  const int end = static_cast<int>(n);
  for (auto _ : state) {
    (layer.*kMerge)(master, 0, 0, end, end);
    benchmark::ClobberMemory();
  }
  setCells(state, double(n) * n);
}

// The plainest read-modify-write over the same two grids: master = max(master, layer), one
// vectorised loop. Not a target; it shows what the memory system allows a merge.
void maxLoopReference(benchmark::State& state) {
  const auto n = static_cast<unsigned int>(state.range(0));
  BenchGrid layer = squareGrid(n);
  fillPattern(layer);
  BenchGrid master = squareGrid(n, kelgrid_2d::NO_INFORMATION);
  fillPattern(master);
  const std::size_t count = std::size_t(n) * n;
  for (auto _ : state) {
    unsigned char* __restrict out = master.getCharMap();
    const unsigned char* __restrict in = layer.getCharMap();
    for (std::size_t i = 0; i < count; ++i) out[i] = out[i] > in[i] ? out[i] : in[i];
    benchmark::ClobberMemory();
  }
  setCells(state, double(count));
}

KELGRID_BENCHMARK("StaticLayer::incomingMap", incomingMap)->Apply(gridSides);
KELGRID_BENCHMARK("updateWithMax", merge<&kelgrid_2d::KelgridLayer::updateWithMax>)
    ->Apply(gridSides);
KELGRID_BENCHMARK("updateWithOverwrite", merge<&kelgrid_2d::KelgridLayer::updateWithOverwrite>)
    ->Apply(gridSides);
KELGRID_BENCHMARK("updateWithZone", merge<&kelgrid_2d::KelgridLayer::updateWithZone>)
    ->Apply(gridSides);
KELGRID_BENCHMARK("plain max loop", maxLoopReference)->Apply(gridSides);

}  // namespace
}  // namespace kelgrid_bench
