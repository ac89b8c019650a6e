// The layered master composes each cycle: after any sequence of changes and cycles it equals a
// composition from scratch, and a cycle changes no cell outside the window it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "composition_oracle.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"
#include "layer_test_util.h"

namespace kelgrid_2d {
namespace {

using Mode = StaticLayer::MergeMode;
constexpr double kRes = 0.5;

// Reads every map byte as its own cost, so the merges meet every value.
class ValueLayer : public StaticLayer {
 protected:
  unsigned char interpretValue(unsigned char value) override { return value; }
};

// Keeps a grid aligned with the master, as a sensor layer does: marks at world points, merged by
// maximum, reported as changed cells.
class MarkLayer : public KelgridLayer {
 public:
  void mark(double wx, double wy, unsigned char cost) {
    unsigned int mx = 0, my = 0;
    if (!worldToMap(wx, wy, mx, my)) return;
    setCost(mx, my, cost);
    addChangedCells(static_cast<int>(mx), static_cast<int>(my), static_cast<int>(mx) + 1,
                    static_cast<int>(my) + 1);
  }
  void updateCosts(Kelgrid2D& master, int x0, int y0, int x1, int y1) override {
    updateWithMax(master, x0, y0, x1, y1);
  }
};

// Looks around, as a clearance layer does: a cell takes at least test::kSpreadCost where a cell
// within `reach` cells (along both axes) held LETHAL_OBSTACLE before this layer merged. It reads
// its own copy of the master as the earlier layers left it, kept cell for cell with the work grid
// (KelgridLayer's matchSize and matchOrigin), since master cells outside the window hold later
// layers, zones and the footprint too.
class SpreadLayer : public KelgridLayer {
 public:
  explicit SpreadLayer(int reach) : reach_(reach) {}
  int reach() const { return reach_; }
  double margin() const override {
    return getLayerStack() ? reach_ * getLayerStack()->master().getResolution() : 0.0;
  }
  void updateCosts(Kelgrid2D& master, int x0, int y0, int x1, int y1) override {
    ASSERT_EQ(size_x_, master.getSizeInCellsX());
    ASSERT_EQ(size_y_, master.getSizeInCellsY());
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) setCost(x, y, master.getCost(x, y));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        bool near = false;
        for (int v = std::max(0, y - reach_); !near && v <= std::min<int>(size_y_ - 1, y + reach_);
             ++v)
          for (int u = std::max(0, x - reach_);
               !near && u <= std::min<int>(size_x_ - 1, x + reach_); ++u)
            near = getCost(u, v) == LETHAL_OBSTACLE;
        if (near) master.setCost(x, y, std::max(master.getCost(x, y), test::kSpreadCost));
      }
  }

 private:
  int reach_;
};

geometry_msgs::Point pt(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

class Scenario {
 public:
  explicit Scenario(unsigned int seed) : rng_(seed) {
    // Two looking-around layers, so that their margins chain: the one after the marks widens
    // only the changes of the layers before it.
    stack_.add(map_, "map");
    stack_.add(values_, "values");
    stack_.add(wide_, "wide");
    stack_.add(marks_, "marks");
    stack_.add(narrow_, "narrow");
    stack_.resize(24, 18, kRes, -3.0, -2.0);
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // A world coordinate on sixteenths of a metre, `margin` metres around the master's extent.
  double coordinate(bool x_axis, double margin) {
    const Kelgrid2D& m = stack_.master();
    const double lo = (x_axis ? m.getOriginX() : m.getOriginY()) - margin;
    const double extent = (x_axis ? m.getSizeInCellsX() : m.getSizeInCellsY()) * kRes + 2 * margin;
    return lo + uniform(0, static_cast<int>(extent * 16)) / 16.0;
  }

  // One random change of the layers, zones, footprint, pose or master; returns its name.
  std::string change() {
    Kelgrid2D& m = stack_.master();
    StaticLayer& layer = uniform(0, 1) ? static_cast<StaticLayer&>(*map_) : *values_;
    switch (uniform(0, 13)) {
      case 0: {  // a new map, anywhere on the master's lattice, partly outside it or not
        nav_msgs::OccupancyGrid map;
        map.info.width = static_cast<unsigned int>(uniform(1, 30));
        map.info.height = static_cast<unsigned int>(uniform(1, 24));
        map.info.resolution = static_cast<float>(kRes);
        map.info.origin.position.x = m.getOriginX() + uniform(-10, 24) * kRes;
        map.info.origin.position.y = m.getOriginY() + uniform(-10, 18) * kRes;
        map.data = bytes(size_t{map.info.width} * map.info.height);
        layer.setRegionThreshold(static_cast<unsigned char>(uniform(0, 255)));
        layer.incomingMap(map);
        return "map";
      }
      case 1: {
        if (layer.getSizeInCellsX() == 0) return "no update";
        const int x = uniform(0, static_cast<int>(layer.getSizeInCellsX()) - 1);
        const int y = uniform(0, static_cast<int>(layer.getSizeInCellsY()) - 1);
        const unsigned int w =
            static_cast<unsigned int>(uniform(1, static_cast<int>(layer.getSizeInCellsX()) - x));
        const unsigned int h =
            static_cast<unsigned int>(uniform(1, static_cast<int>(layer.getSizeInCellsY()) - y));
        map_msgs::OccupancyGridUpdate update;
        update.x = x;
        update.y = y;
        update.width = w;
        update.height = h;
        update.data = bytes(size_t{w} * h);
        layer.incomingUpdate(update);
        return "update";
      }
      case 2:
        layer.setMergeMode(static_cast<Mode>(uniform(0, 3)));  // max, overwrite, zone, marks
        layer.setMergeEnabled(uniform(0, 3) != 0);
        return "merge settings";
      case 3: {
        Layer& any = *stack_.layers()[static_cast<size_t>(uniform(0, 4))];
        if (any.isEnabled() && uniform(0, 1)) {
          any.deactivate();
        } else {
          any.activate();
        }
        return "enabled";
      }
      case 4:
      case 5:
        for (int k = uniform(1, 4); k > 0; --k)
          marks_->mark(coordinate(true, 1.0), coordinate(false, 1.0),
                       static_cast<unsigned char>(uniform(0, 255)));
        return "marks";
      case 6:
        marks_->clearArea(uniform(-2, 20), uniform(-2, 15), uniform(0, 26), uniform(0, 20),
                          uniform(0, 3) == 0);
        return "clear";
      case 7: {
        std::vector<geometry_msgs::Point> footprint;
        for (int k = uniform(0, 5); k > 0; --k)
          footprint.push_back(pt(uniform(-24, 24) / 16.0, uniform(-24, 24) / 16.0));
        stack_.setFootprint(footprint, static_cast<unsigned char>(uniform(0, 255)));
        return "footprint";
      }
      case 8:
      case 9:
        pose_x_ = coordinate(true, 0.5);
        pose_y_ = coordinate(false, 0.5);
        pose_yaw_ = uniform(0, 3) == 0 ? 0.0 : uniform(-314, 314) / 100.0;
        return "pose";
      case 10: {
        const std::string name(1, static_cast<char>('a' + uniform(0, 3)));
        const int what = uniform(0, 5);
        if (what == 0) return stack_.removeZone(name) ? "remove zone" : "remove no zone";
        if (what == 1 && uniform(0, 3) == 0) {
          stack_.clearZones();
          return "clear zones";
        }
        std::vector<geometry_msgs::Point> polygon;
        const double cx = coordinate(true, 2.0), cy = coordinate(false, 2.0);
        for (int k = uniform(3, 6); k > 0; --k)
          polygon.push_back(pt(cx + uniform(-40, 40) / 16.0, cy + uniform(-40, 40) / 16.0));
        stack_.setZone(name, polygon, static_cast<unsigned char>(uniform(0, 255)));
        return "zone";
      }
      case 11:
      case 12: {  // whole cells and a fraction; now and then further than the master is wide
        const int reach = uniform(0, 5) == 0 ? 30 : 4;
        const int dx = uniform(0, 2) ? uniform(-reach, reach) : 0;
        const int dy = uniform(0, 2) ? uniform(-reach, reach) : 0;
        stack_.updateOrigin(m.getOriginX() + (dx + 0.25) * kRes,
                            m.getOriginY() + (dy + 0.25) * kRes);
        moved_ = moved_ || dx != 0 || dy != 0;
        return "move";
      }
      default:
        stack_.resize(
            static_cast<unsigned int>(uniform(8, 30)), static_cast<unsigned int>(uniform(8, 24)),
            kRes, m.getOriginX() + uniform(-3, 3) * kRes, m.getOriginY() + uniform(-3, 3) * kRes);
        return "resize";
    }
  }

  // One cycle with poisoned master cells; checks the window rule and the composition. After a
  // move the cycle reports the whole master but composes only what the move opened: the kept
  // cells, a host's writes among them, move with the grid, so no cell is poisoned then.
  void cycleAndCheck(const std::string& context) {
    Kelgrid2D& m = stack_.master();
    const size_t n = size_t{m.getSizeInCellsX()} * m.getSizeInCellsY();
    const std::vector<unsigned char> before = test::cells(m);
    std::vector<size_t> poisoned;
    for (int k = 0; k < (moved_ ? 0 : 12); ++k) {
      const size_t i = static_cast<size_t>(uniform(0, static_cast<int>(n) - 1));
      m.getCharMap()[i] = static_cast<unsigned char>(uniform(0, 255));
      poisoned.push_back(i);
    }
    const std::vector<unsigned char> poisoned_master = test::cells(m);
    stack_.update(pose_x_, pose_y_, pose_yaw_);
    moved_ = false;

    int x0, y0, x1, y1;
    stack_.getUpdatedBounds(x0, y0, x1, y1);
    const unsigned int sx = m.getSizeInCellsX();
    const auto inside = [&](size_t i) {
      const int x = static_cast<int>(i % sx), y = static_cast<int>(i / sx);
      return x >= x0 && x < x1 && y >= y0 && y < y1;
    };
    for (size_t i = 0; i < n; ++i) {
      if (inside(i)) continue;
      ASSERT_EQ(m.getCharMap()[i], poisoned_master[i])
          << context << ": cell (" << i % sx << ", " << i / sx << ") outside the window [" << x0
          << "," << x1 << ")x[" << y0 << "," << y1 << ") changed";
    }
    for (size_t i : poisoned)
      if (!inside(i)) m.getCharMap()[i] = before[i];

    bool refused = false;
    const std::vector<unsigned char> expected = test::composeFromScratch(
        m, oracleLayers(), stack_.getZones(), stack_.getFootprint(), stack_.getFootprintCost(),
        pose_x_, pose_y_, pose_yaw_, &refused, stack_.apron());
    // A poisoned cell inside the reported window need not have been composed: the window is the
    // box of the rectangles the cycle composed. It takes its fresh value; the others must have it.
    for (size_t i : poisoned)
      if (inside(i)) m.getCharMap()[i] = expected[i];
    const std::vector<unsigned char> actual = test::cells(m);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(+actual[i], +expected[i]) << context << ": cell (" << i % sx << ", " << i / sx
                                          << ") differs from a fresh composition";
    ASSERT_EQ(stack_.isFootprintRefused(), refused && stack_.getFootprint().size() >= 3) << context;

    // Nothing changed since: the next cycle at the same pose reports and touches nothing.
    for (size_t i = 0; i < n; i += 7) m.getCharMap()[i] ^= 0x5a;
    const std::vector<unsigned char> idle = test::cells(m);
    stack_.update(pose_x_, pose_y_, pose_yaw_);
    stack_.getUpdatedBounds(x0, y0, x1, y1);
    ASSERT_TRUE(x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0) << context << ": idle cycle window";
    ASSERT_EQ(test::cells(m), idle) << context << ": an idle cycle wrote";
    for (size_t i = 0; i < n; i += 7) m.getCharMap()[i] ^= 0x5a;
  }

 private:
  std::vector<int8_t> bytes(size_t n) {
    std::vector<int8_t> out(n);
    for (int8_t& b : out) b = static_cast<int8_t>(uniform(0, 3) == 0 ? 255 : uniform(0, 255));
    return out;
  }

  std::vector<test::OracleLayer> oracleLayers() const {
    std::vector<test::OracleLayer> layers;
    for (const StaticLayer* layer : {static_cast<const StaticLayer*>(map_.get()),
                                     static_cast<const StaticLayer*>(values_.get())}) {
      test::OracleLayer o;
      if (layer->isEnabled() && layer->isMergeEnabled()) o = {layer, layer->getMergeMode()};
      layers.push_back(o);
    }
    const auto spread = [](const SpreadLayer& layer) {
      test::OracleLayer o;
      if (layer.isEnabled()) o.spread = layer.reach();
      return o;
    };
    layers.push_back(spread(*wide_));
    test::OracleLayer marks;
    if (marks_->isEnabled()) marks = {marks_.get(), Mode::kMax};
    layers.push_back(marks);
    layers.push_back(spread(*narrow_));
    return layers;
  }

  std::mt19937 rng_;
  LayerStack stack_;
  std::shared_ptr<StaticLayer> map_ = std::make_shared<StaticLayer>();
  std::shared_ptr<ValueLayer> values_ = std::make_shared<ValueLayer>();
  std::shared_ptr<MarkLayer> marks_ = std::make_shared<MarkLayer>();
  std::shared_ptr<SpreadLayer> wide_ = std::make_shared<SpreadLayer>(2);
  std::shared_ptr<SpreadLayer> narrow_ = std::make_shared<SpreadLayer>(1);
  double pose_x_ = 0.0, pose_y_ = 0.0, pose_yaw_ = 0.0;
  bool moved_ = false;  // since the last cycle
};

TEST(LayerStackComposeTest, EveryCycleEqualsAFreshComposition) {
  for (unsigned int seed = 1; seed <= 40; ++seed) {
    Scenario scenario(seed);
    std::string history;
    for (int step = 0; step < 200; ++step) {
      for (int k = scenario.uniform(1, 3); k > 0; --k) history += scenario.change() + ", ";
      history += "cycle; ";
      scenario.cycleAndCheck("seed " + std::to_string(seed) + " step " + std::to_string(step));
      if (::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "changes so far: " << history;
        return;
      }
      if (history.size() > 400) history.erase(0, history.size() - 400);
    }
  }
}

}  // namespace
}  // namespace kelgrid_2d
