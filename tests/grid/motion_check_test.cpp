#include "kelgrid_2d/motion_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/footprint_cost.h"

namespace {

namespace kg = kelgrid_2d;
using kg::Kelgrid2D;
using kg::MapLocation;
using kg::Pose2D;

geometry_msgs::Point point(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

Pose2D along(const Pose2D& a, const Pose2D& b, double t) {
  const double turn = std::remainder(b.yaw - a.yaw, 2 * M_PI);
  return Pose2D{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.yaw + t * turn};
}

// The oracle: whether the footprint placed at the pose covers the cell, by the fill's definition
// (every column from the leftmost to the rightmost vertex cell, from its lowest to its highest
// cell of the outline that the grid's own tracer draws), or has a vertex outside the grid.
enum class Placed { kClear, kCovers, kOutside };
Placed covers(Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
              const Pose2D& pose, MapLocation cell) {
  std::vector<MapLocation> vertices;
  for (const geometry_msgs::Point& p : kg::placeFootprint(footprint, pose.x, pose.y, pose.yaw)) {
    MapLocation m{};
    if (!grid.worldToMap(p.x, p.y, m.x, m.y)) return Placed::kOutside;
    vertices.push_back(m);
  }
  unsigned int left = vertices[0].x, right = vertices[0].x;
  for (const MapLocation& v : vertices) {
    left = std::min(left, v.x);
    right = std::max(right, v.x);
  }
  if (cell.x < left || cell.x > right) return Placed::kClear;
  std::vector<MapLocation> outline;
  grid.polygonOutlineCells(vertices, outline);
  unsigned int low = UINT_MAX, high = 0;
  for (const MapLocation& c : outline)
    if (c.x == cell.x) {
      low = std::min(low, c.y);
      high = std::max(high, c.y);
    }
  return cell.y >= low && cell.y <= high ? Placed::kCovers : Placed::kClear;
}

// 10,000 random motions of small random convex footprints (triangles to hexagons), moving up
// to a metre and turning up to half a turn, past one obstacle cell placed near their path. The
// oracle samples each motion so finely that no vertex moves more than a fiftieth of a cell
// between samples: every cell it finds covered, checkMotion must have read (zero misses), and
// no later than the oracle's first colliding sample; its last valid pose must be valid. A
// stretch shorter than the oracle's spacing can make checkMotion find a collision the oracle
// does not: allowed, but rare.
TEST(CheckMotion, NoMissAgainstAFinelySampledSweepPastSingleCells) {
  const double res = 0.1;
  Kelgrid2D grid(60, 60, res, -3.0, -3.0, kg::FREE_SPACE);
  std::mt19937 rng(2026);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int collisions = 0, extra = 0;
  for (int motion = 0; motion < 10000; ++motion) {
    // A convex polygon: points on an ellipse at sorted angles.
    const int n = 3 + static_cast<int>(unit(rng) * 4);
    const double ax = 0.1 + 0.3 * unit(rng), ay = 0.1 + 0.3 * unit(rng);
    std::vector<double> angles(n);
    for (double& a : angles) a = 2 * M_PI * unit(rng);
    std::sort(angles.begin(), angles.end());
    std::vector<geometry_msgs::Point> footprint;
    for (double a : angles) footprint.push_back(point(ax * std::cos(a), ay * std::sin(a)));

    const Pose2D a{-1.0 + 2.0 * unit(rng), -1.0 + 2.0 * unit(rng), M_PI * (2 * unit(rng) - 1)};
    const double heading = 2 * M_PI * unit(rng), length = unit(rng);
    const Pose2D b{a.x + length * std::cos(heading), a.y + length * std::sin(heading),
                   a.yaw + M_PI * (unit(rng) - 0.5)};
    // The obstacle: a cell near a point of the path.
    const Pose2D near = along(a, b, unit(rng));
    MapLocation cell{};
    ASSERT_TRUE(grid.worldToMap(near.x + 0.6 * (unit(rng) - 0.5), near.y + 0.6 * (unit(rng) - 0.5),
                                cell.x, cell.y));
    grid.setCost(cell.x, cell.y, kg::LETHAL_OBSTACLE);

    const kg::MotionCheck check = kg::checkMotion(grid, footprint, a, b);
    double reach = 0.0;
    for (const auto& p : footprint) reach = std::max(reach, std::hypot(p.x, p.y));
    const double travel = std::hypot(b.x - a.x, b.y - a.y) +
                          reach * std::fabs(std::remainder(b.yaw - a.yaw, 2 * M_PI));
    const int samples = std::max(2, static_cast<int>(std::ceil(travel / (res / 50))));
    double first = -1.0;
    for (int i = 0; i <= samples && first < 0.0; ++i) {
      const double t = static_cast<double>(i) / samples;
      if (covers(grid, footprint, along(a, b, t), cell) == Placed::kCovers) first = t;
    }
    if (first >= 0.0) {
      ++collisions;
      ASSERT_FALSE(check.free) << "missed: motion " << motion << ", oracle collides at " << first;
      ASSERT_LE(check.collision, first + 1e-9) << "late: motion " << motion;
    } else if (!check.free) {
      ++extra;
    }
    if (!check.free) {
      ASSERT_LT(check.last_valid, check.collision + (check.collision == 0.0 ? 1e-300 : 0.0));
      if (check.collision > 0.0) {
        EXPECT_TRUE(kg::footprintFree(grid, footprint, along(a, b, check.last_valid)))
            << "motion " << motion;
      }
    } else {
      EXPECT_EQ(check.collision, 1.0);
      EXPECT_EQ(check.last_valid, 1.0);
    }
    grid.setCost(cell.x, cell.y, kg::FREE_SPACE);
  }
  EXPECT_GT(collisions, 2000);    // the obstacles lie in the way often enough to matter
  EXPECT_LT(extra, 10000 / 100);  // stretches the oracle steps over: rare
}

TEST(CheckMotion, StartsEndsBandsAndTheGridsEdge) {
  Kelgrid2D grid(50, 20, 0.1, 0.0, 0.0, kg::FREE_SPACE);
  const std::vector<geometry_msgs::Point> box = {point(0.2, 0.1), point(0.2, -0.1),
                                                 point(-0.2, -0.1), point(-0.2, 0.1)};
  const Pose2D a{0.5, 1.0, 0.0}, b{4.5, 1.0, 0.0};
  EXPECT_TRUE(kg::checkMotion(grid, box, a, b).free);
  grid.setCost(30, 10, kg::NO_INFORMATION);  // x 3.0-3.1
  kg::MotionCheck check = kg::checkMotion(grid, box, a, b);
  ASSERT_FALSE(check.free);
  EXPECT_FALSE(check.outside);
  // The front edge (x + 0.2) reaches cell 30 when x reaches 2.8: t = 2.3 / 4.
  EXPECT_NEAR(check.collision, 2.3 / 4.0, 1e-9);
  EXPECT_LT(check.last_valid, check.collision);
  EXPECT_GT(check.last_valid, check.collision - 0.1 / 4.0);  // within a cell of it
  // Unknown cells let through when the band stops at lethal.
  kg::CostBand lethal_only;
  lethal_only.highest = kg::LETHAL_OBSTACLE;
  EXPECT_TRUE(kg::checkMotion(grid, box, a, b, lethal_only).free);
  // A start already in collision: nothing valid.
  check = kg::checkMotion(grid, box, Pose2D{3.0, 1.0, 0.5}, b);
  EXPECT_FALSE(check.free);
  EXPECT_EQ(check.collision, 0.0);
  EXPECT_EQ(check.last_valid, 0.0);
  // Leaving the grid: the first pose with a vertex outside collides, as outside.
  check = kg::checkMotion(grid, box, a, Pose2D{0.5, 2.5, 0.0}, lethal_only);
  EXPECT_FALSE(check.free);
  EXPECT_TRUE(check.outside);
  EXPECT_NEAR(check.collision, (1.9 - 1.0) / 1.5, 1e-9);
  // A turn on the spot sweeps the corners' arcs: a cell the two end poses leave clear.
  Kelgrid2D open(40, 40, 0.05, 0.0, 0.0, kg::FREE_SPACE);
  const std::vector<geometry_msgs::Point> bar = {point(0.6, 0.05), point(0.6, -0.05),
                                                 point(-0.6, -0.05), point(-0.6, 0.05)};
  const Pose2D from{1.0, 1.0, 0.0}, to{1.0, 1.0, M_PI / 2};
  unsigned int mx = 0, my = 0;
  open.worldToMap(1.0 + 0.55 * std::cos(M_PI / 4), 1.0 + 0.55 * std::sin(M_PI / 4), mx, my);
  open.setCost(mx, my, kg::LETHAL_OBSTACLE);
  EXPECT_TRUE(kg::footprintFree(open, bar, from));
  EXPECT_TRUE(kg::footprintFree(open, bar, to));
  check = kg::checkMotion(open, bar, from, to);
  EXPECT_FALSE(check.free);
  EXPECT_NEAR(check.collision, 0.5, 0.1);
  // A NaN pose collides at once.
  EXPECT_FALSE(kg::checkMotion(grid, box, a, Pose2D{std::nan(""), 1.0, 0.0}).free);
}

TEST(FootprintFree, AgreesWithTheFootprintQueryOnRandomGridsAndBands) {
  Kelgrid2D grid(40, 30, 0.05, -0.5, 0.25, kg::FREE_SPACE);
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> cost(0, 255), cx(0, 39), cy(0, 29);
  for (int i = 0; i < 60; ++i)
    grid.setCost(cx(rng), cy(rng), static_cast<unsigned char>(cost(rng)));
  const std::vector<geometry_msgs::Point> footprint = {point(0.3, 0.0), point(-0.1, 0.2),
                                                       point(-0.2, -0.15)};
  std::uniform_real_distribution<double> x(-0.7, 1.7), y(0.1, 1.9), yaw(-3.2, 3.2);
  for (const kg::CostBand band : {kg::CostBand{}, kg::CostBand{200, 254}, kg::CostBand{0, 0}}) {
    for (int i = 0; i < 2000; ++i) {
      const Pose2D pose{x(rng), y(rng), yaw(rng)};
      const kg::FootprintCost summary = kg::footprintCost(grid, footprint, pose);
      const bool expected = summary.inside && summary.countBetween(band.lowest, band.highest) == 0;
      ASSERT_EQ(kg::footprintFree(grid, footprint, pose, band), expected);
    }
  }
}

}  // namespace
