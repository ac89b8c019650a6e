#include "kelgrid_2d/footprint_cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kelgrid_2d/footprint.h"
#include "test_grid.h"

namespace {

using kelgrid_2d::FootprintCost;
using kelgrid_2d::Kelgrid2D;
using kelgrid_2d::Pose2D;
using kelgrid_2d::test::TestGrid;
using Polygon = std::vector<geometry_msgs::Point>;

const double kPi = 3.14159265358979323846;

geometry_msgs::Point point(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

using CellSet = std::set<std::pair<unsigned, unsigned>>;

// The summary of a set of cells, summed the plain way.
FootprintCost summaryOf(const Kelgrid2D& grid, const CellSet& cells, bool inside = true) {
  FootprintCost s;
  s.inside = inside;
  for (const auto& c : cells) {
    const unsigned char cost = grid.getCost(c.first, c.second);
    ++s.count[cost];
    s.max_cost = std::max(s.max_cost, cost);
  }
  s.cells = cells.size();
  return s;
}

// A grid of zeros with the geometry of `grid`, for stamping 1 into.
Kelgrid2D scratchFor(const Kelgrid2D& grid) {
  return Kelgrid2D(grid.getSizeInCellsX(), grid.getSizeInCellsY(), grid.getResolution(),
                   grid.getOriginX(), grid.getOriginY(), 0);
}

// The summary of the cells of `grid` that hold 1 in `stamped`.
FootprintCost summaryOfStamped(const Kelgrid2D& grid, const Kelgrid2D& stamped, bool inside) {
  FootprintCost s;
  s.inside = inside;
  if (!inside) return s;
  const std::size_t n = std::size_t(grid.getSizeInCellsX()) * grid.getSizeInCellsY();
  for (std::size_t i = 0; i < n; ++i) {
    if (stamped.getCharMap()[i] != 1) continue;
    const unsigned char cost = grid.getCharMap()[i];
    ++s.count[cost];
    s.max_cost = std::max(s.max_cost, cost);
    ++s.cells;
  }
  return s;
}

std::string describe(const Kelgrid2D& grid, const Polygon& polygon) {
  std::ostringstream s;
  s.precision(17);
  s << grid.getSizeInCellsX() << "x" << grid.getSizeInCellsY() << " res " << grid.getResolution()
    << " origin " << grid.getOriginX() << "," << grid.getOriginY() << " vertices";
  for (const auto& p : polygon) s << " (" << p.x << ", " << p.y << ")";
  return s.str();
}

void expectSame(const FootprintCost& actual, const FootprintCost& expected,
                const std::string& what) {
  EXPECT_EQ(actual.inside, expected.inside) << what;
  EXPECT_EQ(actual.cells, expected.cells) << what;
  EXPECT_EQ(int(actual.max_cost), int(expected.max_cost)) << what;
  EXPECT_TRUE(actual.count == expected.count) << what;
}

// Random grids of random costs and random polygons in their world frame: convex, star-shaped,
// self-crossing, collinear, and sometimes with a vertex just outside.
struct Random {
  std::mt19937 rng;
  explicit Random(unsigned int seed) : rng(seed) {}
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  }

  TestGrid grid(unsigned int max_side) {
    const unsigned int sx = 1 + rng() % max_side, sy = 1 + rng() % max_side;
    TestGrid g(sx, sy, uniform(0.02, 1.5), uniform(-20.0, 20.0), uniform(-20.0, 20.0), 0);
    // A few costs only, so that runs of one cost and mixed runs both occur.
    const unsigned char costs[] = {0, 20, 60, 60, 60, 100, 253, 254, 255, 17};
    for (std::size_t i = 0; i < std::size_t(sx) * sy; ++i) g.getCharMap()[i] = costs[rng() % 10];
    return g;
  }

  geometry_msgs::Point inside(const Kelgrid2D& g) {
    const double w = g.getSizeInCellsX() * g.getResolution();
    const double h = g.getSizeInCellsY() * g.getResolution();
    return point(g.getOriginX() + uniform(0.0, 0.9999) * w,
                 g.getOriginY() + uniform(0.0, 0.9999) * h);
  }

  Polygon polygon(const Kelgrid2D& g, int kind) {
    Polygon p;
    const double w = g.getSizeInCellsX() * g.getResolution();
    const double h = g.getSizeInCellsY() * g.getResolution();
    const double cx = g.getOriginX() + w / 2, cy = g.getOriginY() + h / 2;
    const int n = 3 + static_cast<int>(rng() % 60);  // beyond the 32 held on the stack
    switch (kind) {
      case 0:    // convex, either orientation
      case 1: {  // star-shaped
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(uniform(0.0, 2 * kPi));
        std::sort(angles.begin(), angles.end());
        if (rng() % 2) std::reverse(angles.begin(), angles.end());
        for (double a : angles) {
          const double r = kind == 0 ? 0.49 : uniform(0.05, 0.49);
          p.push_back(point(cx + r * w * std::cos(a), cy + r * h * std::sin(a)));
        }
        break;
      }
      case 2:  // self-crossing, with repeated vertices
        for (int i = 0; i < n % 12; ++i)
          p.push_back(rng() % 4 == 0 && !p.empty() ? p[rng() % p.size()] : inside(g));
        break;
      default: {  // collinear
        const geometry_msgs::Point a = inside(g), b = inside(g);
        for (int i = 0; i < 3 + n % 4; ++i) {
          const double t = uniform(0.0, 1.0);
          p.push_back(point(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
        }
      }
    }
    if (rng() % 10 == 0 && !p.empty()) {  // a vertex just past the far edge or the origin
      geometry_msgs::Point& v = p[rng() % p.size()];
      v.x = rng() % 2 ? g.getOriginX() + w : g.getOriginX() - 1e-9;
    }
    return p;
  }
};

TEST(FootprintCost, ReadsExactlyTheCellsTheStampWrites) {
  for (unsigned int seed = 0; seed < 2000; ++seed) {
    Random r(seed);
    // Mostly small grids; some wide enough for polygons beyond the stack scratch.
    const TestGrid grid = r.grid(seed % 40 == 0 ? 800 : 40);
    const Polygon polygon = r.polygon(grid, static_cast<int>(seed % 4));
    Kelgrid2D stamped = scratchFor(grid);
    const bool inside = stamped.setConvexPolygonCost(polygon, 1);
    expectSame(kelgrid_2d::footprintCost(grid, polygon), summaryOfStamped(grid, stamped, inside),
               describe(grid, polygon));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(FootprintCost, SummarisesTheCostsUnderARectangle) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, kelgrid_2d::FREE_SPACE);
  grid.setCost(2, 2, kelgrid_2d::LETHAL_OBSTACLE);
  grid.setCost(3, 2, kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE);
  grid.setCost(9, 9, kelgrid_2d::NO_INFORMATION);  // outside the rectangle
  const Polygon rectangle = {point(1.5, 1.5), point(4.5, 1.5), point(4.5, 3.5), point(1.5, 3.5)};
  const FootprintCost c = kelgrid_2d::footprintCost(grid, rectangle);
  EXPECT_TRUE(c.inside);
  EXPECT_EQ(c.cells, 12u);
  EXPECT_EQ(c.max_cost, kelgrid_2d::LETHAL_OBSTACLE);
  EXPECT_EQ(c.count[kelgrid_2d::FREE_SPACE], 10u);
  EXPECT_TRUE(c.anyLethal());
  EXPECT_FALSE(c.anyUnknown());
  EXPECT_EQ(c.countBetween(kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE, kelgrid_2d::NO_INFORMATION),
            2u);

  // Fewer than three vertices read nothing; a vertex outside reads nothing and says so.
  const FootprintCost two = kelgrid_2d::footprintCost(grid, {point(1.5, 1.5), point(4.5, 3.5)});
  EXPECT_TRUE(two.inside);
  EXPECT_EQ(two.cells, 0u);
  const FootprintCost out =
      kelgrid_2d::footprintCost(grid, {point(1.5, 1.5), point(10.5, 1.5), point(4.5, 3.5)});
  EXPECT_FALSE(out.inside);
  EXPECT_EQ(out.cells, 0u);
  EXPECT_EQ(out.count[kelgrid_2d::FREE_SPACE], 0u);
}

TEST(FootprintCost, AtAPoseReadsTheStampOfThePlacedFootprint) {
  for (unsigned int seed = 0; seed < 300; ++seed) {
    Random r(seed);
    const TestGrid grid = r.grid(60);
    const double res = grid.getResolution();
    const Polygon footprint = {point(3 * res, 2 * res), point(3 * res, -2 * res),
                               point(-3 * res, -2 * res), point(-3.3 * res, 0.1),
                               point(-3 * res, 2 * res)};
    const geometry_msgs::Point at = r.inside(grid);
    const Pose2D pose{at.x, at.y, r.uniform(-10.0, 10.0)};
    const Polygon placed = kelgrid_2d::placeFootprint(footprint, pose.x, pose.y, pose.yaw);
    expectSame(kelgrid_2d::footprintCost(grid, footprint, pose),
               kelgrid_2d::footprintCost(grid, placed), describe(grid, placed));
  }
}

TEST(LineCost, ReadsTheCellsTheTracedLineVisits) {
  for (unsigned int seed = 0; seed < 500; ++seed) {
    Random r(seed);
    TestGrid grid = r.grid(50);
    const geometry_msgs::Point a = r.inside(grid), b = r.inside(grid);
    std::vector<unsigned int> visited;
    unsigned int ax, ay, bx, by;
    ASSERT_TRUE(grid.worldToMap(a.x, a.y, ax, ay));
    ASSERT_TRUE(grid.worldToMap(b.x, b.y, bx, by));
    grid.raytraceLine([&](unsigned int index) { visited.push_back(index); }, ax, ay, bx, by);
    CellSet cells;
    for (unsigned int index : visited) {
      unsigned int x, y;
      grid.indexToCells(index, x, y);
      cells.emplace(x, y);
    }
    ASSERT_EQ(cells.size(), visited.size());  // no cell twice
    expectSame(kelgrid_2d::lineCost(grid, a.x, a.y, b.x, b.y), summaryOf(grid, cells),
               "line " + std::to_string(seed));
  }
  TestGrid grid(5, 5, 1.0, 0.0, 0.0, 0);
  EXPECT_FALSE(kelgrid_2d::lineCost(grid, 0.5, 0.5, 5.0, 0.5).inside);
  EXPECT_FALSE(kelgrid_2d::lineCost(grid, -0.1, 0.5, 2.5, 0.5).inside);
  EXPECT_EQ(kelgrid_2d::lineCost(grid, 2.5, 2.5, 2.5, 2.5).cells, 1u);
}

// The union of stamping each pose: the footprint at a, b and as many evenly spaced poses between
// as keep every footprint point within `step` of its place at the pose before.
FootprintCost stampedSweep(const Kelgrid2D& grid, const Polygon& footprint, const Pose2D& a,
                           const Pose2D& b, double step) {
  double radius = 0.0;
  for (const auto& p : footprint) radius = std::max(radius, std::sqrt(p.x * p.x + p.y * p.y));
  double turn = std::fmod(b.yaw - a.yaw, 2 * kPi);
  if (turn > kPi) turn -= 2 * kPi;
  if (turn < -kPi) turn += 2 * kPi;
  const double moved = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
  const int intervals =
      std::max(1, static_cast<int>(std::ceil((moved + radius * std::fabs(turn)) / step)));
  Kelgrid2D stamped = scratchFor(grid);
  bool inside = true;
  for (int i = 0; i <= intervals; ++i) {
    const double t = double(i) / intervals;
    const Pose2D p =
        i == intervals ? b : Pose2D{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.yaw + t * turn};
    inside =
        stamped.setConvexPolygonCost(kelgrid_2d::placeFootprint(footprint, p.x, p.y, p.yaw), 1) &&
        inside;
  }
  return summaryOfStamped(grid, stamped, inside);
}

TEST(SweptFootprintCost, EqualsTheUnionOfStampingEveryPose) {
  for (unsigned int seed = 0; seed < 300; ++seed) {
    Random r(seed);
    const TestGrid grid = r.grid(70);
    const double res = grid.getResolution();
    const Polygon footprint = {point(3.5 * res, 2 * res), point(3.5 * res, -2 * res),
                               point(-3 * res, -2.5 * res), point(-3 * res, 2.5 * res)};
    const geometry_msgs::Point pa = r.inside(grid), pb = r.inside(grid);
    const Pose2D a{pa.x, pa.y, r.uniform(-4.0, 4.0)};
    // Long moves, short ones, and turns on the spot.
    const Pose2D b = seed % 3 == 0 ? Pose2D{a.x, a.y, r.uniform(-4.0, 4.0)}
                                   : Pose2D{pb.x, pb.y, r.uniform(-4.0, 4.0)};
    const double step = res * r.uniform(0.3, 4.0);
    expectSame(kelgrid_2d::sweptFootprintCost(grid, footprint, a, b, step),
               stampedSweep(grid, footprint, a, b, step), "sweep " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(SweptFootprintCost, StandingStillIsThePoseAndBadStepsThrow) {
  Random r(3);
  const TestGrid grid = r.grid(40);
  const Polygon footprint = {point(0.2, 0.1), point(-0.2, 0.1), point(0.0, -0.2)};
  const geometry_msgs::Point at = r.inside(grid);
  const Pose2D pose{at.x, at.y, 0.7};
  expectSame(kelgrid_2d::sweptFootprintCost(grid, footprint, pose, pose, 0.1),
             kelgrid_2d::footprintCost(grid, footprint, pose), "standing still");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double step : {0.0, -1.0, nan, std::numeric_limits<double>::infinity(), 1e-12})
    EXPECT_THROW(kelgrid_2d::sweptFootprintCost(grid, footprint, pose, Pose2D{0, 0, 0}, step),
                 std::invalid_argument)
        << step;
  EXPECT_FALSE(
      kelgrid_2d::sweptFootprintCost(grid, footprint, pose, Pose2D{nan, 0, 0}, 0.1).inside);
}

}  // namespace
