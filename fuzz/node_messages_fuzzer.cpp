// The node's map topics without a ROS graph: bytes decoded as roscpp decodes them
// (ros::serialization) into nav_msgs/OccupancyGrid and map_msgs/OccupancyGridUpdate, handed to
// the node's core (MasterCore) as its topic callbacks hand them, each followed by a cycle.
//
// Input: one byte choosing the set-up (a given master or one sized by the first map; the merge
// of each of the two topic layers), then records: a byte (bit 0: map or update, bit 1: which
// layer), a 16-bit little-endian length and that many bytes of the serialised message. A record
// that does not decode is dropped, as roscpp drops it.
//
// Checked: no crash or sanitizer report; a refused message is one short line and changes no
// layer and no master cell; after every cycle the master is what the merge rules give from the
// layers' grids, cell by cell from the default value.
#include <kelgrid_2d/cost_values.h>
#include <kelgrid_2d/static_layer.h>
#include <map_msgs/OccupancyGridUpdate.h>
#include <nav_msgs/OccupancyGrid.h>
#include <ros/serialization.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bad_parameter.h"
#include "fuzz_check.h"
#include "master_core.h"
#include "node_config.h"

namespace {

using kelgrid_2d::Kelgrid2D;
using kelgrid_2d::MergeRule;
using kelgrid_2d::NO_INFORMATION;

// An allocator refusing any block longer than the record: roscpp sizes a vector from its length
// field before it reads the elements, so a fuzzed length of 4e9 would otherwise be a 4 GB
// allocation, a fault of the decoder and not of the node. A decode through it that succeeds has
// every length bounded by the record; the real message is then decoded from the same bytes.
size_t g_record_size = 0;
template <class T>
struct RecordBound {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = RecordBound<U>;
  };
  RecordBound() = default;
  template <class U>
  RecordBound(const RecordBound<U>&) {}
  T* allocate(size_t n) {
    if (n > g_record_size + 16) throw std::bad_alloc();
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
  bool operator==(const RecordBound&) const { return true; }
  bool operator!=(const RecordBound&) const { return false; }
};

template <class Bounded, class Message>
bool decode(const uint8_t* data, size_t size, Message& message) {
  g_record_size = size;
  try {
    Bounded probe;
    ros::serialization::IStream probe_stream(const_cast<uint8_t*>(data), size);
    ros::serialization::deserialize(probe_stream, probe);
    ros::serialization::IStream stream(const_cast<uint8_t*>(data), size);
    ros::serialization::deserialize(stream, message);
    return true;
  } catch (const ros::serialization::StreamOverrunException&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// The merge rules as stated: NO_INFORMATION in the layer never writes; by maximum an unknown
// master takes any known cost, else the larger wins; by overwrite the layer wins; as a zone the
// layer wins unless the master holds 253, 254 or 255; as marks a lethal cell wins and any other
// fills only an unknown master cell; off writes nothing.
unsigned char merged(MergeRule rule, unsigned char master, unsigned char layer) {
  if (layer == NO_INFORMATION) return master;
  switch (rule) {
    case MergeRule::kMax:
      return master == NO_INFORMATION || layer > master ? layer : master;
    case MergeRule::kOverwrite:
      return layer;
    case MergeRule::kZone:
      return master >= 253 ? master : layer;
    case MergeRule::kMarks:
      return layer == kelgrid_2d::LETHAL_OBSTACLE || master == NO_INFORMATION ? layer : master;
    case MergeRule::kOff:
      return master;
  }
  return master;
}

// Every layer's state that a message may change.
struct LayerState {
  unsigned int size_x, size_y;
  double origin_x, origin_y, resolution;
  std::vector<unsigned char> costs;
  bool operator==(const LayerState& o) const {
    return size_x == o.size_x && size_y == o.size_y && origin_x == o.origin_x &&
           origin_y == o.origin_y && resolution == o.resolution && costs == o.costs;
  }
};
LayerState stateOf(const Kelgrid2D& grid) {
  const unsigned char* c = grid.getCharMap();
  const size_t n = size_t{grid.getSizeInCellsX()} * grid.getSizeInCellsY();
  return {grid.getSizeInCellsX(), grid.getSizeInCellsY(), grid.getOriginX(),
          grid.getOriginY(),      grid.getResolution(),   std::vector<unsigned char>(c, c + n)};
}
std::vector<unsigned char> cellsOf(const Kelgrid2D& grid) { return stateOf(grid).costs; }

// The master from scratch: the default value, then each layer's cells at its offset from the
// master, rounded to whole cells (the core only takes maps a whole number of cells away).
void checkComposition(kelgrid_node::MasterCore& core) {
  const Kelgrid2D& master = core.master();
  const double res = master.getResolution();
  std::vector<unsigned char> want(size_t{master.getSizeInCellsX()} * master.getSizeInCellsY(),
                                  master.getDefaultValue());
  for (const kelgrid_node::NodeLayer& layer : core.layers()) {
    const kelgrid_2d::StaticLayer& grid = *layer.made.map_layer;
    const double dx = std::round((grid.getOriginX() - master.getOriginX()) / res);
    const double dy = std::round((grid.getOriginY() - master.getOriginY()) / res);
    for (unsigned int ly = 0; ly < grid.getSizeInCellsY(); ++ly)
      for (unsigned int lx = 0; lx < grid.getSizeInCellsX(); ++lx) {
        const double x = dx + lx, y = dy + ly;
        if (x < 0 || y < 0 || x >= master.getSizeInCellsX() || y >= master.getSizeInCellsY())
          continue;
        unsigned char& cell =
            want[static_cast<size_t>(y) * master.getSizeInCellsX() + static_cast<size_t>(x)];
        cell = merged(grid.getMergeRule(), cell, grid.getCost(lx, ly));
      }
  }
  FUZZ_CHECK(cellsOf(master) == want);
}

const char* const kRules[] = {"max", "overwrite", "zone", "marks"};

std::string setUp(uint8_t choice) {
  std::string text;
  // A given master of 24 x 16 cells of 0.25 m, or none until the first map on "floor".
  if (choice & 1) text += "width: 6.0\nheight: 4.0\nresolution: 0.25\norigin: [-1.0, -2.0]\n";
  text += "layers:\n";
  text += std::string("  - {name: floor, plugin: static, topic: floor, merge: ") +
          kRules[(choice >> 1) & 3] + "}\n";
  text += std::string("  - {name: marks, plugin: static, topic: marks, merge: ") +
          kRules[(choice >> 3) & 3] + "}\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const kelgrid_node::NodeConfig config =
      kelgrid_node::readConfig(YAML::Load(setUp(data[0])), "/kelgrid");
  kelgrid_node::MasterCore core(config);
  FUZZ_CHECK(core.layers().size() == 2);
  size_t at = 1;
  while (at + 3 <= size) {
    const uint8_t kind = data[at];
    size_t length = data[at + 1] | size_t{data[at + 2]} << 8;
    at += 3;
    if (length > size - at) length = size - at;
    const uint8_t* record = data + at;
    at += length;

    const size_t index = (kind >> 1) & 1;
    std::vector<LayerState> before;
    for (const kelgrid_node::NodeLayer& layer : core.layers())
      before.push_back(stateOf(*layer.made.map_layer));
    const bool had_geometry = core.hasGeometry();
    const std::vector<unsigned char> master_before = cellsOf(core.master());
    const bool composed = core.upToDate();

    std::string problem;
    if (kind & 1) {
      map_msgs::OccupancyGridUpdate update;
      if (!decode<map_msgs::OccupancyGridUpdate_<RecordBound<void>>>(record, length, update))
        continue;
      problem = core.incomingUpdate(index, update);
    } else {
      nav_msgs::OccupancyGrid map;
      if (!decode<nav_msgs::OccupancyGrid_<RecordBound<void>>>(record, length, map)) continue;
      std::vector<std::string> deferred;
      problem = core.incomingMap(index, map, &deferred);
      for (const std::string& line : deferred) FUZZ_CHECK(line.find('\n') == std::string::npos);
    }
    if (!problem.empty()) {
      FUZZ_CHECK(problem.find('\n') == std::string::npos && problem.size() < 400);
      FUZZ_CHECK(core.hasGeometry() == had_geometry);
      for (size_t i = 0; i < before.size(); ++i)
        FUZZ_CHECK(stateOf(*core.layers()[i].made.map_layer) == before[i]);
      FUZZ_CHECK(cellsOf(core.master()) == master_before);
      FUZZ_CHECK(core.upToDate() == composed);
    }
    core.cycle(kelgrid_node::Pose{});
    if (core.hasGeometry()) {
      FUZZ_CHECK(core.upToDate());
      checkComposition(core);
      if (!problem.empty() && composed) FUZZ_CHECK(cellsOf(core.master()) == master_before);
    }
  }
  return 0;
}
