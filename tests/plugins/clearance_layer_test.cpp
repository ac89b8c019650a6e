// The clearance plug-in, loaded by name from its real file: its costs against the distances of a
// brute-force search, cycles that change a window against a fresh stack, and its settings by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../host/layer_test_util.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {
namespace {

using test::makeMap;
using test::makeUpdate;
using Cells = std::vector<unsigned char>;

// Puts its map bytes into the master as costs (255 leaving the master's unknown), so the
// clearance layer meets every cost value.
class CostsLayer : public StaticLayer {
 public:
  CostsLayer() { setMergeMode(MergeMode::kOverwrite); }

 protected:
  unsigned char interpretValue(unsigned char value) override { return value; }
};

struct Settings {
  double reach, inscribed, decay;
};

std::shared_ptr<Layer> clearance(const Settings& s) {
  std::shared_ptr<Layer> layer = PluginLoader().createLayer("clearance");
  EXPECT_TRUE(layer->setParameter("reach", s.reach));
  EXPECT_TRUE(layer->setParameter("inscribed_radius", s.inscribed));
  EXPECT_TRUE(layer->setParameter("decay", s.decay));
  return layer;
}

struct Composed {
  std::unique_ptr<LayerStack> stack = std::make_unique<LayerStack>();
  std::shared_ptr<CostsLayer> costs = std::make_shared<CostsLayer>();
};

Composed compose(unsigned int sx, unsigned int sy, double resolution, const Cells& bytes,
                 const Settings& s) {
  Composed c;
  c.stack->add(c.costs, "costs");
  c.stack->add(clearance(s), "clearance");
  c.stack->resize(sx, sy, resolution, 0.0, 0.0);
  c.costs->incomingMap(makeMap(sx, sy, bytes, resolution));
  // A lethal zone, stamped after every layer: the clearance layer never sees it, in a fresh
  // composition or in a later cycle, where the master outside the window still holds it.
  geometry_msgs::Point a, b, d;
  a.x = 0.5 * resolution, a.y = 0.5 * resolution;
  b.x = (sx / 2) * resolution, b.y = 0.5 * resolution;
  d.x = 0.5 * resolution, d.y = (sy / 2) * resolution;
  c.stack->setZone("wall", {a, b, d}, LETHAL_OBSTACLE);
  c.stack->update(0.0, 0.0, 0.0);
  return c;
}

// The raised cost at d metres from the nearest lethal cell, by its definition.
unsigned char raised(double d, const Settings& s) {
  if (d > s.reach) return 0;
  if (d <= s.inscribed) return INSCRIBED_INFLATED_OBSTACLE;
  return static_cast<unsigned char>(std::round(252.0 * std::exp(-s.decay * (d - s.inscribed))));
}

// max(cost, raised(distance)) for every cell, the distance searched over every lethal cell; then
// the zone of compose() stamped over it.
Cells expected(unsigned int sx, unsigned int sy, double resolution, const Cells& costs,
               const Settings& s) {
  Cells out(costs);
  for (unsigned int y = 0; y < sy; ++y)
    for (unsigned int x = 0; x < sx; ++x) {
      double best = INFINITY;
      for (unsigned int oy = 0; oy < sy; ++oy)
        for (unsigned int ox = 0; ox < sx; ++ox)
          if (costs[oy * sx + ox] == LETHAL_OBSTACLE) {
            const double dx = double(ox) - x, dy = double(oy) - y;
            best = std::min(best, std::sqrt(dx * dx + dy * dy) * resolution);
          }
      unsigned char& cell = out[y * sx + x];
      cell = std::max(cell, raised(best, s));
    }
  Kelgrid2D zone(sx, sy, resolution, 0.0, 0.0, 0);
  geometry_msgs::Point a, b, d;
  a.x = 0.5 * resolution, a.y = 0.5 * resolution;
  b.x = (sx / 2) * resolution, b.y = 0.5 * resolution;
  d.x = 0.5 * resolution, d.y = (sy / 2) * resolution;
  zone.setConvexPolygonCost({a, b, d}, 1);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (zone.getCharMap()[i] == 1) out[i] = LETHAL_OBSTACLE;
  return out;
}

Cells randomCosts(std::mt19937& rng, std::size_t n) {
  Cells c(n);
  for (unsigned char& v : c) {
    const unsigned int r = rng() % 100;
    v = r < 4    ? LETHAL_OBSTACLE
        : r < 8  ? NO_INFORMATION
        : r < 50 ? FREE_SPACE
                 : static_cast<unsigned char>(rng() % 254);
  }
  return c;
}

Settings randomSettings(std::mt19937& rng, double resolution) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return {resolution * (rng() % 9) + u(rng) * resolution, resolution * 4 * u(rng), 8 * u(rng)};
}

TEST(ClearanceLayer, RaisesEachCellToTheCostOfItsDistanceFromTheNearestLethalCell) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 60; ++trial) {
    const unsigned int sx = 1 + rng() % 26, sy = 1 + rng() % 26;
    const double resolution = trial % 2 ? 0.05 : 0.3;
    const Cells costs = randomCosts(rng, std::size_t(sx) * sy);
    const Settings s = randomSettings(rng, resolution);
    const Composed c = compose(sx, sy, resolution, costs, s);
    ASSERT_EQ(test::cells(c.stack->master()), expected(sx, sy, resolution, costs, s))
        << "trial " << trial << ": " << sx << " x " << sy << ", reach " << s.reach << ", inscribed "
        << s.inscribed << ", decay " << s.decay;
  }
}

// Cycles that change a window of the map give the master a fresh stack gives for the final map:
// walls appearing and vanishing recompute every cell within the reach, and nothing else moves.
TEST(ClearanceLayer, WindowUpdatesEqualAFreshComposition) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 12; ++trial) {
    const unsigned int sx = 20 + rng() % 40, sy = 20 + rng() % 40;
    const double resolution = 0.1;
    Cells map = randomCosts(rng, std::size_t(sx) * sy);
    const Settings s = randomSettings(rng, resolution);
    Composed live = compose(sx, sy, resolution, map, s);
    for (int step = 0; step < 8; ++step) {
      const unsigned int w = 1 + rng() % 6, h = 1 + rng() % 6;
      const unsigned int x = rng() % (sx - w + 1), y = rng() % (sy - h + 1);
      Cells patch(std::size_t(w) * h);
      for (unsigned char& v : patch) v = rng() % 3 == 0 ? LETHAL_OBSTACLE : FREE_SPACE;
      for (unsigned int j = 0; j < h; ++j)
        for (unsigned int i = 0; i < w; ++i) map[(y + j) * sx + x + i] = patch[j * w + i];
      live.costs->incomingUpdate(makeUpdate(int(x), int(y), w, h, patch));
      live.stack->update(0.1 * step, 0.0, 0.0);
      ASSERT_EQ(test::cells(live.stack->master()),
                test::cells(compose(sx, sy, resolution, map, s).stack->master()))
          << "trial " << trial << " step " << step;
    }
  }
}

// A window following the robot over a hall of walls and pillars: every published cell must equal
// the same cell of the whole hall composed at the same pose, near the window's edges too, where
// the walls raising its costs lie outside it (in the stack's apron).
struct HallStack {
  LayerStack stack;
  std::shared_ptr<StaticLayer> floor = std::make_shared<StaticLayer>();
  HallStack(const nav_msgs::OccupancyGrid& map, unsigned int sx, unsigned int sy, double ox,
            double oy) {
    floor->incomingMap(map);
    stack.add(floor, "floor");
    stack.add(clearance({0.6, 0.0, 4.0}), "clearance");
    std::shared_ptr<Layer> clear = stack.layers().back();
    clear->setParameter("inscribed_radius", 0.15);
    stack.resize(sx, sy, 0.05, ox, oy);
    geometry_msgs::Point a, b, d;  // at cell centres, as both lattices agree there
    a.x = 3.025, a.y = 2.025, b.x = 4.025, b.y = 2.025, d.x = 3.025, d.y = 3.025;
    stack.setZone("dock", {a, b, d}, PREFERRED_SPACE);
    std::vector<geometry_msgs::Point> robot(4);
    robot[0].x = 0.2, robot[0].y = 0.1, robot[1].x = -0.2, robot[1].y = 0.1;
    robot[2].x = -0.2, robot[2].y = -0.1, robot[3].x = 0.2, robot[3].y = -0.1;
    stack.setFootprint(robot, INSCRIBED_INFLATED_OBSTACLE);
  }
};

TEST(ClearanceLayer, AMovingWindowEqualsTheWholeMapAtTheSamePose) {
  constexpr unsigned int kX = 200, kY = 140, kWindowX = 48, kWindowY = 36;
  constexpr double kRes = 0.05;
  Cells hall(kX * kY, 0);
  for (unsigned int y = 0; y < kY; ++y)
    for (unsigned int x = 0; x < kX; ++x) {
      const bool wall = x < 2 || y < 2 || x >= kX - 2 || y >= kY - 2;
      const bool pillar = (x % 30 < 3) && (y % 25 < 4) && x > 10 && y > 10;
      const bool shelf = y == 70 && x > 40 && x < 160;
      if (wall || pillar || shelf) hall[y * kX + x] = 100;
    }
  const nav_msgs::OccupancyGrid map = makeMap(kX, kY, hall, kRes);
  HallStack whole(map, kX, kY, 0.0, 0.0);
  // The window's origin puts the robot at its centre (to half a cell); poses at cell centres.
  const auto origin = [](double robot, unsigned int cells) { return robot - cells * kRes / 2; };
  double x = 1.225, y = 1.025;
  // On the hall's lattice; later moves are whole cells (updateOrigin truncates toward them).
  const auto lattice = [](double v) { return std::floor(v / kRes) * kRes; };
  HallStack window(map, kWindowX, kWindowY, lattice(origin(x, kWindowX)),
                   lattice(origin(y, kWindowY)));
  ASSERT_EQ(window.stack.apron(), 12u);  // 0.6 m at 0.05 m
  int compared_near_edges = 0;
  for (int step = 0; step < 150; ++step) {
    // Straight, diagonal and back, one or two cells a step, passing pillars, shelf and walls.
    const int phase = step / 30;
    const double dx = phase == 0 ? 0.05 : phase == 1 ? 0.1 : phase == 2 ? 0.05 : -0.1;
    const double dy = phase == 0 ? 0.0 : phase == 1 ? 0.05 : phase == 2 ? 0.05 : -0.05;
    x += phase == 4 ? 0.0 : dx;
    y += phase == 4 ? 0.1 : dy;
    const double yaw = (step % 7 == 3) ? M_PI / 2 : 0.0;
    window.stack.updateOrigin(origin(x, kWindowX), origin(y, kWindowY));
    window.stack.update(x, y, yaw);
    whole.stack.update(x, y, yaw);
    const Kelgrid2D& w = window.stack.master();
    const Kelgrid2D& m = whole.stack.master();
    const long long off_x = std::llround(w.getOriginX() / kRes);
    const long long off_y = std::llround(w.getOriginY() / kRes);
    for (unsigned int j = 0; j < kWindowY; ++j)
      for (unsigned int i = 0; i < kWindowX; ++i) {
        const long long hx = i + off_x, hy = j + off_y;
        if (hx < 0 || hy < 0 || hx >= kX || hy >= kY) continue;
        ASSERT_EQ(+w.getCost(i, j),
                  +m.getCost(static_cast<unsigned int>(hx), static_cast<unsigned int>(hy)))
            << "step " << step << ": window cell (" << i << ", " << j << "), hall cell (" << hx
            << ", " << hy << ")";
        if (i < 12 || j < 12 || i >= kWindowX - 12 || j >= kWindowY - 12) ++compared_near_edges;
      }
  }
  EXPECT_GT(compared_near_edges, 0);
}

TEST(ClearanceLayer, SettingsByNameAndTheFootprintsInscribedRadius) {
  const std::shared_ptr<Layer> layer = PluginLoader().createLayer("clearance");
  ASSERT_NE(std::dynamic_pointer_cast<KelgridLayer>(layer), nullptr);
  EXPECT_FALSE(layer->setParameter("radius", 1.0));
  for (const char* key : {"reach", "inscribed_radius", "decay"})
    for (double bad : {-0.1, double(NAN), double(INFINITY)})
      EXPECT_THROW(layer->setParameter(key, bad), std::invalid_argument) << key << " " << bad;

  // One lethal cell at (10, 10) of 0.05 m cells; a 0.6 m x 0.4 m robot is 0.2 m from its
  // origin to its nearest edge, so cells within 4 cells are inscribed unless the radius is fixed.
  LayerStack stack;
  auto costs = std::make_shared<CostsLayer>();
  stack.add(costs);
  stack.add(layer);
  ASSERT_TRUE(layer->setParameter("reach", 0.5));
  ASSERT_TRUE(layer->setParameter("decay", 10.0));
  stack.resize(21, 21, 0.05, 0.0, 0.0);
  Cells map(21 * 21, CRITICAL_SPACE);  // a critical area takes the raised costs by the max rule
  map[10 * 21 + 10] = LETHAL_OBSTACLE;
  costs->incomingMap(makeMap(21, 21, map, 0.05));
  std::vector<geometry_msgs::Point> robot(4);
  robot[0].x = 0.3, robot[0].y = 0.2, robot[1].x = -0.3, robot[1].y = 0.2;
  robot[2].x = -0.3, robot[2].y = -0.2, robot[3].x = 0.3, robot[3].y = -0.2;
  stack.setFootprint(robot, FREE_SPACE);
  stack.update(0.0, 0.0, 0.0);  // the robot at the corner, partly off the master: unstamped
  const Kelgrid2D& m = stack.master();
  EXPECT_EQ(m.getCost(10, 10), LETHAL_OBSTACLE);
  EXPECT_EQ(m.getCost(14, 10), INSCRIBED_INFLATED_OBSTACLE);              // 0.2 m
  EXPECT_EQ(m.getCost(15, 10), std::lround(252 * std::exp(-10 * 0.05)));  // 0.25 m
  EXPECT_EQ(m.getCost(20, 10), std::lround(252 * std::exp(-10 * 0.3)));   // 0.5 m, the reach
  EXPECT_EQ(m.getCost(20, 11), CRITICAL_SPACE);                           // just beyond it
  ASSERT_TRUE(layer->setParameter("inscribed_radius", 0.0));
  stack.update(0.0, 0.0, 0.0);
  EXPECT_EQ(stack.master().getCost(14, 10), std::lround(252 * std::exp(-10 * 0.2)));
}

}  // namespace
}  // namespace kelgrid_2d
