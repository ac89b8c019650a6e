// A layered master among layers that misbehave and hosts that change grids behind its back: a
// layer that throws, one that overwrites the bounds, one layer in two stacks, grids off the
// master's lattice, and the master or a layer resized, assigned or moved through its own grid
// operations. After each the master must be what a fresh composition gives, or the change refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "composition_oracle.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"
#include "layer_test_util.h"

namespace kelgrid_2d {
namespace {

using Mode = StaticLayer::MergeMode;

geometry_msgs::Point pt(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

// A 12 x 10 map of 1 m cells: walls round the edge, free inside.
nav_msgs::OccupancyGrid hall() {
  std::vector<unsigned char> bytes(120, 0);
  for (unsigned int y = 0; y < 10; ++y)
    for (unsigned int x = 0; x < 12; ++x)
      if (x == 0 || y == 0 || x == 11 || y == 9) bytes[y * 12 + x] = 100;
  return test::makeMap(12, 10, bytes);
}

const std::vector<geometry_msgs::Point> kRobot = {pt(-1, -1), pt(1, -1), pt(1, 1), pt(-1, 1)};

// Checks the master against a fresh composition of the given layer grids (merged by maximum),
// the stack's zones and footprint at the pose.
void expectFresh(LayerStack& stack, const std::vector<const Kelgrid2D*>& grids, double x, double y,
                 const std::string& context) {
  std::vector<test::OracleLayer> layers;
  for (const Kelgrid2D* grid : grids) layers.push_back({grid, Mode::kMax});
  const std::vector<unsigned char> expected =
      test::composeFromScratch(stack.master(), layers, stack.getZones(), stack.getFootprint(),
                               stack.getFootprintCost(), x, y, 0.0);
  const std::vector<unsigned char> actual = test::cells(stack.master());
  ASSERT_EQ(actual.size(), expected.size()) << context;
  const unsigned int sx = stack.master().getSizeInCellsX();
  for (size_t i = 0; i < actual.size(); ++i)
    ASSERT_EQ(+actual[i], +expected[i]) << context << ": cell (" << i % sx << ", " << i / sx
                                        << ") differs from a fresh composition";
}

struct PluginOwnException : std::exception {
  const char* what() const noexcept override { return "its own type"; }
};

// Throws from one hook while armed, then behaves.
class FailingLayer : public Layer {
 public:
  std::function<void()> throw_in_bounds, throw_in_costs;
  void updateBounds(double, double, double, double*, double*, double*, double*) override {
    if (throw_in_bounds) std::exchange(throw_in_bounds, nullptr)();
  }
  void updateCosts(Kelgrid2D&, int, int, int, int) override {
    if (throw_in_costs) std::exchange(throw_in_costs, nullptr)();
  }
};

struct FailureCase {
  const char* what;
  bool in_costs;
  std::function<void()> thrower;
  std::string message;  // of the LayerError; empty when the exception passes unchanged
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }

class LayerFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The cycle a layer broke must not be lost: the map changes and the footprint's move it was
// composing (and the window it had already reset) are composed by the next cycle.
TEST_P(LayerFailureTest, TheBrokenCyclesWindowIsComposedNextCycle) {
  const FailureCase& c = GetParam();
  LayerStack stack;
  auto floor = std::make_shared<StaticLayer>();
  auto bad = std::make_shared<FailingLayer>();
  floor->incomingMap(hall());
  stack.add(floor, "floor");
  stack.add(bad, "bad");
  stack.resize(12, 10, 1.0, 0.0, 0.0);
  stack.setFootprint(kRobot, INSCRIBED_INFLATED_OBSTACLE);
  stack.update(3.5, 3.5, 0.0);

  floor->incomingUpdate(test::makeUpdate(6, 2, 3, 3, std::vector<unsigned char>(9, 100)));
  (c.in_costs ? bad->throw_in_costs : bad->throw_in_bounds) = c.thrower;
  if (c.message.empty()) {
    EXPECT_ANY_THROW(stack.update(8.5, 6.5, 0.0));
  } else {
    try {
      stack.update(8.5, 6.5, 0.0);
      ADD_FAILURE() << "nothing thrown";
    } catch (const LayerError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.layer(), "bad");
    }
  }
  stack.update(8.5, 6.5, 0.0);
  expectFresh(stack, {floor.get()}, 8.5, 6.5, c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, LayerFailureTest,
    ::testing::Values(FailureCase{"costs_runtime_error", true,
                                  [] { throw std::runtime_error("boom"); },
                                  "layer 'bad' in updateCosts: boom"},
                      FailureCase{"bounds_runtime_error", false,
                                  [] { throw std::invalid_argument("no"); },
                                  "layer 'bad' in updateBounds: no"},
                      FailureCase{"costs_plugin_type", true, [] { throw PluginOwnException(); },
                                  "layer 'bad' in updateCosts: its own type"},
                      FailureCase{"costs_bad_alloc", true, [] { throw std::bad_alloc(); }, ""},
                      FailureCase{"bounds_not_std", false, [] { throw 7; }, ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.what; });

// Writes its own box over the bounds instead of widening them.
class OverwritingLayer : public Layer {
 public:
  void updateBounds(double, double, double, double* min_x, double* min_y, double* max_x,
                    double* max_y) override {
    *min_x = 1.5;
    *min_y = 1.5;
    *max_x = 2.5;
    *max_y = 2.5;
  }
};

TEST(LayerStackFaultsTest, ALayerOverwritingTheBoundsHidesNoOtherLayersChange) {
  LayerStack stack;
  auto floor = std::make_shared<StaticLayer>();
  floor->incomingMap(hall());
  stack.add(floor, "floor");
  stack.add(std::make_shared<OverwritingLayer>(), "rude");
  stack.resize(12, 10, 1.0, 0.0, 0.0);
  stack.update(0, 0, 0);
  floor->incomingUpdate(test::makeUpdate(5, 4, 5, 5, std::vector<unsigned char>(25, 100)));
  stack.update(0, 0, 0);
  expectFresh(stack, {floor.get()}, 0, 0, "after the update");
}

TEST(LayerStackFaultsTest, ALayerServesOneStack) {
  auto floor = std::make_shared<StaticLayer>();
  LayerStack first;
  first.add(floor, "floor");
  for (LayerStack* stack : {&first, static_cast<LayerStack*>(nullptr)}) {
    LayerStack second;
    LayerStack& target = stack ? *stack : second;
    try {
      target.add(floor, "again");
      ADD_FAILURE() << "added twice";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("layer 'floor' already belongs to"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(target.layers().size(), stack ? 1u : 0u);
    EXPECT_EQ(floor->getLayerStack(), &first);
    EXPECT_EQ(floor->getName(), "floor");
  }
  auto kept = std::make_shared<StaticLayer>();
  {
    LayerStack gone;
    gone.add(kept);
  }
  LayerStack next;
  next.add(kept, "kept");  // free again once its stack is gone
  EXPECT_EQ(kept->getLayerStack(), &next);
}

// A master of 0.05 m cells at (-1, -1) and maps given at other resolutions and origins, through
// each way a grid meets the master: added with its map, sent a map in the stack, or met by a
// resize.
struct LatticeCase {
  const char* what;
  double resolution, origin_x, origin_y;
  std::string problem;  // empty: taken
};

class LatticeTest : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(LatticeTest, AGridOffTheMastersLatticeIsRefusedEachWayItComes) {
  const LatticeCase& c = GetParam();
  const nav_msgs::OccupancyGrid map = test::makeMap(4, 4, std::vector<unsigned char>(16, 100),
                                                    c.resolution, c.origin_x, c.origin_y);
  const auto expect = [&](const std::function<void()>& call, const char* way) {
    if (c.problem.empty()) {
      EXPECT_NO_THROW(call()) << way;
      return;
    }
    try {
      call();
      ADD_FAILURE() << way << ": taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.problem) << way;
    }
  };

  {  // added
    LayerStack stack;
    stack.resize(40, 40, 0.05, -1.0, -1.0);
    auto layer = std::make_shared<StaticLayer>();
    layer->incomingMap(map);
    expect([&] { stack.add(layer, "zones"); }, "add");
    EXPECT_EQ(stack.layers().size(), c.problem.empty() ? 1u : 0u);
  }
  {  // a new map in the stack: the old one is kept
    LayerStack stack;
    stack.resize(40, 40, 0.05, -1.0, -1.0);
    auto layer = std::make_shared<StaticLayer>();
    stack.add(layer, "zones");
    layer->incomingMap(test::makeMap(2, 2, {0, 0, 0, 0}, 0.05, -1.0, -1.0));
    expect([&] { layer->incomingMap(map); }, "incomingMap");
    EXPECT_EQ(layer->getSizeInCellsX(), c.problem.empty() ? 4u : 2u);
    stack.update(0, 0, 0);
    std::vector<test::OracleLayer> oracle = {{layer.get(), Mode::kMax}};
    EXPECT_EQ(test::cells(stack.master()),
              test::composeFromScratch(stack.master(), oracle, {}, {}, 0, 0, 0, 0));
  }
  {  // a resize to the lattice of the case; the master is kept when refused
    LayerStack stack;
    auto layer = std::make_shared<StaticLayer>();
    layer->incomingMap(map);
    stack.add(layer, "zones");
    stack.resize(4, 4, c.resolution, c.origin_x, c.origin_y);
    expect([&] { stack.resize(40, 40, 0.05, -1.0, -1.0); }, "resize");
    EXPECT_EQ(stack.master().getSizeInCellsX(), c.problem.empty() ? 40u : 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, LatticeTest,
    ::testing::Values(
        LatticeCase{"whole_cells_off", 0.05, 0.25, -1.5, ""},
        LatticeCase{"float32_resolution", static_cast<float>(0.05), -1.0, -1.0, ""},
        LatticeCase{"coarser", 0.1, -1.0, -1.0,
                    "layer 'zones': resolution 0.1 differs from the master's 0.05"},
        LatticeCase{"origin_off", 0.05, -0.97, -1.0,
                    "layer 'zones': origin (-0.97, -1) lies 0.03 m (0.6 of a cell) past a whole "
                    "number of cells from the master's origin (-1, -1) at resolution 0.05"}),
    [](const ::testing::TestParamInfo<LatticeCase>& info) { return info.param.what; });

TEST(LayerStackFaultsTest, ALayerMovedOffTheLatticeBehindTheStacksBackStopsEveryCycle) {
  LayerStack stack;
  auto floor = std::make_shared<StaticLayer>();
  floor->incomingMap(hall());
  stack.add(floor, "floor");
  stack.resize(12, 10, 1.0, 0.0, 0.0);
  stack.update(0, 0, 0);
  floor->resizeMap(6, 5, 2.0, 0.0, 0.0);  // a grid operation the layer does not check
  for (int cycle = 0; cycle < 2; ++cycle)
    EXPECT_THROW(stack.update(0, 0, 0), std::invalid_argument) << cycle;
  floor->incomingMap(hall());
  stack.update(0, 0, 0);
  expectFresh(stack, {floor.get()}, 0, 0, "mended");
}

// Grid operations a host (Python's resize_map, assign, copy_window, load_map_file) may call on
// the master or a layer of a stack: the next cycle must compose what the grids now hold, and
// write nothing beyond the master's array (ASan).
struct BehindCase {
  const char* what;
  bool on_master;
  std::function<void(Kelgrid2D& grid, const Kelgrid2D& other)> change;
};

void PrintTo(const BehindCase& c, std::ostream* out) { *out << c.what; }

class BehindTheBackTest : public ::testing::TestWithParam<BehindCase> {};

TEST_P(BehindTheBackTest, TheNextCycleComposesWhatTheGridsHold) {
  const BehindCase& c = GetParam();
  LayerStack stack;
  auto floor = std::make_shared<StaticLayer>();
  floor->incomingMap(hall());
  stack.add(floor, "floor");
  stack.resize(12, 10, 1.0, 0.0, 0.0);
  stack.setZone("dock", {pt(2, 2), pt(4, 2), pt(4, 4)}, CRITICAL_SPACE);
  stack.setFootprint(kRobot, INSCRIBED_INFLATED_OBSTACLE);
  stack.update(3.5, 3.5, 0.0);

  // Another grid on the same lattice: 5 x 4 cells of 77 from (2, 3).
  Kelgrid2D other(5, 4, 1.0, 2.0, 3.0, 77);
  c.change(c.on_master ? stack.master() : static_cast<Kelgrid2D&>(*floor), other);
  stack.update(3.5, 3.5, 0.0);
  expectFresh(stack, {floor.get()}, 3.5, 3.5, c.what);
  int x0, y0, x1, y1;
  stack.getUpdatedBounds(x0, y0, x1, y1);
  EXPECT_LE(x1, static_cast<int>(stack.master().getSizeInCellsX()));
  EXPECT_LE(y1, static_cast<int>(stack.master().getSizeInCellsY()));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BehindTheBackTest,
    ::testing::Values(
        BehindCase{"master_resized_smaller", true,
                   [](Kelgrid2D& g, const Kelgrid2D&) { g.resizeMap(5, 4, 1.0, 1.0, 1.0); }},
        BehindCase{"master_resized_larger", true,
                   [](Kelgrid2D& g, const Kelgrid2D&) { g.resizeMap(20, 16, 1.0, -2.0, -2.0); }},
        BehindCase{"master_assigned", true, [](Kelgrid2D& g, const Kelgrid2D& o) { g = o; }},
        BehindCase{"master_window_copied", true,
                   [](Kelgrid2D& g, const Kelgrid2D& o) {
                     ASSERT_TRUE(g.copyKelgridWindow(o, 3.0, 3.0, 2.0, 2.0));
                   }},
        BehindCase{"master_moved", true,
                   [](Kelgrid2D& g, const Kelgrid2D&) { g.updateOrigin(2.0, -3.0); }},
        BehindCase{"layer_resized_smaller", false,
                   [](Kelgrid2D& g, const Kelgrid2D&) { g.resizeMap(3, 3, 1.0, 5.0, 5.0); }},
        BehindCase{"layer_assigned", false, [](Kelgrid2D& g, const Kelgrid2D& o) { g = o; }},
        BehindCase{"layer_window_copied", false,
                   [](Kelgrid2D& g, const Kelgrid2D& o) {
                     ASSERT_TRUE(g.copyKelgridWindow(o, 3.0, 3.0, 2.0, 2.0));
                   }},
        BehindCase{"layer_moved", false,
                   [](Kelgrid2D& g, const Kelgrid2D&) { g.updateOrigin(3.0, 2.0); }}),
    [](const ::testing::TestParamInfo<BehindCase>& info) { return info.param.what; });

}  // namespace
}  // namespace kelgrid_2d
