// Merging a layer's grid into a master grid, clearing areas of it and matching its size.
#include <gtest/gtest.h>

#include <vector>

#include "kelgrid_2d/kelgrid_layer.h"
#include "kelgrid_2d/layer_stack.h"
#include "layer_test_util.h"

namespace kelgrid_2d {
namespace {

using test::cells;
using Cells = std::vector<unsigned char>;

// A grid of width x height cells filled row by row from `values`.
template <class Grid>
void fill(Grid& grid, const Cells& values) {
  ASSERT_EQ(values.size(), grid.getSizeInCellsX() * grid.getSizeInCellsY());
  for (size_t i = 0; i < values.size(); ++i) grid.getCharMap()[i] = values[i];
}

struct MergeCase {
  unsigned char master, layer, by_max, by_overwrite;
};

// Every rule of both merges, one cell each.
const MergeCase kMergeCases[] = {
    {FREE_SPACE, NO_INFORMATION, FREE_SPACE, FREE_SPACE},  // layer knows nothing: master stays
    {NO_INFORMATION, NO_INFORMATION, NO_INFORMATION, NO_INFORMATION},
    {NO_INFORMATION, CRITICAL_SPACE, CRITICAL_SPACE, CRITICAL_SPACE},  // unknown master yields
    {FREE_SPACE, CRITICAL_SPACE, FREE_SPACE, CRITICAL_SPACE},          // lower cost
    {CRITICAL_SPACE, FREE_SPACE, FREE_SPACE, FREE_SPACE},              // higher cost
    {FREE_SPACE, FREE_SPACE, FREE_SPACE, FREE_SPACE},
    {LETHAL_OBSTACLE, UNPREFERRED_SPACE, LETHAL_OBSTACLE, UNPREFERRED_SPACE},
    {UNPREFERRED_SPACE, LETHAL_OBSTACLE, LETHAL_OBSTACLE, LETHAL_OBSTACLE},
};

class MergeTest : public ::testing::Test {
 protected:
  static constexpr unsigned int kCases = sizeof(kMergeCases) / sizeof(kMergeCases[0]);

  // One row of cases, on two rows so that the row stride matters.
  void SetUp() override {
    master_.resizeMap(kCases, 2, 1.0, 0.0, 0.0);
    layer_.resizeMap(kCases, 2, 1.0, 0.0, 0.0);
    for (unsigned int r = 0; r < 2; ++r) {
      for (unsigned int c = 0; c < kCases; ++c) {
        master_.setCost(c, r, kMergeCases[c].master);
        layer_.setCost(c, r, kMergeCases[c].layer);
      }
    }
  }

  Kelgrid2D master_;
  KelgridLayer layer_;
};

TEST_F(MergeTest, ByMaxKeepsTheLargerKnownCost) {
  layer_.updateWithMax(master_, 0, 0, kCases, 2);
  for (unsigned int r = 0; r < 2; ++r)
    for (unsigned int c = 0; c < kCases; ++c)
      EXPECT_EQ(master_.getCost(c, r), kMergeCases[c].by_max) << "case " << c;
}

TEST_F(MergeTest, ByOverwriteTakesEveryKnownCost) {
  layer_.updateWithOverwrite(master_, 0, 0, kCases, 2);
  for (unsigned int r = 0; r < 2; ++r)
    for (unsigned int c = 0; c < kCases; ++c)
      EXPECT_EQ(master_.getCost(c, r), kMergeCases[c].by_overwrite) << "case " << c;
}

// Every pair of master and layer cost, on a grid wide enough for the vectorised rows, against the
// rules as stated: a layer cell of NO_INFORMATION never writes; by maximum, a known layer cost
// replaces an unknown or smaller master cost; by overwrite, every known layer cost replaces the
// master's; as a zone, every known layer cost replaces the master's unless the master holds an
// obstacle (253 or 254) or NO_INFORMATION.
TEST(MergeAllPairsTest, EveryMergeFollowsItsRuleForEveryPair) {
  using Merge = void (KelgridLayer::*)(Kelgrid2D&, int, int, int, int);
  const struct {
    const char* name;
    Merge merge;
    bool (*takes)(unsigned int master, unsigned int layer);
  } merges[] = {
      {"max", &KelgridLayer::updateWithMax,
       [](unsigned int m, unsigned int l) { return m == NO_INFORMATION || m < l; }},
      {"overwrite", &KelgridLayer::updateWithOverwrite,
       [](unsigned int, unsigned int) { return true; }},
      {"zone", &KelgridLayer::updateWithZone,
       [](unsigned int m, unsigned int) {
         return m != INSCRIBED_INFLATED_OBSTACLE && m != LETHAL_OBSTACLE && m != NO_INFORMATION;
       }},
      {"marks", &KelgridLayer::updateWithMarks,
       [](unsigned int m, unsigned int l) { return l == LETHAL_OBSTACLE || m == NO_INFORMATION; }},
  };
  Kelgrid2D master;
  KelgridLayer layer;
  master.resizeMap(256, 256, 1.0, 0.0, 0.0);
  layer.resizeMap(256, 256, 1.0, 0.0, 0.0);
  for (const auto& merge : merges) {
    for (unsigned int m = 0; m < 256; ++m)
      for (unsigned int l = 0; l < 256; ++l) {
        master.setCost(l, m, static_cast<unsigned char>(m));
        layer.setCost(l, m, static_cast<unsigned char>(l));
      }
    (layer.*merge.merge)(master, 0, 0, 256, 256);
    for (unsigned int m = 0; m < 256; ++m)
      for (unsigned int l = 0; l < 256; ++l) {
        const bool take = l != NO_INFORMATION && merge.takes(m, l);
        ASSERT_EQ(master.getCost(l, m), take ? l : m)
            << merge.name << ": master " << m << " layer " << l;
      }
  }
}

TEST_F(MergeTest, EndBoundsAreExclusive) {
  layer_.updateWithOverwrite(master_, 3, 1, 4, 2);  // the single cell (3, 1)
  EXPECT_EQ(master_.getCost(3, 1), CRITICAL_SPACE);
  EXPECT_EQ(master_.getCost(3, 0), FREE_SPACE);
  EXPECT_EQ(master_.getCost(2, 1), NO_INFORMATION);
  EXPECT_EQ(master_.getCost(4, 1), CRITICAL_SPACE);
  EXPECT_EQ(master_.getCost(5, 1), FREE_SPACE);
}

// Layer and master differing in size and placement.
struct Placement {
  double layer_origin_x, layer_origin_y;
  int first_x, first_y, end_x, end_y;
  Cells expected;  // the 5 x 3 master afterwards, row 0 first
};

class ClippingTest : public ::testing::TestWithParam<Placement> {};

TEST_P(ClippingTest, MergesOnlyWhereWindowMasterAndLayerOverlap) {
  const Placement& p = GetParam();
  Kelgrid2D master(5, 3, 0.5, -1.0, 2.0, FREE_SPACE);
  KelgridLayer layer;
  layer.resizeMap(3, 2, 0.5, p.layer_origin_x, p.layer_origin_y);
  fill(layer, {1, 2, 3, 4, 5, 6});
  layer.updateWithOverwrite(master, p.first_x, p.first_y, p.end_x, p.end_y);
  EXPECT_EQ(cells(master), p.expected);

  // By maximum the same cells are written into a master that knows nothing yet.
  Kelgrid2D unknown(5, 3, 0.5, -1.0, 2.0, NO_INFORMATION);
  layer.updateWithMax(unknown, p.first_x, p.first_y, p.end_x, p.end_y);
  Cells expected_max = p.expected;
  for (unsigned char& c : expected_max) c = c == FREE_SPACE ? NO_INFORMATION : c;
  EXPECT_EQ(cells(unknown), expected_max);
}

constexpr unsigned char F = FREE_SPACE;

INSTANTIATE_TEST_SUITE_P(
    Windows, ClippingTest,
    ::testing::Values(
        // Same origin, window far beyond the master on every side: only the layer's 3 x 2.
        Placement{-1.0, 2.0, -100, -100, 100, 100, {1, 2, 3, F, F, 4, 5, 6, F, F, F, F, F, F, F}},
        // Layer two cells right and one up: it covers master cells [2, 5) x [1, 3).
        Placement{0.0, 2.5, 0, 0, 5, 3, {F, F, F, F, F, F, F, 1, 2, 3, F, F, 4, 5, 6}},
        // A rounding error in the origin still lands on whole cells.
        Placement{1e-9, 2.5 - 1e-9, 0, 0, 5, 3, {F, F, F, F, F, F, F, 1, 2, 3, F, F, 4, 5, 6}},
        // Layer hanging off the master's right and top: only its lower-left cell lands.
        Placement{1.0, 3.0, 0, 0, 5, 3, {F, F, F, F, F, F, F, F, F, F, F, F, F, F, 1}},
        // Layer left of and below the master: its upper-right cell lands on (0, 0).
        Placement{-2.0, 1.5, 0, 0, 5, 3, {6, F, F, F, F, F, F, F, F, F, F, F, F, F, F}},
        // A window inside the layer.
        Placement{-1.0, 2.0, 1, 1, 2, 2, {F, F, F, F, F, F, 5, F, F, F, F, F, F, F, F}},
        // Empty and reversed windows write nothing.
        Placement{-1.0, 2.0, 2, 0, 2, 3, Cells(15, F)},
        Placement{-1.0, 2.0, 3, 2, 0, 0, Cells(15, F)},
        // A layer entirely outside the master.
        Placement{10.0, 2.0, -100, -100, 100, 100, Cells(15, F)}));

TEST(MergeWithoutCellsTest, GridsWithoutArraysAreLeftAlone) {
  Kelgrid2D master(2, 2, 1.0, 0.0, 0.0, FREE_SPACE);
  KelgridLayer no_map;  // no map yet
  no_map.updateWithMax(master, 0, 0, 2, 2);
  no_map.updateWithOverwrite(master, 0, 0, 2, 2);
  EXPECT_EQ(cells(master), Cells(4, FREE_SPACE));

  Kelgrid2D empty_master;
  KelgridLayer layer;
  layer.resizeMap(2, 2, 1.0, 0.0, 0.0);
  layer.updateWithOverwrite(empty_master, 0, 0, 2, 2);
  EXPECT_EQ(empty_master.getCharMap(), nullptr);
}

class ClearAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer_.resizeMap(4, 3, 1.0, 0.0, 0.0);
    fill(layer_, Cells(12, 7));
  }
  KelgridLayer layer_;
};

constexpr unsigned char N = NO_INFORMATION;

TEST_F(ClearAreaTest, InsideResetsTheRectangle) {
  layer_.clearArea(1, 1, 3, 3, false);
  EXPECT_EQ(cells(layer_), (Cells{7, 7, 7, 7, 7, N, N, 7, 7, N, N, 7}));
}

TEST_F(ClearAreaTest, InvertResetsEverythingElse) {
  layer_.clearArea(1, 1, 3, 2, true);
  EXPECT_EQ(cells(layer_), (Cells{N, N, N, N, N, 7, 7, N, N, N, N, N}));
}

TEST_F(ClearAreaTest, RectangleIsClippedToTheGrid) {
  layer_.clearArea(-5, 2, 2, 100, false);
  EXPECT_EQ(cells(layer_), (Cells{7, 7, 7, 7, 7, 7, 7, 7, N, N, 7, 7}));
  fill(layer_, Cells(12, 7));
  layer_.clearArea(2, -5, 100, 1, true);
  EXPECT_EQ(cells(layer_), (Cells{N, N, 7, 7, N, N, N, N, N, N, N, N}));
}

TEST_F(ClearAreaTest, EmptyRectangle) {
  layer_.clearArea(2, 2, 2, 3, false);
  EXPECT_EQ(cells(layer_), Cells(12, 7));
  layer_.clearArea(10, 10, 20, 20, true);
  EXPECT_EQ(cells(layer_), Cells(12, N));
}

TEST(KelgridLayerTest, MatchSizeFollowsTheStacksMaster) {
  auto layer = std::make_shared<KelgridLayer>();
  layer->matchSize();  // no stack yet: nothing
  EXPECT_EQ(layer->getSizeInCellsX(), 0u);

  LayerStack stack;
  stack.add(layer);
  stack.resize(6, 4, 0.25, 1.0, -2.0);
  EXPECT_EQ(layer->getSizeInCellsX(), 6u);
  EXPECT_EQ(layer->getSizeInCellsY(), 4u);
  EXPECT_EQ(layer->getResolution(), 0.25);
  EXPECT_EQ(layer->getOriginX(), 1.0);
  EXPECT_EQ(layer->getOriginY(), -2.0);
  EXPECT_EQ(cells(*layer), Cells(24, NO_INFORMATION));
}

// A layer grid that follows the master keeps its costs at their world positions through every
// move, on a resolution and origin that binary cannot hold exactly, and ends each move with the
// master's origin bit for bit.
TEST(KelgridLayerTest, MatchOriginKeepsCostsAtTheirWorldPositions) {
  auto layer = std::make_shared<KelgridLayer>();
  LayerStack stack;
  stack.add(layer);
  stack.resize(40, 30, 0.05, 0.1, -0.35);
  struct Mark {
    double x, y;
    unsigned char cost;
  };
  std::vector<Mark> marks;
  for (unsigned int i = 0; i < 40; i += 3)
    for (unsigned int j = 0; j < 30; j += 4) {
      Mark m{0, 0, static_cast<unsigned char>(i * 30 + j)};
      layer->mapToWorld(i, j, m.x, m.y);
      layer->setCost(i, j, m.cost);
      marks.push_back(m);
    }
  const double moves[][2] = {{3, -7}, {-1, 0}, {0, 2}, {-13, 11}, {1, 1}, {45, 0}};
  for (const auto& move : moves) {
    const Kelgrid2D& master = stack.master();
    stack.updateOrigin(master.getOriginX() + (move[0] + 0.3) * 0.05,
                       master.getOriginY() + (move[1] + 0.3) * 0.05);
    ASSERT_EQ(layer->getOriginX(), master.getOriginX());
    ASSERT_EQ(layer->getOriginY(), master.getOriginY());
    Cells expected(40 * 30, NO_INFORMATION);
    std::vector<Mark> kept;  // a mark the grid left behind is gone for good
    for (const Mark& m : marks) {
      unsigned int mx = 0, my = 0;
      if (!master.worldToMap(m.x, m.y, mx, my)) continue;
      expected[my * 40 + mx] = m.cost;
      kept.push_back(m);
    }
    marks = kept;
    ASSERT_EQ(cells(*layer), expected) << "after moving " << move[0] << ", " << move[1];
  }
}

}  // namespace
}  // namespace kelgrid_2d
