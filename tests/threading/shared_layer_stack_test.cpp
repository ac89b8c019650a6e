// Several threads share one layered master: a LayerStack with the host's static layer and the
// critical layer from its plug-in. Every whole operation (new maps and map updates, merge
// settings, stack cycles, zones, footprints, origin shifts, resizes, saves, reads) runs under the
// master's mutex and is logged under it; replaying the log on one thread must give the same
// master and layer grids byte for byte, and every read and save must recur. After a last cycle
// the master equals a composition from scratch of what the threads left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "../host/composition_oracle.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/static_layer.h"
#include "op_log.h"

namespace kg = kelgrid_2d;
using kg::Kelgrid2D;
using kg::LayerStack;
using kg::StaticLayer;
using kg::test::Fingerprint;
using kg::test::gridFingerprint;

namespace {

// Exact in float, so the layers' maps stay cell-aligned with the master.
constexpr double kResolution = 0.25;
constexpr double kOriginX = -2.0, kOriginY = -1.0;

enum class Kind {
  kMap,
  kUpdate,
  kSettings,
  kCycle,
  kZone,
  kFootprint,
  kShift,
  kResize,
  kSave,
  kRead
};

struct StackOp {
  Kind kind;
  int layer;
  nav_msgs::OccupancyGrid map;
  map_msgs::OccupancyGridUpdate update;
  std::vector<geometry_msgs::Point> polygon;
  unsigned int x0, y0, x1, y1;
  double wx, wy;
  unsigned char value;
  bool flag_a;
  std::uint64_t seen;
};

struct Stack {
  LayerStack stack;
  std::vector<std::shared_ptr<StaticLayer>> layers;
};

// The same two layers for the shared stack and for the replay.
std::unique_ptr<Stack> makeStack() {
  auto s = std::make_unique<Stack>();
  s->layers.push_back(std::make_shared<StaticLayer>());
  s->layers.push_back(
      std::dynamic_pointer_cast<StaticLayer>(kg::PluginLoader().createLayer("ostrel")));
  for (const auto& layer : s->layers) s->stack.add(layer);
  s->stack.resize(40, 30, kResolution, kOriginX, kOriginY);
  return s;
}

std::vector<int8_t> randomBytes(std::mt19937& rng, size_t n) {
  std::vector<int8_t> bytes(n);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int8_t& b : bytes) b = static_cast<int8_t>(byte(rng));
  return bytes;
}

// Draws an operation against the stack's current state; the caller holds the master's lock.
StackOp draw(Kind kind, std::mt19937& rng, Stack& s) {
  auto uniform = [&](unsigned int lo, unsigned int hi) {
    return std::uniform_int_distribution<unsigned int>(lo, hi)(rng);
  };
  Kelgrid2D& master = s.stack.master();
  StackOp op{};
  op.kind = kind;
  op.layer = static_cast<int>(uniform(0, static_cast<unsigned int>(s.layers.size()) - 1));
  const unsigned int sx = master.getSizeInCellsX(), sy = master.getSizeInCellsY();
  switch (kind) {
    case Kind::kMap:  // a map over (part of) the master's area, on its cell boundaries
      op.map.info.width = uniform(1, sx);
      op.map.info.height = uniform(1, sy);
      op.map.info.resolution = static_cast<float>(kResolution);
      op.map.info.origin.position.x = master.getOriginX() + uniform(0, sx - 1) * kResolution;
      op.map.info.origin.position.y = master.getOriginY() + uniform(0, sy - 1) * kResolution;
      op.map.data = randomBytes(rng, size_t{op.map.info.width} * op.map.info.height);
      op.value = static_cast<unsigned char>(uniform(0, 255));  // threshold
      break;
    case Kind::kUpdate: {
      const Kelgrid2D& grid = *s.layers[static_cast<size_t>(op.layer)];
      if (grid.getSizeInCellsX() == 0 || grid.getSizeInCellsY() == 0) {
        op.kind = Kind::kRead;  // no map yet: nothing to update
        break;
      }
      op.update.x = static_cast<int>(uniform(0, grid.getSizeInCellsX() - 1));
      op.update.y = static_cast<int>(uniform(0, grid.getSizeInCellsY() - 1));
      op.update.width = uniform(1, grid.getSizeInCellsX() - static_cast<unsigned int>(op.update.x));
      op.update.height =
          uniform(1, grid.getSizeInCellsY() - static_cast<unsigned int>(op.update.y));
      op.update.data = randomBytes(rng, size_t{op.update.width} * op.update.height);
      break;
    }
    case Kind::kSettings:
      op.flag_a = uniform(0, 4) != 0;                        // merge enabled
      op.value = static_cast<unsigned char>(uniform(0, 2));  // merge mode
      break;
    case Kind::kCycle:
      op.wx = std::uniform_real_distribution<double>(-3.0, 8.0)(rng);
      op.wy = std::uniform_real_distribution<double>(-3.0, 8.0)(rng);
      break;
    case Kind::kZone: {  // on sixteenths of a metre, partly beyond the master or not
      const double cx = master.getOriginX() + uniform(0, sx) * kResolution;
      const double cy = master.getOriginY() + uniform(0, sy) * kResolution;
      op.polygon.resize(uniform(3, 5));
      for (geometry_msgs::Point& p : op.polygon) {
        p.x = cx + (static_cast<int>(uniform(0, 48)) - 24) / 16.0;
        p.y = cy + (static_cast<int>(uniform(0, 48)) - 24) / 16.0;
      }
      op.value = static_cast<unsigned char>(uniform(0, 255));
      op.x0 = uniform(0, 3);           // the zone's name
      op.flag_a = uniform(0, 4) == 0;  // remove it instead
      break;
    }
    case Kind::kFootprint:
      op.polygon.resize(uniform(0, 4));
      for (geometry_msgs::Point& p : op.polygon) {
        p.x = std::uniform_real_distribution<double>(-0.8, 0.8)(rng);
        p.y = std::uniform_real_distribution<double>(-0.8, 0.8)(rng);
      }
      op.value = static_cast<unsigned char>(uniform(0, 255));
      break;
    case Kind::kShift:  // whole cells and a fraction, so the master stays aligned
      op.wx = master.getOriginX() + (static_cast<int>(uniform(0, 8)) - 4 + 0.4) * kResolution;
      op.wy = master.getOriginY() + (static_cast<int>(uniform(0, 8)) - 4 - 0.4) * kResolution;
      break;
    case Kind::kResize:
      op.x0 = uniform(20, 50);
      op.y0 = uniform(20, 50);
      op.wx = kOriginX + (static_cast<int>(uniform(0, 8)) - 4) * kResolution;
      op.wy = kOriginY + (static_cast<int>(uniform(0, 8)) - 4) * kResolution;
      break;
    case Kind::kSave:
    case Kind::kRead:
      break;
  }
  return op;
}

std::uint64_t apply(const StackOp& op, Stack& s, const std::string& save_path) {
  Kelgrid2D& master = s.stack.master();
  StaticLayer& layer = *s.layers[static_cast<size_t>(op.layer)];
  switch (op.kind) {
    case Kind::kMap:
      layer.setRegionThreshold(op.value);
      layer.incomingMap(op.map);
      return 0;
    case Kind::kUpdate:
      layer.incomingUpdate(op.update);
      return 0;
    case Kind::kSettings:
      layer.setMergeEnabled(op.flag_a);
      layer.setMergeMode(static_cast<StaticLayer::MergeMode>(op.value));
      return 0;
    case Kind::kCycle: {
      s.stack.update(op.wx, op.wy, 0.0);
      int x0, y0, x1, y1;
      s.stack.getUpdatedBounds(x0, y0, x1, y1);
      Fingerprint f;
      for (int v : {x0, y0, x1, y1, static_cast<int>(s.stack.isFootprintRefused())}) f.add(v);
      return f.value();
    }
    case Kind::kZone: {
      const std::string name(1, static_cast<char>('a' + op.x0));
      if (op.flag_a) return s.stack.removeZone(name);
      s.stack.setZone(name, op.polygon, op.value);
      return 0;
    }
    case Kind::kFootprint:
      s.stack.setFootprint(op.polygon, op.value);
      return 0;
    case Kind::kShift:
      s.stack.updateOrigin(op.wx, op.wy);
      return 0;
    case Kind::kResize:
      s.stack.resize(op.x0, op.y0, kResolution, op.wx, op.wy);
      return 0;
    case Kind::kSave:
      return master.saveMap(save_path) ? kg::test::fileFingerprint(save_path) : 0;
    case Kind::kRead: {
      Fingerprint f;
      f.add(gridFingerprint(master));
      for (const auto& l : s.layers) f.add(gridFingerprint(*l));
      return f.value();
    }
  }
  return 0;
}

Kind drawWriteKind(std::mt19937& rng) {
  const unsigned int r = std::uniform_int_distribution<unsigned int>(0, 99)(rng);
  if (r < 10) return Kind::kMap;
  if (r < 25) return Kind::kUpdate;
  if (r < 32) return Kind::kSettings;
  if (r < 55) return Kind::kCycle;
  if (r < 67) return Kind::kZone;
  if (r < 75) return Kind::kFootprint;
  if (r < 83) return Kind::kShift;
  if (r < 86) return Kind::kResize;
  if (r < 92) return Kind::kSave;
  return Kind::kRead;
}

}  // namespace

TEST(SharedLayerStack, ConcurrentSerialisedOperationsReplayExactly) {
  constexpr int kWriters = 3, kReaders = 2, kOpsPerThread = 250;
  const std::unique_ptr<Stack> shared = makeStack();
  boost::recursive_mutex& mutex = *shared->stack.master().getMutex();
  const std::string folder = ::testing::TempDir();
  auto savePath = [&](int thread) {
    // The process id keeps runs of other builds sharing the temporary folder apart.
    return folder + "shared_stack_" + std::to_string(::getpid()) + "_" + std::to_string(thread) +
           ".pgm";
  };

  const kg::test::OpLog<StackOp> log = kg::test::runSerialised<StackOp>(
      mutex, kWriters + kReaders, kOpsPerThread, 977u, [&](int t, std::mt19937& rng) {
        StackOp op = draw(t < kWriters ? drawWriteKind(rng) : Kind::kRead, rng, *shared);
        op.seen = apply(op, *shared, savePath(t));
        return op;
      });
  ASSERT_EQ(log.size(), static_cast<size_t>((kWriters + kReaders) * kOpsPerThread));
  RecordProperty("lock_handovers", static_cast<int>(log.handovers()));

  const std::unique_ptr<Stack> replay = makeStack();
  for (size_t i = 0; i < log.size(); ++i) {
    const std::uint64_t seen = apply(log.op(i), *replay, savePath(-1));
    ASSERT_EQ(seen, log.op(i).seen) << "operation " << i << " of thread " << log.thread(i)
                                    << " met a state the replay does not reach";
  }
  const Kelgrid2D& a = replay->stack.master();
  const Kelgrid2D& b = shared->stack.master();
  ASSERT_EQ(gridFingerprint(a), gridFingerprint(b));
  EXPECT_EQ(std::memcmp(a.getCharMap(), b.getCharMap(),
                        size_t{b.getSizeInCellsX()} * b.getSizeInCellsY()),
            0);
  for (size_t l = 0; l < shared->layers.size(); ++l)
    EXPECT_EQ(gridFingerprint(*replay->layers[l]), gridFingerprint(*shared->layers[l])) << l;

  // Whatever the threads left, one more cycle gives the composition from scratch.
  LayerStack& stack = shared->stack;
  stack.update(1.0, 2.0, 0.5);
  std::vector<kg::test::OracleLayer> oracle_layers;
  for (const auto& layer : shared->layers) {
    kg::test::OracleLayer o;
    if (layer->isMergeEnabled()) o = {layer.get(), layer->getMergeMode()};
    oracle_layers.push_back(o);
  }
  const std::vector<unsigned char> expected =
      kg::test::composeFromScratch(stack.master(), oracle_layers, stack.getZones(),
                                   stack.getFootprint(), stack.getFootprintCost(), 1.0, 2.0, 0.5);
  const unsigned char* cells = stack.master().getCharMap();
  EXPECT_EQ(std::vector<unsigned char>(cells, cells + expected.size()), expected);
  for (int t = -1; t < kWriters + kReaders; ++t) std::remove(savePath(t).c_str());
}
