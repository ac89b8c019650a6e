// The sensor layer from its real plug-in file: beams against a plain Bresenham walk, clipping,
// clearing and marking over cycles, moves, bad points, the merge and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../host/layer_test_util.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/observation_layer.h"
#include "kelgrid_2d/plugin_loader.h"

namespace kelgrid_2d {
namespace {

using Cells = std::vector<unsigned char>;
using test::cells;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned char N = NO_INFORMATION, F = FREE_SPACE, L = LETHAL_OBSTACLE;

std::shared_ptr<ObservationLayer> newLayer() {
  auto layer = std::dynamic_pointer_cast<ObservationLayer>(PluginLoader().createLayer("sensor"));
  if (!layer) throw std::runtime_error("the sensor plug-in made no ObservationLayer");
  return layer;
}

struct CellXY {
  long long x, y;
  bool operator<(const CellXY& o) const { return x != o.x ? x < o.x : y < o.y; }
};

// The textbook all-octant integer Bresenham walk, both ends included, over unbounded cells.
std::vector<CellXY> bresenhamWalk(CellXY a, CellXY b) {
  std::vector<CellXY> out;
  long long x = a.x, y = a.y;
  const long long dx = std::llabs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  const long long dy = -std::llabs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  long long err = dx + dy;
  for (;;) {
    out.push_back({x, y});
    if (x == b.x && y == b.y) break;
    const long long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return out;
}

// What an observation should leave on a fresh grid, stated cell by cell: every beam's walk from
// the origin's cell to its clearing end (the point, or the point at the clear range) is free
// where it lies in the grid, except the point's own cell; then every point within the mark range
// that lies in the grid is lethal.
struct Oracle {
  unsigned int w, h;
  double res, ox, oy;
  unsigned char start;

  CellXY cellOf(double x, double y) const {
    return {static_cast<long long>(std::floor((x - ox) / res)),
            static_cast<long long>(std::floor((y - oy) / res))};
  }
  bool inside(CellXY c) const { return c.x >= 0 && c.y >= 0 && c.x < w && c.y < h; }

  Cells expect(double sx, double sy, const std::vector<double>& xy, double mark,
               double clear) const {
    Cells grid(static_cast<size_t>(w) * h, start);
    std::set<CellXY> marks;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
      const double d = std::hypot(xy[i] - sx, xy[i + 1] - sy);
      const double f = d > clear ? clear / d : 1.0;
      const CellXY end = cellOf(sx + (xy[i] - sx) * f, sy + (xy[i + 1] - sy) * f);
      const CellXY point = cellOf(xy[i], xy[i + 1]);
      for (const CellXY& c : bresenhamWalk(cellOf(sx, sy), end)) {
        if (inside(c) && !(c.x == point.x && c.y == point.y)) grid[c.y * w + c.x] = F;
      }
      if (d <= mark && inside(point)) marks.insert(point);
    }
    for (const CellXY& c : marks) grid[c.y * w + c.x] = L;
    return grid;
  }
};

// The points where beams from (sx, sy) at n even angles meet the walls of the rectangle
// [x0, x1] x [y0, y1] around it.
std::vector<double> roomScan(double sx, double sy, double x0, double y0, double x1, double y1,
                             int n) {
  std::vector<double> xy;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n, c = std::cos(a), s = std::sin(a);
    double t = kInf;
    if (c > 1e-12) t = std::min(t, (x1 - sx) / c);
    if (c < -1e-12) t = std::min(t, (x0 - sx) / c);
    if (s > 1e-12) t = std::min(t, (y1 - sy) / s);
    if (s < -1e-12) t = std::min(t, (y0 - sy) / s);
    xy.push_back(sx + t * c);
    xy.push_back(sy + t * s);
  }
  return xy;
}

struct RoomCase {
  const char* name;
  double mark_range, clear_range;
  bool start_unknown;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class SensorRoom : public ::testing::TestWithParam<RoomCase> {};

// A 6 m x 5 m room at 0.05 m per cell, the grid's origin off the world's, the sensor off any
// cell centre: a 360-beam scan from inside.
TEST_P(SensorRoom, ScanMatchesTheBresenhamWalkOfEveryBeam) {
  const RoomCase& c = GetParam();
  auto layer = newLayer();
  layer->setStartUnknown(c.start_unknown);
  const Oracle oracle{130, 110, 0.05, -1.2, -2.6, c.start_unknown ? N : F};
  layer->resizeMap(oracle.w, oracle.h, oracle.res, oracle.ox, oracle.oy);
  const double sx = 2.013, sy = -0.071;
  const std::vector<double> xy = roomScan(sx, sy, -0.9, -2.3, 5.1, 2.7, 360);

  const ObservationResult r =
      layer->addObservation(sx, sy, xy.data(), xy.size() / 2, c.mark_range, c.clear_range);
  EXPECT_EQ(cells(*layer), oracle.expect(sx, sy, xy, c.mark_range, c.clear_range));
  EXPECT_EQ(r.points, 360u);
  EXPECT_EQ(r.traced, 360u);
  EXPECT_EQ(r.skipped_invalid + r.skipped_height + r.outside_grid, 0u);
  EXPECT_EQ(r.marked + r.beyond_mark_range, 360u);
  if (c.mark_range == kInf) {
    EXPECT_EQ(r.marked, 360u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SensorRoom,
    ::testing::Values(RoomCase{"unlimited", kInf, kInf, true},
                      RoomCase{"start_free", kInf, kInf, false},
                      RoomCase{"short_ranges", 2.8, 2.2, true},  // some walls beyond both
                      RoomCase{"mark_nothing", -1.0, kInf, true}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

// Random beams whose origins and ends lie anywhere around a small grid, many outside it: the
// cells inside are exactly those of the whole line's walk, as if the grid were unbounded.
TEST(SensorLayer, BeamsFromOutsideAreClippedToTheWholeLinesCells) {
  std::mt19937 rng(14);
  std::uniform_real_distribution<double> coord(-3.0, 5.0);
  const Oracle oracle{23, 17, 0.1, 0.4, -0.3, N};
  for (int round = 0; round < 40; ++round) {
    auto layer = newLayer();
    layer->resizeMap(oracle.w, oracle.h, oracle.res, oracle.ox, oracle.oy);
    const double sx = coord(rng), sy = coord(rng);
    std::vector<double> xy;
    for (int i = 0; i < 30; ++i) {
      xy.push_back(coord(rng));
      xy.push_back(coord(rng));
    }
    const double mark = round % 2 ? kInf : 2.0, clear = round % 3 ? kInf : 2.5;
    layer->addObservation(sx, sy, xy.data(), 30, mark, clear);
    ASSERT_EQ(cells(*layer), oracle.expect(sx, sy, xy, mark, clear)) << "round " << round;
  }
}

// A layer on a 20 x 10 grid at 0.1 m from (0, 0); beams along the row y = 0.55 (row 5).
class SensorCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = newLayer();
    layer->resizeMap(20, 10, 0.1, 0.0, 0.0);
  }
  void beam(double to_x) {
    const std::vector<double> xy = {to_x, 0.55};
    layer->addObservation(0.05, 0.55, xy.data(), 1, kInf, kInf);
  }
  void cycle() {
    double a = kInf, b = kInf, c = -kInf, d = -kInf;
    layer->updateBounds(0, 0, 0, &a, &b, &c, &d);
  }
  unsigned char at(unsigned int x) const { return layer->getCost(x, 5); }
  std::shared_ptr<ObservationLayer> layer;
};

TEST_F(SensorCycle, AMovedObstacleIsClearedAndMarkedAnew) {
  beam(0.75);  // obstacle in cell 7
  EXPECT_EQ(at(7), L);
  EXPECT_EQ(at(6), F);
  EXPECT_EQ(at(8), N);
  cycle();
  beam(1.55);  // it moved to cell 15: the beam passes through 7
  EXPECT_EQ(at(7), F);
  EXPECT_EQ(at(15), L);
  EXPECT_EQ(at(16), N);
}

// Within one cycle a later observation never clears an earlier one's marks (two sensors, one
// seeing a table top, the other passing under it); the next cycle may.
TEST_F(SensorCycle, ClearingComesBeforeMarkingOverTheWholeCycle) {
  beam(0.75);
  beam(1.55);
  EXPECT_EQ(at(7), L) << "cleared by a beam of the same cycle";
  EXPECT_EQ(at(15), L);
  cycle();
  beam(1.55);
  EXPECT_EQ(at(7), F);
}

// A resize while the cycle's marks are held replaces the cells they named: the marks go with
// them, whatever the new geometry (an empty grid once took the stale marks as a write past its
// array). A beam from the new grid's first cells through row 5 then finds no old mark.
TEST_F(SensorCycle, AResizeDropsTheHeldMarks) {
  struct Case {
    const char* name;
    unsigned int w, h;
    double ox;
  };
  for (const Case& c : {Case{"empty", 0, 0, 0.0}, Case{"smaller", 9, 6, 0.0},
                        Case{"same_size_elsewhere", 20, 10, 5.0}}) {
    SetUp();
    beam(0.75);  // marks cell (7, 5), held until the next cycle
    layer->resizeMap(c.w, c.h, 0.1, c.ox, 0.0);
    const std::vector<double> xy = {c.ox + 0.35, 0.55};
    const ObservationResult r = layer->addObservation(c.ox + 0.05, 0.55, xy.data(), 1, kInf, kInf);
    EXPECT_EQ(r.marked, c.w == 0 ? 0u : 1u) << c.name;
    std::size_t lethal = 0;
    for (unsigned char v : cells(*layer)) lethal += v == L;
    EXPECT_EQ(lethal, r.marked) << c.name << ": only the new point is marked";
    layer->resizeMap(20, 10, 0.1, 0.0, 0.0);
    beam(1.55);
    EXPECT_EQ(at(7), F) << c.name;
  }
}

// The beam's own end cell is never cleared, also when its point lies beyond the mark range.
TEST_F(SensorCycle, ABeamKeepsItsEndCell) {
  beam(0.75);
  cycle();
  const std::vector<double> xy = {0.75, 0.55};
  layer->addObservation(0.05, 0.55, xy.data(), 1, 0.1, kInf);
  EXPECT_EQ(at(7), L);
  EXPECT_EQ(at(6), F);
}

TEST_F(SensorCycle, BoundsCoverOnlyWhatChangedSinceTheLastCycle) {
  double a = kInf, b = kInf, c = -kInf, d = -kInf;
  layer->updateBounds(0, 0, 0, &a, &b, &c, &d);
  EXPECT_GT(a, c) << "nothing observed, nothing reported";
  beam(0.75);
  layer->updateBounds(0, 0, 0, &a, &b, &c, &d);
  // Cells 0..7 of row 5, as the centres of the corner cells.
  EXPECT_DOUBLE_EQ(a, 0.05);
  EXPECT_DOUBLE_EQ(c, 0.75);
  EXPECT_DOUBLE_EQ(b, 0.55);
  EXPECT_DOUBLE_EQ(d, 0.55);
  double a2 = kInf, b2 = kInf, c2 = -kInf, d2 = -kInf;
  layer->updateBounds(0, 0, 0, &a2, &b2, &c2, &d2);
  EXPECT_GT(a2, c2) << "a new cycle reports nothing until the next observation";
}

// Points that must write nothing outside the grid (the ASan build checks the writes) and the
// counts of what was skipped.
TEST(SensorLayer, BadPointsAreSkippedAndCounted) {
  struct Case {
    const char* name;
    double sx, sy;
    std::vector<double> xy;
    size_t invalid, marked, beyond, outside, traced;
  };
  const double big = 1e150;  // far, but its squared distance is still a double
  const std::vector<Case> cases = {
      {"none", 0.5, 0.5, {}, 0, 0, 0, 0, 0},
      {"nan_and_inf", 0.5, 0.5, {kNaN, 0.2, 0.3, kInf, -kInf, 0.1, 0.3, 0.3}, 3, 1, 0, 0, 1},
      {"far_outside", 0.5, 0.5, {big, 0.5, -big, -big, 0.5, 1e9}, 0, 0, 0, 3, 3},
      {"far_beyond_range", 0.5, 0.5, {big, big}, 0, 0, 1, 0, 1},
      {"origin_far_outside", -1e12, 0.55, {0.55, 0.55, 2e12, 0.55}, 0, 1, 0, 1, 2},
      {"miss_the_grid", -5.0, -5.0, {-5.0, 5.0, 5.0, -5.0}, 0, 0, 0, 2, 0},
      {"overflowing_difference", -1.7e308, 0.5, {1.7e308, 0.5}, 1, 0, 0, 0, 0},
      {"overflowing_distance", 0.5, 0.3, {1e200, 1e200, -1e300, 0.5}, 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto layer = newLayer();
    layer->resizeMap(10, 10, 0.1, 0.0, 0.0);
    const double mark = c.xy.size() == 2 && c.xy[0] == big ? 1.0 : kInf;
    const ObservationResult r =
        layer->addObservation(c.sx, c.sy, c.xy.data(), c.xy.size() / 2, mark, kInf);
    EXPECT_EQ(r.points, c.xy.size() / 2) << c.name;
    EXPECT_EQ(r.skipped_invalid, c.invalid) << c.name;
    EXPECT_EQ(r.marked, c.marked) << c.name;
    EXPECT_EQ(r.beyond_mark_range, c.beyond) << c.name;
    EXPECT_EQ(r.outside_grid, c.outside) << c.name;
    EXPECT_EQ(r.traced, c.traced) << c.name;
    EXPECT_EQ(r.points, r.skipped_invalid + r.skipped_height + r.marked + r.beyond_mark_range +
                            r.outside_grid)
        << c.name;
    for (unsigned char v : cells(*layer)) ASSERT_TRUE(v == N || v == F || v == L) << c.name;
    if (c.traced == 0) {
      EXPECT_EQ(cells(*layer), Cells(100, N)) << c.name;
    }
  }
  // With a finite clear range an overflowing distance once cleared to "the point at the range"
  // computed from it: the sensor's own cell.
  auto layer = newLayer();
  layer->resizeMap(10, 10, 0.1, 0.0, 0.0);
  const double far[] = {1e200, 1e200};
  const ObservationResult r = layer->addObservation(0.55, 0.35, far, 1, 2.5, 3.0);
  EXPECT_EQ(r.skipped_invalid, 1u);
  EXPECT_EQ(cells(*layer), Cells(100, N));
}

TEST(SensorLayer, RefusedObservationsChangeNothing) {
  auto layer = newLayer();
  layer->resizeMap(10, 10, 0.1, 0.0, 0.0);
  const std::vector<double> xy = {0.55, 0.55};
  const auto refused = [&](double sx, double sy, double mark, double clear) {
    EXPECT_THROW(layer->addObservation(sx, sy, xy.data(), 1, mark, clear), std::invalid_argument);
  };
  refused(kNaN, 0.1, 1.0, 1.0);
  refused(0.1, kInf, 1.0, 1.0);
  refused(0.1, 0.1, kNaN, 1.0);
  refused(0.1, 0.1, 1.0, -0.5);
  refused(0.1, 0.1, 1.0, kNaN);
  EXPECT_THROW(layer->addObservation(0.1, 0.1, nullptr, 3, 1.0, 1.0), std::invalid_argument);
  std::vector<geometry_msgs::Point> points(1);
  EXPECT_THROW(layer->addObservation(0.1, 0.1, points, 1.0, 1.0, 2.0, 1.0), std::invalid_argument);
  EXPECT_EQ(cells(*layer), Cells(100, N));
}

// The z form: the floor and what lies above the robot are no obstacles and clear nothing.
TEST(SensorLayer, HeightsSelectThePointsOfTheZForm) {
  auto layer = newLayer();
  layer->resizeMap(10, 10, 0.1, 0.0, 0.0);
  std::vector<geometry_msgs::Point> points(4);
  const double z[] = {0.3, -0.01, 2.5, kNaN};
  for (int i = 0; i < 4; ++i) {
    points[i].x = 0.95;
    points[i].y = 0.05 + 0.2 * i;
    points[i].z = z[i];
  }
  const ObservationResult r = layer->addObservation(0.05, 0.05, points, kInf, kInf, 0.0, 2.0);
  EXPECT_EQ(r.marked, 1u);
  EXPECT_EQ(r.skipped_height, 2u);
  EXPECT_EQ(r.skipped_invalid, 1u);
  EXPECT_EQ(layer->getCost(9, 0), L);
  EXPECT_EQ(layer->getCost(9, 2), N);
  EXPECT_EQ(layer->getCost(5, 2), N) << "a skipped point's beam cleared";
  EXPECT_EQ(layer->getCost(5, 3), N) << "a skipped point's beam cleared";
  // The x, y form reads no z: all four mark.
  EXPECT_EQ(layer->addObservation(0.05, 0.05, points, kInf, kInf).marked, 4u);
}

// Every master value under each of the layer's three values: a mark wins, a free cell fills only
// unknown master cells (regions below free stay), an unknown cell writes nothing.
TEST(SensorLayer, MergeWritesOnlyWhatTheSensorKnows) {
  auto layer = newLayer();
  layer->resizeMap(256, 3, 1.0, 0.0, 0.0);
  for (unsigned int x = 0; x < 256; ++x) {
    layer->setCost(x, 0, N);
    layer->setCost(x, 1, F);
    layer->setCost(x, 2, L);
  }
  Kelgrid2D master(256, 3, 1.0, 0.0, 0.0, 0);
  for (unsigned int y = 0; y < 3; ++y)
    for (unsigned int x = 0; x < 256; ++x) master.setCost(x, y, static_cast<unsigned char>(x));
  layer->updateCosts(master, 0, 0, 256, 3);
  for (unsigned int m = 0; m < 256; ++m) {
    EXPECT_EQ(master.getCost(m, 0), m);
    EXPECT_EQ(master.getCost(m, 1), m == N ? F : m) << "master " << m;
    EXPECT_EQ(master.getCost(m, 2), L) << "master " << m;
  }
  EXPECT_EQ(master.getCost(CRITICAL_SPACE, 1), CRITICAL_SPACE) << "a cleared cell kept a zone";
}

// Marks keep their world positions, in the layer and on the master, while the stack moves the
// master by whole cells in either direction, through a move that leaves them behind, and
// through a resize on the same lattice; a beam from outside the moved grid is clipped to it.
TEST(SensorLayer, MarksKeepTheirWorldPositionsWhenTheMasterMoves) {
  LayerStack stack;
  stack.resize(40, 30, 0.1, 0.0, 0.0);
  auto layer = newLayer();
  stack.add(layer, "sensor");
  ASSERT_EQ(layer->getSizeInCellsX(), 40u) << "sized to the master when added";
  const std::vector<double> xy = {2.05, 1.55};
  layer->addObservation(0.55, 1.55, xy.data(), 1, kInf, kInf);
  const auto costAt = [](const Kelgrid2D& grid, double x, double y) {
    unsigned int mx = 0, my = 0;
    return grid.worldToMap(x, y, mx, my) ? grid.getCost(mx, my) : 0;
  };
  const auto expectMarkAt = [&](const char* when) {
    stack.update(0, 0, 0);
    EXPECT_EQ(costAt(*layer, 2.05, 1.55), L) << when;
    EXPECT_EQ(costAt(*layer, 1.05, 1.55), F) << when;
    EXPECT_EQ(costAt(stack.master(), 2.05, 1.55), L) << when;
    EXPECT_EQ(costAt(stack.master(), 1.05, 1.55), F) << when;
  };
  expectMarkAt("before any move");
  for (const auto& origin :
       std::vector<std::pair<double, double>>{{0.3, 0.0}, {0.3, 0.7}, {-0.5, -0.2}, {1.0, 1.0}}) {
    stack.updateOrigin(origin.first, origin.second);
    EXPECT_NEAR(layer->getOriginX(), stack.master().getOriginX(), 1e-9);
    EXPECT_NEAR(layer->getOriginY(), stack.master().getOriginY(), 1e-9);
    expectMarkAt("after a move");
  }
  stack.resize(60, 50, 0.1, -1.0, -0.5);
  expectMarkAt("after a resize on the same lattice");

  // The sensor now 1 m left of the grid: the part of the beam inside is cleared, the end marked.
  const std::vector<double> far = {0.55, 2.55};
  const ObservationResult r = layer->addObservation(-2.0, 2.55, far.data(), 1, kInf, kInf);
  EXPECT_EQ(r.traced, 1u);
  EXPECT_EQ(r.marked, 1u);
  EXPECT_EQ(costAt(*layer, -0.95, 2.55), F);
  EXPECT_EQ(costAt(*layer, 0.55, 2.55), L);

  stack.updateOrigin(3.0, 0.0);  // the marks left the grid
  stack.updateOrigin(0.0, 0.0);  // and the cells they left hold the start value
  stack.update(0, 0, 0);
  EXPECT_EQ(costAt(*layer, 2.05, 1.55), N);
  EXPECT_EQ(costAt(stack.master(), 2.05, 1.55), N);
}

// A layer that looks around (clearance) widens the work grid by an apron whose origin floating
// point cannot hold exactly; points on cell edges must still land in the master cells they land
// in without it. Oracle: the same observations in a stack without the looking-around layer.
TEST(SensorLayer, AnApronMovesNoObservation) {
  struct Case {
    double ox, oy, px, py;
  };
  // Sensor and points on cell edges of a 0.05 m lattice, along both axes and both directions.
  const std::vector<Case> cases = {
      {0.5, 2.5, 0.26, 2.5}, {2.5, 0.5, 2.5, 0.25}, {1.0, 1.5, 3.5, 1.5}, {0.75, 0.3, 2.2, 4.15}};
  const auto compose = [](bool clearance, const Case& c) {
    LayerStack stack;
    auto layer = newLayer();
    stack.add(layer, "sensor");
    if (clearance) {
      auto around = PluginLoader().createLayer("clearance");
      around->setParameter("reach", 0.3);
      stack.add(around, "clearance");
    }
    stack.resize(100, 100, 0.05, 0.0, 0.0);
    stack.update(2.5, 2.5, 0.0);
    const std::vector<double> xy = {c.px, c.py};
    layer->addObservation(c.ox, c.oy, xy.data(), 1, kInf, kInf);
    stack.update(2.5, 2.5, 0.0);
    return cells(stack.master());
  };
  for (const Case& c : cases) {
    const Cells alone = compose(false, c), with = compose(true, c);
    ASSERT_EQ(alone.size(), with.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
      // The marks and the seen cells are the sensor's; the ramp only raises free cells.
      const std::string at =
          "case " + std::to_string(&c - cases.data()) + " cell " + std::to_string(i);
      if (alone[i] == L || with[i] == L) {
        EXPECT_EQ(with[i], alone[i]) << at;
      }
      EXPECT_EQ(with[i] == N, alone[i] == N) << at << " seen with one stack only";
    }
  }
  // The reported fixture, cells 0..11 of master row 50: the mark, the ramp over the cleared cells.
  const Cells with = compose(true, cases[0]);
  const Cells row(with.begin() + 50 * 100, with.begin() + 50 * 100 + 12);
  EXPECT_EQ(row, (Cells{N, N, N, N, N, L, 196, 153, 119, 93, 72, N}));
}

TEST(SensorLayer, SettingsThroughSetParameter) {
  auto layer = newLayer();
  EXPECT_TRUE(layer->setParameter("mark_range", 4.0));
  EXPECT_TRUE(layer->setParameter("clear_range", kInf));
  EXPECT_TRUE(layer->setParameter("max_obstacle_height", 1.5));
  EXPECT_TRUE(layer->setParameter("min_obstacle_height", 0.1));
  EXPECT_TRUE(layer->setParameter("start_unknown", 0));
  EXPECT_EQ(layer->getMarkRange(), 4.0);
  EXPECT_EQ(layer->getClearRange(), kInf);
  EXPECT_EQ(layer->getMinObstacleHeight(), 0.1);
  EXPECT_EQ(layer->getMaxObstacleHeight(), 1.5);
  EXPECT_FALSE(layer->getStartUnknown());
  layer->resizeMap(4, 4, 0.5, 0.0, 0.0);
  EXPECT_EQ(cells(*layer), Cells(16, F)) << "cells start free";

  EXPECT_FALSE(layer->setParameter("threshold", 1.0));
  for (const auto& bad : std::vector<std::pair<const char*, double>>{{"mark_range", -1.0},
                                                                     {"clear_range", kNaN},
                                                                     {"min_obstacle_height", 2.0},
                                                                     {"max_obstacle_height", 0.0},
                                                                     {"start_unknown", 0.5}}) {
    try {
      layer->setParameter(bad.first, bad.second);
      ADD_FAILURE() << bad.first << " accepted " << bad.second;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(bad.first), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(layer->getMarkRange(), 4.0) << "a refused value changes nothing";
  EXPECT_EQ(layer->getMinObstacleHeight(), 0.1);
}

}  // namespace
}  // namespace kelgrid_2d
