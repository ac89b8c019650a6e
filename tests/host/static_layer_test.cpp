// The static-map layer: maps and updates into its grid, its default reading, bounds and merge.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "composition_oracle.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"
#include "layer_test_util.h"

namespace kelgrid_2d {
namespace {

using test::cells;
using test::makeMap;
using test::makeUpdate;
using Cells = std::vector<unsigned char>;

constexpr unsigned char N = NO_INFORMATION, L = LETHAL_OBSTACLE, F = FREE_SPACE;

// Records which values the hook saw and turns each value into itself plus one.
class CountingLayer : public StaticLayer {
 public:
  int calls = 0;

 protected:
  unsigned char interpretValue(unsigned char value) override {
    ++calls;
    return static_cast<unsigned char>(value + 1);
  }
};

TEST(StaticLayerTest, DefaultsBeforeAnyMap) {
  StaticLayer layer;
  EXPECT_EQ(layer.getRegionThreshold(), 100);
  EXPECT_TRUE(layer.isMergeEnabled());
  EXPECT_TRUE(layer.isMergeByMax());
  EXPECT_EQ(layer.getSizeInCellsX(), 0u);
  EXPECT_EQ(layer.getCharMap(), nullptr);
}

TEST(StaticLayerTest, IncomingMapTakesGeometryAndReadsBytesAsUnsigned) {
  StaticLayer layer;  // no setup needed
  layer.setRegionThreshold(65);
  layer.incomingMap(makeMap(3, 2, {0, 64, 65, 100, 254, 255}, 0.05, -1.5, 2.25));
  EXPECT_EQ(layer.getSizeInCellsX(), 3u);
  EXPECT_EQ(layer.getSizeInCellsY(), 2u);
  EXPECT_FLOAT_EQ(layer.getResolution(), 0.05);
  EXPECT_EQ(layer.getOriginX(), -1.5);
  EXPECT_EQ(layer.getOriginY(), 2.25);
  // 254 and 255 arrive as -2 and -1 in the record's signed bytes.
  EXPECT_EQ(cells(layer), (Cells{F, F, L, L, L, N}));
  EXPECT_EQ(layer.getCost(2, 0), LETHAL_OBSTACLE);  // cell (x, y) is byte y * width + x
  EXPECT_EQ(layer.getCost(0, 1), LETHAL_OBSTACLE);
}

TEST(StaticLayerTest, ThresholdOfTheMomentAppliesToEachMap) {
  StaticLayer layer;
  const auto map = makeMap(3, 1, {10, 50, 90});
  layer.setRegionThreshold(50);
  layer.incomingMap(map);
  EXPECT_EQ(cells(layer), (Cells{F, L, L}));
  layer.setRegionThreshold(91);
  EXPECT_EQ(cells(layer), (Cells{F, L, L}));  // the grid keeps what it was given
  layer.incomingMap(map);
  EXPECT_EQ(cells(layer), (Cells{F, F, F}));
  layer.setRegionThreshold(0);
  layer.incomingMap(map);
  EXPECT_EQ(cells(layer), (Cells{L, L, L}));
}

TEST(StaticLayerTest, HookRunsOncePerByteValueNotPerCell) {
  CountingLayer layer;
  std::vector<unsigned char> bytes(64 * 64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  layer.incomingMap(makeMap(64, 64, bytes));
  EXPECT_EQ(layer.calls, 256);
  for (size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(layer.getCharMap()[i], static_cast<unsigned char>(bytes[i] + 1)) << i;
}

TEST(StaticLayerTest, WrongMapLengthThrowsAndKeepsTheGrid) {
  StaticLayer layer;
  layer.incomingMap(makeMap(2, 2, {0, 100, 255, 0}, 0.5, 1.0, 1.0));
  const Cells before = cells(layer);
  for (const auto& bad : {makeMap(3, 2, {0, 0, 0, 0, 0}), makeMap(2, 2, {0, 0, 0, 0, 0}),
                          makeMap(0, 5, {1}), makeMap(65536, 65536, {})}) {
    EXPECT_THROW(layer.incomingMap(bad), std::invalid_argument);
    EXPECT_EQ(layer.getSizeInCellsX(), 2u);
    EXPECT_EQ(layer.getSizeInCellsY(), 2u);
    EXPECT_EQ(layer.getResolution(), 0.5);
    EXPECT_EQ(layer.getOriginX(), 1.0);
    EXPECT_EQ(cells(layer), before);
  }
  try {
    layer.incomingMap(makeMap(3, 2, {1, 2}));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "map of 3 x 2 cells holds 2 values, not 6");
  }
}

// An empty map would wipe the layer (and every later update would fall outside it): refused as a
// first map and as any later one, the layer keeping what it has, in a stack too.
TEST(StaticLayerTest, EmptyMapIsRefusedWheneverItComes) {
  for (const auto& empty :
       {makeMap(0, 0, {}, 1.0, 3.0, 4.0), makeMap(0, 7, {}), makeMap(7, 0, {})}) {
    StaticLayer fresh;
    EXPECT_THROW(fresh.incomingMap(empty), std::invalid_argument);
    EXPECT_EQ(fresh.getCharMap(), nullptr);

    auto layer = std::make_shared<StaticLayer>();
    LayerStack stack;
    stack.add(layer, "floor");
    layer->incomingMap(makeMap(2, 2, {100, 0, 0, 100}));
    stack.resize(2, 2, 1.0, 0.0, 0.0);
    stack.update(0, 0, 0);
    const Cells master = cells(stack.master());
    try {
      layer->incomingMap(empty);
      ADD_FAILURE() << "an empty map was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("empty map"), std::string::npos) << e.what();
    }
    EXPECT_EQ(layer->getSizeInCellsX(), 2u);
    layer->incomingUpdate(makeUpdate(1, 1, 1, 1, {0}));  // still a map to update
    stack.update(0, 0, 0);
    EXPECT_EQ(master, (Cells{L, F, F, L}));
    EXPECT_EQ(cells(stack.master()), (Cells{L, F, F, F}));
  }
}

class IncomingUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer_.incomingMap(makeMap(4, 3, std::vector<unsigned char>(12, 0)));  // all free
  }
  StaticLayer layer_;
};

TEST_F(IncomingUpdateTest, ReinterpretsTheWindowOnly) {
  layer_.incomingUpdate(makeUpdate(1, 1, 3, 2, {100, 255, 0, 255, 100, 100}));
  EXPECT_EQ(cells(layer_), (Cells{F, F, F, F, F, L, N, F, F, N, L, L}));
  layer_.incomingUpdate(makeUpdate(0, 0, 4, 3, std::vector<unsigned char>(12, 100)));
  EXPECT_EQ(cells(layer_), Cells(12, L));
  layer_.incomingUpdate(makeUpdate(4, 3, 0, 0, {}));  // empty window at the far corner
  EXPECT_EQ(cells(layer_), Cells(12, L));
}

TEST_F(IncomingUpdateTest, BadWindowOrLengthThrowsAndChangesNothing) {
  const struct {
    int x, y;
    unsigned int width, height;
    size_t bytes;
  } bad[] = {
      {-1, 0, 2, 2, 4},          // left of the grid
      {0, -1, 2, 2, 4},          // below it
      {3, 0, 2, 1, 2},           // past the right edge
      {0, 2, 1, 2, 2},           // past the top
      {5, 0, 0, 0, 0},           // an empty window outside
      {0, 0, 2, 2, 3},           // too few bytes
      {0, 0, 2, 2, 5},           // too many
      {1, 1, 4294967295u, 1, 0}  // a width that wraps in 32 bits
  };
  for (const auto& b : bad) {
    EXPECT_THROW(layer_.incomingUpdate(makeUpdate(b.x, b.y, b.width, b.height,
                                                  std::vector<unsigned char>(b.bytes, 100))),
                 std::invalid_argument)
        << b.x << "," << b.y << " " << b.width << "x" << b.height;
    EXPECT_EQ(cells(layer_), Cells(12, F));
  }
  StaticLayer no_map;
  EXPECT_THROW(no_map.incomingUpdate(makeUpdate(0, 0, 1, 1, {0})), std::invalid_argument);
}

// The bounds name cells by their centres, so the cells holding the corners are exactly the ones
// that changed, and each change is reported once.
TEST(StaticLayerTest, UpdateBoundsReportsWhatChangedOnce) {
  StaticLayer layer;
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  auto bounds = [&] {
    min_x = min_y = 1e9;
    max_x = max_y = -1e9;
    layer.updateBounds(0, 0, 0, &min_x, &min_y, &max_x, &max_y);
    return std::vector<double>{min_x, min_y, max_x, max_y};
  };
  const std::vector<double> nothing{1e9, 1e9, -1e9, -1e9};
  EXPECT_EQ(bounds(), nothing);  // no map

  layer.incomingMap(makeMap(4, 2, Cells(8, 0), 0.5, -1.0, 3.0));
  EXPECT_EQ(bounds(), (std::vector<double>{-0.75, 3.25, 0.75, 3.75}));
  EXPECT_EQ(bounds(), nothing);  // reported already
  layer.incomingUpdate(makeUpdate(1, 1, 2, 1, {100, 100}));
  EXPECT_EQ(bounds(), (std::vector<double>{-0.25, 3.75, 0.25, 3.75}));
  // A new map: the old map's cells and the new one's.
  layer.incomingMap(makeMap(1, 1, Cells(1, 0), 0.5, 2.0, 0.0));
  EXPECT_EQ(bounds(), (std::vector<double>{-0.75, 0.25, 2.25, 3.75}));
  layer.setMergeEnabled(false);
  EXPECT_EQ(bounds(), (std::vector<double>{2.25, 0.25, 2.25, 0.25}));
  layer.setMergeEnabled(false);  // no change
  EXPECT_EQ(bounds(), nothing);
}

TEST(StaticLayerTest, UpdateCostsFollowsTheMergeSettings) {
  StaticLayer layer;
  layer.incomingMap(makeMap(3, 1, {0, 100, 255}));  // F, L, N
  auto run = [&layer](unsigned char start) {
    Kelgrid2D master(3, 1, 1.0, 0.0, 0.0, start);
    master.setCost(1, 0, INSCRIBED_INFLATED_OBSTACLE);
    layer.updateCosts(master, 0, 0, 3, 1);
    return cells(master);
  };
  EXPECT_EQ(run(UNPREFERRED_SPACE), (Cells{UNPREFERRED_SPACE, L, UNPREFERRED_SPACE}));  // by max
  layer.setMergeByMax(false);
  EXPECT_EQ(run(UNPREFERRED_SPACE), (Cells{F, L, UNPREFERRED_SPACE}));  // overwrite
  layer.setMergeEnabled(false);
  EXPECT_EQ(run(UNPREFERRED_SPACE),
            (Cells{UNPREFERRED_SPACE, INSCRIBED_INFLATED_OBSTACLE, UNPREFERRED_SPACE}));
}

// Every rule of the vocabulary by its name: setMergeRule, the accessors kept beside it and the
// one dispatch agree with the merge cell rules (composition_oracle.h) over every pair of costs
// that matters, and a name outside the table is none.
TEST(StaticLayerTest, EveryMergeRuleByNameMergesByItsCellRule) {
  const Cells costs = {0, 20, 60, 100, 252, 253, 254, 255};
  const unsigned int n = static_cast<unsigned int>(costs.size() * costs.size());
  // One cell per (layer, master) pair, the layer's cost written straight into its grid.
  StaticLayer layer;
  layer.incomingMap(makeMap(n, 1, Cells(n, 0)));
  for (unsigned int i = 0; i < n; ++i) layer.setCost(i, 0, costs[i / costs.size()]);
  for (size_t r = 0; r < kMergeRuleCount; ++r) {
    const auto rule = static_cast<MergeRule>(r);
    const std::string name = mergeRuleName(rule);
    ASSERT_EQ(mergeRuleOfName(name), rule) << name;
    layer.setMergeRule(rule);
    EXPECT_EQ(layer.getMergeRule(), rule) << name;
    EXPECT_EQ(layer.isMergeEnabled(), rule != MergeRule::kOff) << name;
    EXPECT_EQ(layer.isMergeByMax(), rule == MergeRule::kMax) << name;
    Kelgrid2D master(n, 1, 1.0, 0.0, 0.0, 0);
    for (unsigned int i = 0; i < n; ++i) master.setCost(i, 0, costs[i % costs.size()]);
    layer.updateCosts(master, 0, 0, static_cast<int>(n), 1);
    for (unsigned int i = 0; i < n; ++i) {
      const unsigned char l = costs[i / costs.size()], m = costs[i % costs.size()];
      EXPECT_EQ(master.getCost(i, 0), test::mergeCell(rule, m, l))
          << name << ": layer " << int(l) << " over master " << int(m);
    }
  }
  EXPECT_EQ(mergeRuleOfName("min"), std::nullopt);
  EXPECT_EQ(mergeRuleOfName("Max"), std::nullopt);
  EXPECT_EQ(mergeRuleChoices(), "max, overwrite, zone, marks or off");
  // Off is not a mode: it is merging disabled, and the mode kept meanwhile comes back.
  layer.setMergeRule(MergeRule::kZone);
  EXPECT_THROW(layer.setMergeMode(MergeRule::kOff), std::invalid_argument);
  layer.setMergeEnabled(false);
  EXPECT_EQ(layer.getMergeRule(), MergeRule::kOff);
  layer.setMergeEnabled(true);
  EXPECT_EQ(layer.getMergeRule(), MergeRule::kZone);
}

}  // namespace
}  // namespace kelgrid_2d

namespace kelgrid_2d {
namespace {

// A hook that changes its cost at the given map values: few steps take the vectorised
// translation, many the table lookup.
class SteppedLayer : public StaticLayer {
 public:
  explicit SteppedLayer(std::vector<unsigned int> steps) : steps_(std::move(steps)) {}
  unsigned char expected(unsigned char value) const {
    unsigned char cost = 17;
    for (size_t k = 0; k < steps_.size(); ++k) {
      if (value >= steps_[k]) cost = static_cast<unsigned char>(40 + 29 * k);
    }
    return cost;
  }

 protected:
  unsigned char interpretValue(unsigned char value) override { return expected(value); }

 private:
  std::vector<unsigned int> steps_;
};

// Every byte value at every offset, on a small map and on one large enough (9 MB) to be written
// past the caches; maps and window updates alike.
TEST(StaticLayerTranslationTest, EveryByteGetsItsHooksCost) {
  const std::vector<std::vector<unsigned int>> tables = {{},
                                                         {255},
                                                         {1},
                                                         {100, 255},
                                                         {3, 50, 51, 200},
                                                         {10, 20, 30, 40, 50, 60},
                                                         {10, 20, 30, 40, 50, 60, 70},
                                                         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  const unsigned int sides[][2] = {{37, 5}, {3001, 3000}};
  for (const auto& steps : tables) {
    for (const auto& side : sides) {
      SteppedLayer layer(steps);
      const size_t count = size_t{side[0]} * side[1];
      std::vector<unsigned char> bytes(count);
      for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
      layer.incomingMap(makeMap(side[0], side[1], bytes));
      const unsigned char* got = layer.getCharMap();
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(got[i], layer.expected(bytes[i]))
            << steps.size() << " steps, " << side[0] << " wide, byte " << i;
      }
      // A window one cell in, so its rows start off every alignment.
      const unsigned int w = side[0] - 2, h = side[1] - 2;
      std::vector<unsigned char> window(size_t{w} * h);
      for (size_t i = 0; i < window.size(); ++i) window[i] = static_cast<unsigned char>(255 - i);
      layer.incomingUpdate(makeUpdate(1, 1, w, h, window));
      for (unsigned int r = 0; r < h; ++r)
        for (unsigned int c = 0; c < w; ++c)
          ASSERT_EQ(layer.getCost(c + 1, r + 1), layer.expected(window[size_t{r} * w + c]));
    }
  }
}

}  // namespace
}  // namespace kelgrid_2d
