// The layered master grid: adding, resizing, the two passes of an update, its windows, the
// footprint, zones, moves and the master's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"
#include "layer_test_util.h"

namespace kelgrid_2d {
namespace {

using Log = std::vector<std::string>;

// Widens the bounds by a fixed world box and records every call it receives.
class ProbeLayer : public Layer {
 public:
  // The log is held as a raw pointer, so the caller's Log must outlive the layer. The box is in
  // world coordinates and is stored in the order in which updateBounds merges it.
  ProbeLayer(Log* log, double min_x, double min_y, double max_x, double max_y)
      : log_(log), box_{min_x, min_y, max_x, max_y} {}
  // A probe built this way logs its calls but leaves the bounds as it found them.
  explicit ProbeLayer(Log* log) : log_(log), widens_(false) {}

  void updateBounds(double pose_x, double pose_y, double /*pose_yaw*/, double* min_x, double* min_y,
                    double* max_x, double* max_y) override {
    // Logged before the widening is decided, so a probe that widens nothing still shows that it
    // was asked. The cast drops fractions of the pose, and the yaw is not logged.
    log_->push_back(getName() + " bounds " + std::to_string(static_cast<int>(pose_x)) + "," +
                    std::to_string(static_cast<int>(pose_y)));
    if (!widens_) return;
    *min_x = std::min(*min_x, box_[0]);
    *min_y = std::min(*min_y, box_[1]);
    *max_x = std::max(*max_x, box_[2]);
    *max_y = std::max(*max_y, box_[3]);
  }
  // Records the window and writes no cell. The text is half-open: cells 1 to 4 along x and 1 to 5
  // along y read "[1,5)x[1,6)".
  void updateCosts(Kelgrid2D& /*master*/, int first_x, int first_y, int end_x, int end_y) override {
    log_->push_back(getName() + " costs [" + std::to_string(first_x) + "," + std::to_string(end_x) +
                    ")x[" + std::to_string(first_y) + "," + std::to_string(end_y) + ")");
  }
  void matchSize() override { log_->push_back(getName() + " match"); }
  void onInitialize() override { log_->push_back(getName() + " init"); }

 private:
  Log* log_;
  double box_[4] = {0, 0, 0, 0};
  bool widens_ = true;
};

TEST(LayerStackTest, MasterStartsEmptyAndUnknown) {
  LayerStack stack;
  EXPECT_EQ(stack.master().getSizeInCellsX(), 0u);
  EXPECT_EQ(stack.master().getCharMap(), nullptr);
  EXPECT_EQ(stack.master().getDefaultValue(), NO_INFORMATION);
}

TEST(LayerStackTest, AddSetsUpResizeMatchesEveryLayer) {
  Log log;
  LayerStack stack;
  auto a = std::make_shared<ProbeLayer>(&log);
  auto b = std::make_shared<ProbeLayer>(&log);
  stack.add(a, "a");
  stack.add(b);
  EXPECT_EQ(a->getLayerStack(), &stack);
  // A layer added without a name is named by its place in the stack, here index 1.
  EXPECT_EQ(b->getName(), "layer_1");
  EXPECT_THROW(stack.add(nullptr), std::invalid_argument);
  ASSERT_EQ(stack.layers().size(), 2u);

  stack.resize(10, 8, 0.5, -2.0, 1.0);
  // The hooks log through getName(), so "layer_1 init" also shows that the name is set before
  // onInitialize runs. The size hooks follow in the order of adding.
  EXPECT_EQ(log, (Log{"a init", "layer_1 init", "a match", "layer_1 match"}));
  const Kelgrid2D& m = stack.master();
  EXPECT_EQ(m.getSizeInCellsX(), 10u);
  EXPECT_EQ(m.getSizeInCellsY(), 8u);
  EXPECT_EQ(m.getResolution(), 0.5);
  EXPECT_EQ(m.getOriginX(), -2.0);
  EXPECT_EQ(m.getOriginY(), 1.0);
  EXPECT_EQ(m.getCost(9, 7), NO_INFORMATION);
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { stack_.resize(10, 8, 1.0, 0.0, 0.0); }
  // Returns the layer as well as adding it, so that a test can switch it off later while the stack
  // holds it too.
  std::shared_ptr<ProbeLayer> add(const std::string& name, double x0, double y0, double x1,
                                  double y1) {
    auto layer = std::make_shared<ProbeLayer>(&log_, x0, y0, x1, y1);
    stack_.add(layer, name);
    return layer;
  }
  // Declared before the stack so that it is destroyed after it: the probes in the stack point into
  // this log.
  Log log_;
  LayerStack stack_;
};

// The smallest corner over both boxes is (1.2, 1.5) and the largest (4.0, 5.9). At 1 m cells that
// is cells 1 to 4 by 1 to 5. A maximum lying exactly on a cell edge, as 4.0 does, still takes in
// the cell that starts there, hence the end of 5.
TEST_F(UpdateTest, AllBoundsFirstThenAllCostsInOrderOverTheUnion) {
  add("a", 2.5, 1.5, 4.0, 3.2);
  add("b", 1.2, 2.0, 3.0, 5.9);
  stack_.update(0, 0, 0);  // the first cycle composes the whole master
  log_.clear();
  stack_.update(7, 3, 0.5);
  EXPECT_EQ(log_,
            (Log{"a bounds 7,3", "b bounds 7,3", "a costs [1,5)x[1,6)", "b costs [1,5)x[1,6)"}));
  int x0, y0, xn, yn;
  stack_.getUpdatedBounds(x0, y0, xn, yn);
  EXPECT_EQ(x0, 1);
  EXPECT_EQ(y0, 1);
  EXPECT_EQ(xn, 5);
  EXPECT_EQ(yn, 6);
}

TEST_F(UpdateTest, WindowIsClippedToTheMaster) {
  add("a", -50.0, -3.0, 1e9, 7.99);
  stack_.update(0, 0, 0);
  log_.clear();
  stack_.update(0, 0, 0);
  EXPECT_EQ(log_.back(), "a costs [0,10)x[0,8)");

  LayerStack beside;  // bounds wholly left of the master hold no cell
  beside.resize(10, 8, 1.0, 0.0, 0.0);
  // The right edge at -0.01 falls in the cell before column 0. Cutting the window to the master
  // must therefore leave it empty, not turn it into column 0.
  beside.add(std::make_shared<ProbeLayer>(&log_, -5.0, 1.0, -0.01, 2.0), "beside");
  beside.update(0, 0, 0);
  log_.clear();
  beside.update(0, 0, 0);
  // The bounds pass still runs, but an empty window skips the costs pass.
  EXPECT_EQ(log_, (Log{"beside bounds 0,0"}));
}

TEST_F(UpdateTest, DisabledLayersAreSkippedAndASwitchComposesEverything) {
  add("a", 1.0, 1.0, 2.0, 2.0);
  auto b = add("b", 0.0, 0.0, 9.0, 7.0);
  stack_.update(0, 0, 0);
  // Switching a layer off must recompose more than the boxes of the layers still on: a's box ends
  // at (2, 2), while b's reached (9, 7).
  b->deactivate();
  log_.clear();
  stack_.update(0, 0, 0);  // b's cells must lose what b wrote
  EXPECT_EQ(log_, (Log{"a bounds 0,0", "a costs [0,10)x[0,8)"}));
  log_.clear();
  stack_.update(0, 0, 0);
  // The full window lasts one cycle. After it the window is a's own box again, 1.0 to 2.0, which
  // is cells 1 and 2.
  EXPECT_EQ(log_, (Log{"a bounds 0,0", "a costs [1,3)x[1,3)"}));
}

TEST_F(UpdateTest, NothingIsWrittenWithoutAChangeOrCells) {
  stack_.add(std::make_shared<ProbeLayer>(&log_), "quiet");  // widens nothing
  stack_.update(0, 0, 0);
  log_.clear();
  stack_.update(0, 0, 0);
  EXPECT_EQ(log_, (Log{"quiet bounds 0,0"}));
  // Started at -1 so that the zeros checked below must have been written by getUpdatedBounds.
  int x0 = -1, y0 = -1, xn = -1, yn = -1;
  stack_.getUpdatedBounds(x0, y0, xn, yn);
  EXPECT_EQ((std::vector<int>{x0, y0, xn, yn}), (std::vector<int>{0, 0, 0, 0}));

  LayerStack empty;  // a master without cells
  empty.add(std::make_shared<ProbeLayer>(&log_, 0, 0, 1, 1), "e");
  log_.clear();
  empty.update(0, 0, 0);
  // The layer does widen the bounds here, yet with no cells to compose updateCosts is not called.
  EXPECT_EQ(log_, (Log{"e bounds 0,0"}));
}

TEST(LayerStackTest, StaticLayerMergesIntoAnOffsetMaster) {
  LayerStack stack;
  stack.resize(6, 4, 1.0, -2.0, -1.0);
  auto layer = std::make_shared<StaticLayer>();
  // Cells are given row by row from the map's origin (1, 0). The master starts at (-2, -1), so the
  // map is shifted by 1 + 2 = 3 columns and 0 + 1 = 1 row. The 255 is unknown and leaves master
  // cell (3, 2) as it was.
  layer->incomingMap(test::makeMap(2, 2, {100, 0, 255, 100}, 1.0, 1.0, 0.0));
  stack.add(layer);
  stack.update(0, 0, 0);
  // The map's cell (0, 0) lies at master cell (3, 1).
  std::vector<unsigned char> expected(24, NO_INFORMATION);
  expected[1 * 6 + 3] = LETHAL_OBSTACLE;
  expected[1 * 6 + 4] = FREE_SPACE;
  expected[2 * 6 + 4] = LETHAL_OBSTACLE;
  EXPECT_EQ(test::cells(stack.master()), expected);
}

TEST(LayerStackTest, LayersOutlivingTheStackForgetIt) {
  auto layer = std::make_shared<StaticLayer>();
  {
    LayerStack stack;
    stack.add(layer);
    EXPECT_NE(layer->getLayerStack(), nullptr);
  }
  // The stack clears the layer's back pointer when it is destroyed, so a layer still held
  // elsewhere is not left with a dangling one.
  EXPECT_EQ(layer->getLayerStack(), nullptr);
  // Must also work with no stack to take a size from.
  layer->matchSize();
}

geometry_msgs::Point pt(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

// half is half the side, so square(0, 0, 0.5) is 1 m wide. The corners run counter-clockwise from
// the lower left.
std::vector<geometry_msgs::Point> square(double cx, double cy, double half) {
  return {pt(cx - half, cy - half), pt(cx + half, cy - half), pt(cx + half, cy + half),
          pt(cx - half, cy + half)};
}

// A master of 20 x 16 half-metre cells at the world origin, a map of 8 x 6 cells whose cell
// (0, 0) is master cell (2, 3), and a 1 m square footprint whose cells at the first pose are
// [9, 12) x [7, 10). Each case changes one thing after a first cycle; the next cycle must report
// exactly the cells that change can reach and write no cell outside them.
struct WindowCase {
  const char* what;
  // The pose is passed by reference so that a case can move the robot instead of changing the
  // stack.
  std::function<void(LayerStack&, StaticLayer&, double& pose_x)> change;
  // The expected window in master cells, half-open; four zeros mean that nothing is composed.
  int x0, y0, x1, y1;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.what; }

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, ReportsTheCellsAChangeReachesAndWritesNoOther) {
  LayerStack stack;
  auto map = std::make_shared<StaticLayer>();
  stack.add(map, "map");
  stack.resize(20, 16, 0.5, 0.0, 0.0);
  map->incomingMap(test::makeMap(8, 6, std::vector<unsigned char>(48, 100), 0.5, 1.0, 1.5));
  stack.setFootprint(square(0, 0, 0.5), LETHAL_OBSTACLE);
  // Spans 1.75 to 2.75 m by 5.75 to 6.75 m, which is cells [3, 6) x [11, 14), clear of both the
  // map and the footprint.
  stack.setZone("dock", square(2.25, 6.25, 0.5), PREFERRED_SPACE);
  double pose_x = 5.25;
  stack.update(pose_x, 4.25, 0.0);

  GetParam().change(stack, *map, pose_x);
  Kelgrid2D& m = stack.master();
  // Flipping bits makes each cell differ from its composed value, so even a stray write of the
  // right value shows up below. A constant could coincide with a composed cell. The write goes
  // straight to the array, without telling the stack.
  for (unsigned int i = 0; i < 20 * 16; ++i) m.getCharMap()[i] ^= 0x0f;  // poison every cell
  const std::vector<unsigned char> poisoned = test::cells(m);
  stack.update(pose_x, 4.25, 0.0);
  int x0, y0, x1, y1;
  stack.getUpdatedBounds(x0, y0, x1, y1);
  EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}),
            (std::vector<int>{GetParam().x0, GetParam().y0, GetParam().x1, GetParam().y1}));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 20; ++x) {
      // With an empty window no cell is skipped, so all 320 are compared.
      if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
      ASSERT_EQ(m.getCost(x, y), poisoned[y * 20 + x]) << x << ", " << y;
    }
  }
}

using Map = StaticLayer;
// Windows are unions of old and new cells. Moving the footprint by 2 m is 4 cells, so [9, 12) and
// [13, 16) give [9, 16). A new merge mode touches the map's [2, 10) x [3, 9), which meets the
// footprint and grows to [2, 12) x [3, 10).
INSTANTIATE_TEST_SUITE_P(
    Changes, WindowTest,
    ::testing::Values(
        WindowCase{"nothing", [](LayerStack&, Map&, double&) {}, 0, 0, 0, 0},
        WindowCase{"footprint moves", [](LayerStack&, Map&, double& x) { x += 2.0; }, 9, 7, 16, 10},
        WindowCase{"map update",
                   [](LayerStack&, Map& map, double&) {
                     // Patch cell (1, 2) is master cell (3, 5), and three cells in one row end at
                     // (6, 6). That misses the footprint, so the window does not grow.
                     map.incomingUpdate(test::makeUpdate(1, 2, 3, 1, {0, 0, 0}));
                   },
                   3, 5, 6, 6},
        WindowCase{"new map elsewhere",
                   [](LayerStack&, Map& map, double&) {
                     // The new map covers [12, 16) x [0, 4) and the old one [2, 10) x [3, 9).
                     // Their union ends at row 9, and the footprint pushes it to 10.
                     map.incomingMap(
                         test::makeMap(4, 4, std::vector<unsigned char>(16, 0), 0.5, 6.0, 0.0));
                   },
                   2, 0, 16, 10},  // the old map's cells meet the footprint: all of it
        WindowCase{"merge mode",
                   [](LayerStack&, Map& map, double&) { map.setMergeMode(Map::MergeMode::kZone); },
                   2, 3, 12, 10},
        WindowCase{"merge mode unchanged",
                   [](LayerStack&, Map& map, double&) { map.setMergeByMax(true); }, 0, 0, 0, 0},
        WindowCase{"footprint cost",
                   [](LayerStack& s, Map&, double&) { s.setFootprint(square(0, 0, 0.5), 7); }, 9, 7,
                   12, 10},
        WindowCase{"zone moved",
                   [](LayerStack& s, Map&, double&) {
                     // The new square covers [4, 6) x [2, 4). Joined with the old [3, 6) x [11,
                     // 14), it gives one box that includes the rows between them.
                     s.setZone("dock", square(2.25, 1.25, 0.25), CRITICAL_SPACE);
                   },
                   3, 2, 6, 14},
        WindowCase{"zone removed",
                   [](LayerStack& s, Map&, double&) { EXPECT_TRUE(s.removeZone("dock")); }, 3, 11,
                   6, 14},
        // The update's cells meet the unchanged footprint, which is then composed whole.
        WindowCase{"update under the footprint",
                   [](LayerStack&, Map& map, double&) {
                     // Map cell (7, 5) is master cell (9, 8), inside the footprint.
                     map.incomingUpdate(test::makeUpdate(7, 5, 1, 1, {0}));
                   },
                   9, 7, 12, 10}),
    [](const ::testing::TestParamInfo<WindowCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so the
      // spaces are replaced.
      std::string name = info.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

class FootprintLayer : public Layer {
 public:
  int changes = 0;
  void onFootprintChanged() override { ++changes; }
};

TEST(LayerStackFootprintTest, StampedAtThePoseAndRefusedWholeWhenAVertexIsOutside) {
  LayerStack stack;
  auto layer = std::make_shared<FootprintLayer>();
  stack.add(layer);
  stack.resize(10, 10, 1.0, 0.0, 0.0);
  const std::vector<geometry_msgs::Point> robot = {pt(-1, -1), pt(1, -1), pt(1, 1), pt(-1, 1)};
  stack.setFootprint(robot, 99);
  EXPECT_EQ(layer->changes, 1);
  EXPECT_EQ(stack.getFootprint().size(), 4u);
  EXPECT_EQ(stack.getFootprintCost(), 99);
  // One bad vertex refuses the whole call before anything is stored or any layer is told, as the
  // cost and the count of changes show.
  EXPECT_THROW(stack.setFootprint({pt(0, 0), pt(NAN, 1), pt(1, 1)}, 1), std::invalid_argument);
  EXPECT_EQ(stack.getFootprintCost(), 99);  // kept
  EXPECT_EQ(layer->changes, 1);

  stack.update(5.5, 5.5, M_PI / 2);
  EXPECT_FALSE(stack.isFootprintRefused());
  ASSERT_EQ(stack.getPlacedFootprint().size(), 4u);
  // A quarter turn takes (x, y) to (-y, x), so (-1, -1) becomes (1, -1), and adding the pose gives
  // (6.5, 4.5).
  EXPECT_NEAR(stack.getPlacedFootprint()[0].x, 6.5, 1e-12);  // (-1, -1) turned a quarter
  EXPECT_NEAR(stack.getPlacedFootprint()[0].y, 4.5, 1e-12);
  EXPECT_EQ(stack.master().getCost(5, 5), 99);
  EXPECT_EQ(stack.master().getCost(6, 6), 99);
  EXPECT_EQ(stack.master().getCost(7, 5), NO_INFORMATION);

  stack.update(9.5, 5.5, 0.0);  // a vertex at x = 10.5 lies outside: nothing is stamped
  EXPECT_TRUE(stack.isFootprintRefused());
  const std::vector<unsigned char> after = test::cells(stack.master());
  // Zero also means that the stamp of the previous pose was composed away, not left behind.
  EXPECT_EQ(std::count(after.begin(), after.end(), 99), 0);
  // Fewer than three vertices are accepted here, whereas setZone throws for them.
  stack.setFootprint({pt(0, 0), pt(1, 0)}, 99);  // no area: nothing stamped, nothing refused
  stack.update(9.5, 5.5, 0.0);
  EXPECT_FALSE(stack.isFootprintRefused());
}

TEST(LayerStackZoneTest, StampedInOrderReplacedInPlaceAndRefusedWhenMalformed) {
  LayerStack stack;
  stack.resize(10, 10, 1.0, 0.0, 0.0);
  // The zones cover 1 to 5 m and 3 to 7 m on both axes: cell (4, 4) lies in both, cell (2, 2) in
  // the first alone.
  stack.setZone("low", square(3, 3, 2), 10);
  stack.setZone("high", square(5, 5, 2), 20);
  stack.update(0, 0, 0);
  EXPECT_EQ(stack.master().getCost(4, 4), 20);  // the later zone on top
  stack.setZone("low", square(3, 3, 2), 30);    // replaced, still first
  stack.update(0, 0, 0);
  EXPECT_EQ(stack.master().getCost(4, 4), 20);
  EXPECT_EQ(stack.master().getCost(2, 2), 30);
  ASSERT_EQ(stack.getZones().size(), 2u);
  EXPECT_EQ(stack.getZones()[0].name, "low");
  EXPECT_EQ(stack.getZones()[0].cost, 30);

  EXPECT_FALSE(stack.removeZone("none"));
  const struct {
    const char* why;
    std::vector<geometry_msgs::Point> polygon;
  } bad[] = {{"two vertices", {pt(0, 0), pt(1, 1)}},
             {"not finite", {pt(0, 0), pt(INFINITY, 1), pt(1, 1)}},
             {"too large to trace", {pt(0, 0), pt(1e5, 0), pt(1e5, 1e5)}}};
  for (const auto& b : bad) {
    // Each attempt uses the name of an existing zone, so the cost of 30 read afterwards shows that
    // a refused polygon does not replace the stored one.
    EXPECT_THROW(stack.setZone("low", b.polygon, 1), std::invalid_argument) << b.why;
    EXPECT_EQ(stack.getZones()[0].cost, 30) << b.why;
  }
  stack.clearZones();
  stack.update(0, 0, 0);
  EXPECT_EQ(stack.master().getCost(4, 4), NO_INFORMATION);
}

class OriginLayer : public Layer {
 public:
  std::vector<std::pair<int, int>> moves;
  void matchOrigin(int cells_x, int cells_y) override { moves.emplace_back(cells_x, cells_y); }
};

TEST(LayerStackOriginTest, MovesByWholeCellsTellsTheLayersAndComposesEverything) {
  LayerStack stack;
  auto layer = std::make_shared<OriginLayer>();
  stack.add(layer);
  stack.resize(10, 8, 0.5, 1.0, 2.0);
  stack.update(0, 0, 0);
  stack.updateOrigin(1.2, 2.4);  // less than a cell along x: nothing
  EXPECT_TRUE(layer->moves.empty());
  // The shift is (2.3 - 1.0) / 0.5 = 2.6 cells along x and (0.9 - 2.0) / 0.5 = -2.2 along y. Both
  // are cut towards zero, to 2 and -2, so the origin lands on (2.0, 1.0) and not on the point
  // asked for.
  stack.updateOrigin(2.3, 0.9);
  EXPECT_EQ(stack.master().getOriginX(), 2.0);
  EXPECT_EQ(stack.master().getOriginY(), 1.0);
  EXPECT_EQ(layer->moves, (std::vector<std::pair<int, int>>{{2, -2}}));
  stack.update(0, 0, 0);
  int x0, y0, x1, y1;
  stack.getUpdatedBounds(x0, y0, x1, y1);
  EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{0, 0, 10, 8}));
}

// Every call that reads or changes the stack holds the master's mutex, so a thread publishing the
// master under that mutex never sees a cycle half done.
class LockProbe : public Layer {
 public:
  // Call this from a hook that the stack invokes, since it dereferences getLayerStack().
  bool heldElsewhere() {
    boost::recursive_mutex& mutex = *getLayerStack()->master().getMutex();
    bool locked = false;
    // The mutex is recursive, so try_lock on the thread that holds it would succeed and prove
    // nothing. A second thread has to try, and must itself release what it gets. The join makes
    // its result ready to read.
    std::thread([&] {
      locked = mutex.try_lock();
      if (locked) mutex.unlock();
    }).join();
    return !locked;
  }
  void updateBounds(double, double, double, double*, double*, double*, double*) override {
    in_update = heldElsewhere();
  }
  void matchOrigin(int, int) override { in_move = heldElsewhere(); }
  void matchSize() override { in_resize = heldElsewhere(); }
  void onFootprintChanged() override { in_footprint = heldElsewhere(); }
  // These start false, so a hook that is not called fails the test just like one called without
  // the lock.
  bool in_update = false, in_move = false, in_resize = false, in_footprint = false;
};

TEST(LayerStackLockTest, CyclesMovesResizesAndFootprintsHoldTheMastersMutex) {
  LayerStack stack;
  auto probe = std::make_shared<LockProbe>();
  stack.add(probe);
  stack.resize(4, 4, 1.0, 0.0, 0.0);
  stack.update(0, 0, 0);
  // Two whole cells, because a move of less than a cell would not reach matchOrigin.
  stack.updateOrigin(2.0, 0.0);
  stack.setFootprint({}, 0);
  EXPECT_TRUE(probe->in_update);
  EXPECT_TRUE(probe->in_move);
  EXPECT_TRUE(probe->in_resize);
  EXPECT_TRUE(probe->in_footprint);
}

}  // namespace
}  // namespace kelgrid_2d
