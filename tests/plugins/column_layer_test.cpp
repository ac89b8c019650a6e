// The column layer from its real plug-in file: the scenes that motivate it beside the 2-D sensor
// layer, the rules from columns to costs, clearing before marking over a cycle, moves against
// layers that never moved, bounds, the merge and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "column_scenes.h"
#include "kelgrid_2d/column_observation_layer.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/observation_layer.h"
#include "kelgrid_2d/plugin_loader.h"

namespace kelgrid_2d {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned char N = NO_INFORMATION, F = FREE_SPACE, L = LETHAL_OBSTACLE;

std::shared_ptr<ColumnObservationLayer> newColumns() {
  auto layer =
      std::dynamic_pointer_cast<ColumnObservationLayer>(PluginLoader().createLayer("columns"));
  if (!layer) throw std::runtime_error("the columns plug-in made no ColumnObservationLayer");
  return layer;
}

std::shared_ptr<ObservationLayer> newSensor() {
  auto layer = std::dynamic_pointer_cast<ObservationLayer>(PluginLoader().createLayer("sensor"));
  if (!layer) throw std::runtime_error("the sensor plug-in made no ObservationLayer");
  return layer;
}

void endCycle(Layer& layer) {
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  layer.updateBounds(0, 0, 0, &x0, &y0, &x1, &y1);
}

// The floor costs along row y from column x0 to x1 (excluded).
std::vector<unsigned char> row(const Kelgrid2D& grid, unsigned int y, unsigned int x0,
                               unsigned int x1) {
  std::vector<unsigned char> out;
  for (unsigned int x = x0; x < x1; ++x) out.push_back(grid.getCost(x, y));
  return out;
}

std::vector<unsigned char> all(unsigned int n, unsigned char v) {
  return std::vector<unsigned char>(n, v);
}

// The scenes' grids: 4 m x 1 m at 0.05 m; 16 height cells of 0.05 m from 0.05 m, so floor
// returns clear and mark nothing. Row 10 holds the camera's straight-ahead rays.
constexpr unsigned int kRow = 10;
unsigned int cellX(double x) { return static_cast<unsigned int>(x / 0.05); }

struct SceneLayers {
  std::shared_ptr<ColumnObservationLayer> columns = newColumns();
  std::shared_ptr<ObservationLayer> sensor = newSensor();
  explicit SceneLayers(const test::ColumnScene& scene) : scene_(scene) {
    columns->setColumns(0.05, 0.05, 16);
    columns->resizeMap(80, 20, 0.05, 0.0, 0.0);
    sensor->setObstacleHeights(0.05, 2.0);
    sensor->resizeMap(80, 20, 0.05, 0.0, 0.0);
  }
  // One cycle of the rays into both layers.
  void observe(const std::vector<test::Ray>& rays) {
    const std::vector<double> xyz = test::points(rays);
    std::vector<geometry_msgs::Point> points;
    for (const test::Ray& r : rays) {
      geometry_msgs::Point p;
      p.x = r.end[0];
      p.y = r.end[1];
      p.z = r.end[2];
      points.push_back(p);
    }
    const double* c = scene_.camera;
    columns->addObservation(c[0], c[1], c[2], xyz.data(), rays.size(), kInf, kInf);
    sensor->addObservation(c[0], c[1], points, kInf, kInf, 0.05, 2.0);
    endCycle(*columns);
    endCycle(*sensor);
  }
  test::ColumnScene scene_;
};

// Beams that pass under a table top to the wall behind it leave the top's cells lethal; in 2-D
// they clear them.
TEST(ColumnScenes, ATableTopStaysLethalUnderBeamsPassingBelowIt) {
  const test::ColumnScene scene = test::tableScene();
  SceneLayers layers(scene);
  const std::vector<test::Ray> rays = scene.fan();
  layers.observe(rays);

  const unsigned int top0 = cellX(1.0), top1 = cellX(1.6), wall = cellX(2.2);
  // The camera sees the top's front edge and its upper face from x = 1.0 to where the face
  // leaves its view; all of them marked, in both layers.
  std::vector<unsigned int> seen_top;
  for (unsigned int x = top0; x < top1; ++x)
    if (layers.columns->getCost(x, kRow) == L) seen_top.push_back(x);
  ASSERT_GE(seen_top.size(), 6u);
  for (unsigned int x : seen_top) {
    EXPECT_EQ(layers.sensor->getCost(x, kRow), L) << x;
    EXPECT_EQ(layers.columns->columnBits(x, kRow) & ~((1u << 14) | (1u << 13)), 0u)
        << "only the top's height cells (0.70 to 0.80 m) are marked at " << x;
  }
  EXPECT_EQ(row(*layers.columns, kRow, cellX(0.5), top0), all(top0 - cellX(0.5), F));
  EXPECT_EQ(layers.columns->getCost(wall, kRow), L);

  // The next cycle: only the beams that pass under the top and end on the wall.
  std::vector<test::Ray> under;
  for (const test::Ray& r : rays)
    if (r.hit == 1 && r.end[2] < 0.3) under.push_back(r);  // below 0.7 m at x = 1.0
  ASSERT_GE(under.size(), 30u);
  layers.observe(under);
  for (unsigned int x : seen_top) {
    EXPECT_EQ(layers.columns->getCost(x, kRow), L) << "columns: the top at " << x;
    EXPECT_EQ(layers.sensor->getCost(x, kRow), F) << "2-D: the top at " << x << " was cleared";
  }
  // Under the top the beams did clear: the low height cells are free, the floor too.
  EXPECT_EQ(row(*layers.columns, kRow, top1, wall), all(wall - top1, F));
}

// A box 0.3 m high in front of a wall: both marked, the floor between cleared; beams ending on
// the box's front and beams over it to the wall leave its top marked, which 2-D clears.
TEST(ColumnScenes, ALowBoxInFrontOfAWallKeepsItsTop) {
  const test::ColumnScene scene = test::boxScene();
  SceneLayers layers(scene);
  const std::vector<test::Ray> rays = scene.fan();
  layers.observe(rays);

  const unsigned int box0 = cellX(1.5), box1 = cellX(1.8), wall = cellX(3.0);
  EXPECT_EQ(row(*layers.columns, kRow, box0, box1), all(box1 - box0, L));
  for (unsigned int x = box0 + 1; x < box1; ++x)
    EXPECT_EQ(layers.columns->columnBits(x, kRow), 1u << 4) << "the top face at 0.25-0.30 m, " << x;
  EXPECT_EQ(layers.columns->getCost(wall, kRow), L);
  EXPECT_EQ(row(*layers.columns, kRow, cellX(0.5), box0), all(box0 - cellX(0.5), F));
  EXPECT_EQ(row(*layers.columns, kRow, box1, wall), all(wall - box1, F));

  std::vector<test::Ray> front_and_wall;
  for (const test::Ray& r : rays)
    if ((r.hit == 0 && r.end[0] < 1.5 + 1e-3) || r.hit == 1) front_and_wall.push_back(r);
  ASSERT_GE(front_and_wall.size(), 30u);
  layers.observe(front_and_wall);
  EXPECT_EQ(row(*layers.columns, kRow, box0, box1), all(box1 - box0, L));
  for (unsigned int x = box0 + 1; x < box1; ++x) {
    EXPECT_EQ(layers.columns->columnBits(x, kRow), 1u << 4) << "columns: the top at " << x;
    EXPECT_EQ(layers.sensor->getCost(x, kRow), F) << "2-D: the box at " << x << " was cleared";
  }
  EXPECT_EQ(layers.sensor->getCost(box0, kRow), L);
}

// From columns to costs, one beam or two on a 6 x 1 floor of 1 m cells with 4 height cells
// from 0 to 4 m.
TEST(ColumnLayer, ColumnsBecomeCosts) {
  struct Case {
    const char* name;
    double origin[3];
    std::vector<double> xyz;
    double mark_range, clear_range;
    unsigned int min_marked;
    bool start_unknown;
    std::vector<unsigned char> costs;
    std::vector<unsigned int> bits;
    ColumnObservationResult counts;  // points, invalid, beyond, outside columns, outside grid,
                                     // marked, traced
  };
  const std::vector<Case> cases = {
      {"a point marks its height cell, the beam clears the ones before",
       {0.5, 0.5, 1.5},
       {3.5, 0.5, 1.5},
       kInf,
       kInf,
       1,
       true,
       {F, F, F, L, N, N},
       {0, 0, 0, 2, 0, 0},
       {1, 0, 0, 0, 0, 1, 1}},
      {"unseen floor cells start free",
       {0.5, 0.5, 1.5},
       {3.5, 0.5, 1.5},
       kInf,
       kInf,
       1,
       false,
       {F, F, F, L, F, F},
       {0, 0, 0, 2, 0, 0},
       {1, 0, 0, 0, 0, 1, 1}},
      {"above the columns: clears up to where the beam leaves them, marks nothing",
       {0.5, 0.5, 2.5},
       {5.5, 0.5, 7.5},
       kInf,
       kInf,
       1,
       true,
       {F, F, N, N, N, N},
       {0, 0, 0, 0, 0, 0},
       {1, 0, 0, 1, 0, 0, 1}},
      {"below the floor: the beam clears every column it crosses",
       {0.5, 0.5, 3.5},
       {4.5, 0.5, -0.5},
       kInf,
       kInf,
       1,
       true,
       {F, F, F, F, F, N},
       {0, 0, 0, 0, 0, 0},
       {1, 0, 0, 1, 0, 0, 1}},
      {"a beam over the columns sees nothing",
       {0.5, 0.5, 5.0},
       {5.5, 0.5, 4.5},
       kInf,
       kInf,
       1,
       true,
       {N, N, N, N, N, N},
       {0, 0, 0, 0, 0, 0},
       {1, 0, 0, 1, 0, 0, 0}},
      {"beyond the mark range: its cell is seen, not cleared, not marked",
       {0.5, 0.5, 1.5},
       {3.5, 0.5, 1.5},
       2.0,
       kInf,
       1,
       true,
       {F, F, F, F, N, N},
       {0, 0, 0, 0, 0, 0},
       {1, 0, 1, 0, 0, 0, 1}},
      {"the clear range cuts the beam, its end cell is cleared",
       {0.5, 0.5, 1.5},
       {4.5, 0.5, 1.5},
       kInf,
       1.6,
       1,
       true,
       {F, F, F, N, L, N},
       {0, 0, 0, 0, 2, 0},
       {1, 0, 0, 0, 0, 1, 1}},
      {"min_marked 2: two marks in a column make an obstacle, one does not",
       {0.5, 0.5, 2.0},
       {3.5, 0.5, 0.5, 3.5, 0.5, 3.5, 4.5, 0.5, 0.5},
       kInf,
       kInf,
       2,
       true,
       {F, F, F, L, F, N},
       {0, 0, 0, 9, 1, 0},
       {3, 0, 0, 0, 0, 3, 3}},
      {"outside the grid: clears the cells inside, counted",
       {0.5, 0.5, 1.5},
       {8.5, 0.5, 1.5, 2.5, 1.5, 1.5},
       kInf,
       kInf,
       1,
       true,
       {F, F, F, F, F, F},
       {0, 0, 0, 0, 0, 0},
       {2, 0, 0, 0, 2, 0, 2}},
  };
  for (const Case& c : cases) {
    auto layer = newColumns();
    layer->setColumns(1.0, 0.0, 4);
    layer->setMinMarked(c.min_marked);
    layer->setStartUnknown(c.start_unknown);
    layer->resizeMap(6, 1, 1.0, 0.0, 0.0);
    const ColumnObservationResult r =
        layer->addObservation(c.origin[0], c.origin[1], c.origin[2], c.xyz.data(), c.xyz.size() / 3,
                              c.mark_range, c.clear_range);
    EXPECT_EQ(row(*layer, 0, 0, 6), c.costs) << c.name;
    std::vector<unsigned int> bits;
    for (unsigned int x = 0; x < 6; ++x) bits.push_back(layer->columnBits(x, 0));
    EXPECT_EQ(bits, c.bits) << c.name;
    const ColumnObservationResult& e = c.counts;
    EXPECT_EQ((std::vector<std::size_t>{r.points, r.skipped_invalid, r.beyond_mark_range,
                                        r.outside_columns, r.outside_grid, r.marked, r.traced}),
              (std::vector<std::size_t>{e.points, e.skipped_invalid, e.beyond_mark_range,
                                        e.outside_columns, e.outside_grid, e.marked, e.traced}))
        << c.name;
  }
}

// A planar scan at 0.5 m and a cloud in one cycle, in either order, keep each other's marks;
// the next cycle's beams clear them.
TEST(ColumnLayer, ClearingComesBeforeMarkingOverTheCycle) {
  const std::vector<double> cloud = {3.5, 0.5, 0.5};  // marks height cell 0 of floor cell 3
  const std::vector<double> scan = {5.5, 0.5, 0.5};   // at the lidar's height, through it
  for (bool scan_first : {false, true}) {
    auto layer = newColumns();
    layer->setColumns(1.0, 0.0, 4);
    layer->resizeMap(6, 1, 1.0, 0.0, 0.0);
    const auto add = [&](const std::vector<double>& p, double z) {
      layer->addObservation(0.5, 0.5, z, p.data(), 1, kInf, kInf);
    };
    if (scan_first) add(scan, 0.5);
    add(cloud, 2.5);
    if (!scan_first) add(scan, 0.5);
    EXPECT_EQ(layer->columnBits(3, 0), 1u) << scan_first;
    EXPECT_EQ(row(*layer, 0, 0, 6), (std::vector<unsigned char>{F, F, F, L, F, L})) << scan_first;
    endCycle(*layer);
    add(scan, 0.5);
    EXPECT_EQ(layer->columnBits(3, 0), 0u) << scan_first;
    EXPECT_EQ(layer->getCost(3, 0), F) << scan_first;
  }
}

// A beam never clears the height cell its point lies in, also when the point is beyond the
// mark range or the clear range ends in that cell: an echo from a marked cell keeps it.
TEST(ColumnLayer, ABeamKeepsItsEndCell) {
  auto layer = newColumns();
  layer->setColumns(1.0, 0.0, 4);
  layer->resizeMap(6, 1, 1.0, 0.0, 0.0);
  const double p[3] = {3.5, 0.5, 1.5};
  layer->addObservation(0.5, 0.5, 1.5, p, 1, kInf, kInf);
  for (double clear_range : {kInf, 2.9}) {
    endCycle(*layer);
    layer->addObservation(0.5, 0.5, 1.5, p, 1, -1.0, clear_range);
    EXPECT_EQ(layer->columnBits(3, 0), 2u) << clear_range;
    EXPECT_EQ(layer->getCost(3, 0), L) << clear_range;
  }
}

struct Window {
  double x, y;  // origin, world metres
};

// Random clouds into a small layer whose master moves, against two layers that never move: one
// fed everything, one fed only what came after the move. The cells both placements cover match
// the first, the cells the move opened the second; the marks of the cycle move along.
TEST(ColumnLayer, MovesKeepColumnsAtTheirWorldPositions) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto cloud = [&](double x0, double y0) {
    std::vector<double> xyz;
    for (int i = 0; i < 60; ++i) {
      xyz.push_back(x0 + 4.0 * u(rng));
      xyz.push_back(y0 + 4.0 * u(rng));
      xyz.push_back(1.2 * u(rng) - 0.1);
    }
    return xyz;
  };
  const auto configure = [](ColumnObservationLayer& layer) { layer.setColumns(0.1, 0.0, 10); };
  for (const Window to : {Window{1.3, 0.0}, Window{-0.7, 1.1}, Window{0.4, -1.9}}) {
    LayerStack stack;
    stack.resize(40, 40, 0.1, 0.0, 0.0);
    auto moving = newColumns();
    configure(*moving);
    stack.add(moving, "columns");
    auto whole = newColumns(), late = newColumns();
    for (auto* l : {whole.get(), late.get()}) {
      configure(*l);
      l->resizeMap(120, 120, 0.1, -4.0, -4.0);
    }
    const auto observe = [&](bool after_move) {
      const std::vector<double> xyz = cloud(-0.5, -0.5);
      const double o[3] = {0.3 + u(rng), 0.3 + u(rng), 0.6};
      for (auto* l : {moving.get(), whole.get(), late.get()}) {
        if (l == late.get() && !after_move) continue;
        l->addObservation(o[0], o[1], o[2], xyz.data(), xyz.size() / 3, 3.0, 3.5);
      }
    };
    const auto cycle = [&] {
      stack.update(0, 0, 0);
      endCycle(*whole);
      endCycle(*late);
    };
    observe(false);
    cycle();
    observe(false);  // this cycle's marks move with the master below
    stack.updateOrigin(to.x, to.y);
    observe(true);
    cycle();
    // The master moved by whole cells, truncated toward zero.
    const int cx = static_cast<int>(to.x / 0.1), cy = static_cast<int>(to.y / 0.1);
    int opened = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool kept = x + cx >= 0 && x + cx < 40 && y + cy >= 0 && y + cy < 40;
        const ColumnObservationLayer& oracle = kept ? *whole : *late;
        const unsigned int ox = static_cast<unsigned int>(x + cx + 40);
        const unsigned int oy = static_cast<unsigned int>(y + cy + 40);
        const unsigned int ux = static_cast<unsigned int>(x), uy = static_cast<unsigned int>(y);
        ASSERT_EQ(moving->columnBits(ux, uy), oracle.columnBits(ox, oy)) << x << ", " << y;
        ASSERT_EQ(moving->getCost(ux, uy), oracle.getCost(ox, oy)) << x << ", " << y;
        ASSERT_EQ(stack.master().getCost(ux, uy), oracle.getCost(ox, oy)) << x << ", " << y;
        opened += kept ? 0 : 1;
      }
    }
    EXPECT_GT(opened, 0);
  }
}

// A new size of the master on the same lattice keeps every column and cost at its world position;
// another resolution starts the columns afresh.
TEST(ColumnLayer, ResizesKeepColumnsOnTheSameLattice) {
  LayerStack stack;
  stack.resize(40, 30, 0.1, 0.0, 0.0);
  auto layer = newColumns();
  layer->setColumns(0.1, 0.0, 10);
  stack.add(layer, "columns");
  std::vector<double> xyz;
  for (int i = 0; i < 40; ++i) {
    xyz.insert(xyz.end(), {0.05 + 0.1 * i, 0.05 + 0.07 * i, 0.05 + 0.02 * i});
  }
  layer->addObservation(2.0, 1.5, 0.5, xyz.data(), 40, 10.0, 10.0);
  stack.update(0, 0, 0);
  std::vector<unsigned int> bits, costs;
  for (unsigned int y = 0; y < 30; ++y) {
    for (unsigned int x = 0; x < 40; ++x) {
      bits.push_back(layer->columnBits(x, y));
      costs.push_back(layer->getCost(x, y));
    }
  }
  ASSERT_GT(std::count_if(bits.begin(), bits.end(), [](unsigned int b) { return b != 0; }), 10);

  stack.resize(60, 50, 0.1, -1.0, -0.5);  // old cell (x, y) is new cell (x + 10, y + 5)
  for (unsigned int y = 0; y < 50; ++y) {
    for (unsigned int x = 0; x < 60; ++x) {
      const bool old = x >= 10 && x < 50 && y >= 5 && y < 35;
      const std::size_t at = old ? (y - 5) * 40 + (x - 10) : 0;
      ASSERT_EQ(layer->columnBits(x, y), old ? bits[at] : 0u) << x << ", " << y;
      ASSERT_EQ(layer->getCost(x, y), old ? costs[at] : NO_INFORMATION) << x << ", " << y;
    }
  }

  stack.resize(120, 100, 0.05, -1.0, -0.5);
  for (unsigned int y = 0; y < 100; ++y)
    for (unsigned int x = 0; x < 120; ++x) ASSERT_EQ(layer->columnBits(x, y), 0u);
}

// updateBounds covers every floor cell an observation changed, and no more than the box of its
// beams; an observation that changes nothing reports nothing.
TEST(ColumnLayer, BoundsCoverWhatChangedOnly) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto layer = newColumns();
  layer->setColumns(0.1, 0.0, 8);
  layer->resizeMap(50, 50, 0.1, 0.0, 0.0);
  endCycle(*layer);
  for (int trial = 0; trial < 40; ++trial) {
    const std::vector<unsigned char> before(layer->getCharMap(), layer->getCharMap() + 2500);
    std::vector<unsigned int> bits_before;
    for (unsigned int i = 0; i < 2500; ++i)
      bits_before.push_back(layer->columnBits(i % 50, i / 50));
    const double o[3] = {1.0 + 3.0 * u(rng), 1.0 + 3.0 * u(rng), 0.9 * u(rng)};
    std::vector<double> xyz;
    double bx0 = o[0], by0 = o[1], bx1 = o[0], by1 = o[1];
    for (int i = 0; i < 5; ++i) {
      const double p[3] = {o[0] + 2.0 * u(rng) - 1.0, o[1] + 2.0 * u(rng) - 1.0, u(rng)};
      xyz.insert(xyz.end(), p, p + 3);
      bx0 = std::min(bx0, p[0]);
      by0 = std::min(by0, p[1]);
      bx1 = std::max(bx1, p[0]);
      by1 = std::max(by1, p[1]);
    }
    layer->addObservation(o[0], o[1], o[2], xyz.data(), 5, kInf, kInf);
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    layer->updateBounds(0, 0, 0, &x0, &y0, &x1, &y1);
    for (unsigned int i = 0; i < 2500; ++i) {
      const unsigned int x = i % 50, y = i / 50;
      if (before[i] == layer->getCharMap()[i] && bits_before[i] == layer->columnBits(x, y))
        continue;
      const double cx = (x + 0.5) * 0.1, cy = (y + 0.5) * 0.1;
      ASSERT_TRUE(cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) << "trial " << trial;
    }
    // Cell centres of the beams' box, at most.
    EXPECT_GE(x0, std::floor(bx0 / 0.1) * 0.1) << trial;
    EXPECT_GE(y0, std::floor(by0 / 0.1) * 0.1) << trial;
    EXPECT_LE(x1, (std::floor(bx1 / 0.1) + 1) * 0.1) << trial;
    EXPECT_LE(y1, (std::floor(by1 / 0.1) + 1) * 0.1) << trial;
  }
  const double over[3] = {3.0, 3.0, 2.0};  // above the columns (0.8 m)
  layer->addObservation(1.0, 1.0, 1.5, over, 1, kInf, kInf);
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  layer->updateBounds(0, 0, 0, &x0, &y0, &x1, &y1);
  EXPECT_GT(x0, x1);
}

// The master takes lethal cells everywhere and seen-free cells only where it holds nothing.
TEST(ColumnLayer, MergeWritesOnlyWhatTheColumnsKnow) {
  auto layer = newColumns();
  layer->setColumns(1.0, 0.0, 4);
  layer->resizeMap(6, 1, 1.0, 0.0, 0.0);
  const double p[3] = {3.5, 0.5, 1.5};
  layer->addObservation(0.5, 0.5, 1.5, p, 1, kInf, kInf);  // F F F L N N
  for (unsigned char master_cost :
       {N, F, L, static_cast<unsigned char>(0), static_cast<unsigned char>(20),
        static_cast<unsigned char>(253)}) {
    Kelgrid2D master(6, 1, 1.0, 0.0, 0.0, master_cost);
    layer->updateCosts(master, 0, 0, 6, 1);
    const unsigned char free_cell = master_cost == N ? F : master_cost;
    EXPECT_EQ(row(master, 0, 0, 6), (std::vector<unsigned char>{free_cell, free_cell, free_cell, L,
                                                                master_cost, master_cost}))
        << int(master_cost);
  }
}

TEST(ColumnLayer, BadPointsAreSkippedAndCounted) {
  auto layer = newColumns();
  layer->setColumns(1.0, 0.0, 4);
  layer->resizeMap(6, 1, 1.0, 0.0, 0.0);
  const std::vector<double> xyz = {3.5, 0.5, 1.5, kNaN,  0.5,   1.5,   2.5,  kInf,
                                   1.5, 1.5, 0.5, -kInf, 1e300, 1e300, 1e300};
  const ColumnObservationResult r = layer->addObservation(0.5, 0.5, 1.5, xyz.data(), 5, kInf, kInf);
  EXPECT_EQ(r.points, 5u);
  EXPECT_EQ(r.skipped_invalid, 4u) << "NaN, +inf, -inf and a distance that overflows";
  EXPECT_EQ(r.marked, 1u);
  EXPECT_EQ(row(*layer, 0, 0, 6), (std::vector<unsigned char>{F, F, F, L, N, N}));

  // Refused observations throw, naming what is wrong, and change nothing.
  struct Refused {
    const char* name;
    double ox, oy, oz, mark, clear;
    const char* says;
  };
  const double p[3] = {5.5, 0.5, 0.5};
  for (const Refused& c :
       {Refused{"NaN origin", 0.5, kNaN, 1.5, kInf, kInf, "origin"},
        Refused{"infinite origin", 0.5, 0.5, kInf, kInf, kInf, "origin"},
        Refused{"NaN mark range", 0.5, 0.5, 1.5, kNaN, kInf, "mark_range"},
        Refused{"negative clear range", 0.5, 0.5, 1.5, kInf, -1.0, "clear_range"},
        Refused{"NaN clear range", 0.5, 0.5, 1.5, kInf, kNaN, "clear_range"}}) {
    try {
      layer->addObservation(c.ox, c.oy, c.oz, p, 1, c.mark, c.clear);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_EQ(row(*layer, 0, 0, 6), (std::vector<unsigned char>{F, F, F, L, N, N})) << c.name;
    EXPECT_EQ(layer->columnBits(3, 0), 2u) << c.name;
  }
  EXPECT_THROW(layer->addObservation(0.5, 0.5, 1.5, nullptr, 3, kInf, kInf), std::invalid_argument);
}

TEST(ColumnLayer, SettingsAreRefusedByName) {
  struct Case {
    const char* key;
    double value;
  };
  auto layer = newColumns();
  for (const Case& c :
       {Case{"height_cells", 0}, Case{"height_cells", 17}, Case{"height_cells", 2.5},
        Case{"height_resolution", 0}, Case{"height_resolution", -0.05},
        Case{"height_resolution", kNaN}, Case{"height_resolution", kInf},
        Case{"floor_height", kNaN}, Case{"floor_height", -kInf}, Case{"mark_range", -0.1},
        Case{"clear_range", -1}, Case{"clear_range", kNaN}, Case{"min_marked", 0},
        Case{"min_marked", 17}, Case{"start_unknown", 2}}) {
    try {
      layer->setParameter(c.key, c.value);
      ADD_FAILURE() << c.key << " = " << c.value << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.key, 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(layer->getHeightCells(), 16u);
  EXPECT_EQ(layer->getHeightResolution(), 0.05);
  EXPECT_EQ(layer->getFloorHeight(), 0.05);
  EXPECT_EQ(layer->getMarkRange(), 2.5);
  EXPECT_EQ(layer->getClearRange(), 3.0);
  EXPECT_EQ(layer->getMinMarked(), 1u);

  EXPECT_TRUE(layer->setParameter("height_cells", 8));
  EXPECT_TRUE(layer->setParameter("min_marked", 8));
  EXPECT_THROW(layer->setParameter("height_cells", 4), std::invalid_argument)
      << "fewer cells than min_marked";
  EXPECT_TRUE(layer->setParameter("clear_range", kInf));
  EXPECT_FALSE(layer->setParameter("max_obstacle_height", 1.0));

  // A new geometry empties the columns; a new min_marked recomputes the costs.
  layer->setParameter("min_marked", 1);
  layer->setColumns(1.0, 0.0, 4);
  layer->resizeMap(6, 1, 1.0, 0.0, 0.0);
  const double p[3] = {3.5, 0.5, 1.5};
  layer->addObservation(0.5, 0.5, 1.5, p, 1, kInf, kInf);
  layer->setMinMarked(2);
  EXPECT_EQ(layer->getCost(3, 0), F);
  layer->setMinMarked(1);
  EXPECT_EQ(layer->getCost(3, 0), L);
  layer->setColumns(0.5, 0.0, 8);
  EXPECT_EQ(layer->columnBits(3, 0), 0u);
  EXPECT_EQ(layer->getCost(3, 0), N);
}

}  // namespace
}  // namespace kelgrid_2d
