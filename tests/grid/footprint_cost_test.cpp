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

// The maximum of `costs` read in order up to the first at or above `threshold`, as the max-only
// forms promise; `cells` names each cost's cell.
kelgrid_2d::MaxCost maxOfSequence(const std::vector<unsigned char>& costs,
                                  const std::vector<kelgrid_2d::MapLocation>& cells,
                                  unsigned char threshold, bool inside = true) {
  kelgrid_2d::MaxCost m;
  m.inside = inside;
  for (std::size_t i = 0; inside && i < costs.size(); ++i) {
    m.max_cost = std::max(m.max_cost, costs[i]);
    if (costs[i] >= threshold) {
      m.reached = true;
      m.cell = cells[i];
      break;
    }
  }
  return m;
}

// The cells of `grid` holding 1 in `stamped`, in reading order: the array's own order, rows from
// row 0 up, columns left to right.
void stampedInOrder(const Kelgrid2D& grid, const Kelgrid2D& stamped,
                    std::vector<unsigned char>& costs,
                    std::vector<kelgrid_2d::MapLocation>& cells) {
  for (unsigned int y = 0; y < grid.getSizeInCellsY(); ++y)
    for (unsigned int x = 0; x < grid.getSizeInCellsX(); ++x)
      if (stamped.getCost(x, y) == 1) {
        costs.push_back(grid.getCost(x, y));
        cells.push_back(kelgrid_2d::MapLocation{x, y});
      }
}

void expectSameMax(const kelgrid_2d::MaxCost& actual, const kelgrid_2d::MaxCost& expected,
                   const std::string& what) {
  EXPECT_EQ(actual.inside, expected.inside) << what;
  EXPECT_EQ(int(actual.max_cost), int(expected.max_cost)) << what;
  EXPECT_EQ(actual.reached, expected.reached) << what;
  if (expected.reached) {
    EXPECT_EQ(actual.cell.x, expected.cell.x) << what;
    EXPECT_EQ(actual.cell.y, expected.cell.y) << what;
  }
}

// Thresholds worth trying on the test grids' costs: none reached, all reached, the collision
// question, and costs the grids hold.
const unsigned char kThresholds[] = {255, 254, 253, 0, 1, 60, 61, 100};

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
    std::vector<unsigned char> costs;
    std::vector<kelgrid_2d::MapLocation> cells;
    if (inside) stampedInOrder(grid, stamped, costs, cells);
    const unsigned char threshold = kThresholds[seed % 8];
    expectSameMax(kelgrid_2d::footprintMaxCost(grid, polygon, threshold),
                  maxOfSequence(costs, cells, threshold, inside),
                  describe(grid, polygon) + " threshold " + std::to_string(threshold));
    if (::testing::Test::HasFailure()) return;
  }
}

// Robot-sized boxes (up to 32 x 32 cells) take their outline from 16-bit vector arithmetic whose
// divisions are exact only within bounds that every edge of up to 31 cells each way keeps: each
// such edge, traced both ways (the polygon a, b, a), and each edge of a triangle with a far third
// vertex, against the stamp. Edges of 32 rows take the scalar outline on the other side of the
// limit.
TEST(FootprintCost, EveryEdgeOfARobotSizedBoxReadsTheStamp) {
  TestGrid grid(80, 80, 1.0, 0.0, 0.0, 0);
  std::mt19937 rng(3);
  for (std::size_t i = 0; i < 80 * 80; ++i)
    grid.getCharMap()[i] = static_cast<unsigned char>(rng());
  for (int dx = -32; dx <= 32; ++dx) {
    for (int dy = -32; dy <= 32; ++dy) {
      const geometry_msgs::Point a = point(40.5, 40.5), b = point(40.5 + dx, 40.5 + dy);
      const geometry_msgs::Point c =
          point(40.5 + (dy > 0 ? 31 : -31) * (dx > 0 ? -0.5 : 0.5), 40.5 + (dx > 0 ? 12 : -12));
      for (const Polygon& polygon : {Polygon{a, b, a}, Polygon{a, b, c}, Polygon{b, a, c}}) {
        Kelgrid2D stamped = scratchFor(grid);
        ASSERT_TRUE(stamped.setConvexPolygonCost(polygon, 1));
        expectSame(kelgrid_2d::footprintCost(grid, polygon), summaryOfStamped(grid, stamped, true),
                   describe(grid, polygon));
        std::vector<unsigned char> costs;
        std::vector<kelgrid_2d::MapLocation> cells;
        stampedInOrder(grid, stamped, costs, cells);
        for (unsigned char threshold : {255, 200}) {
          expectSameMax(kelgrid_2d::footprintMaxCost(grid, polygon, threshold),
                        maxOfSequence(costs, cells, threshold), describe(grid, polygon));
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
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

  // The max-only form: lethal at (2, 2) comes before unknown at (4, 3) in reading order. Only the
  // unknown cell, which nothing exceeds, stops the plain maximum; the collision question stops at
  // the lethal cell, its maximum only known to reach the threshold.
  grid.setCost(4, 3, kelgrid_2d::NO_INFORMATION);
  const kelgrid_2d::MaxCost top = kelgrid_2d::footprintMaxCost(grid, rectangle);
  EXPECT_EQ(top.max_cost, kelgrid_2d::NO_INFORMATION);
  EXPECT_TRUE(top.reached);
  EXPECT_EQ(top.cell.x, 4u);
  EXPECT_EQ(top.cell.y, 3u);
  const kelgrid_2d::MaxCost hit =
      kelgrid_2d::footprintMaxCost(grid, rectangle, kelgrid_2d::LETHAL_OBSTACLE);
  EXPECT_EQ(hit.max_cost, kelgrid_2d::LETHAL_OBSTACLE);
  EXPECT_TRUE(hit.reached);
  EXPECT_EQ(hit.cell.x, 2u);
  EXPECT_EQ(hit.cell.y, 2u);
  const kelgrid_2d::MaxCost none =
      kelgrid_2d::footprintMaxCost(grid, {point(1.5, 1.5), point(2.5, 1.5), point(2.5, 1.5)});
  EXPECT_EQ(none.max_cost, kelgrid_2d::FREE_SPACE);
  EXPECT_FALSE(none.reached);
  EXPECT_FALSE(
      kelgrid_2d::footprintMaxCost(grid, {point(1.5, 1.5), point(10.5, 1.5), point(4.5, 3.5)})
          .inside);
  EXPECT_TRUE(kelgrid_2d::footprintMaxCost(grid, {point(1.5, 1.5), point(4.5, 3.5)}).inside);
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
    const unsigned char threshold = kThresholds[seed % 8];
    expectSameMax(kelgrid_2d::footprintMaxCost(grid, footprint, pose, threshold),
                  kelgrid_2d::footprintMaxCost(grid, placed, threshold), describe(grid, placed));
  }
}

TEST(LineCost, ReadsTheCellsTheTracedLineVisits) {
  for (unsigned int seed = 0; seed < 500; ++seed) {
    Random r(seed);
    TestGrid grid = r.grid(seed % 25 == 0 ? 1500 : 50);  // some lines beyond 1024 cells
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
    std::vector<unsigned char> costs;
    std::vector<kelgrid_2d::MapLocation> in_order;
    for (unsigned int index : visited) {
      kelgrid_2d::MapLocation m{};
      grid.indexToCells(index, m.x, m.y);
      in_order.push_back(m);
      costs.push_back(grid.getCharMap()[index]);
    }
    const unsigned char threshold = kThresholds[seed % 8];
    expectSameMax(kelgrid_2d::lineMaxCost(grid, a.x, a.y, b.x, b.y, threshold),
                  maxOfSequence(costs, in_order, threshold), "line " + std::to_string(seed));
  }
  // The max-only form reads short lines sixteen cells at a time, each block's indices advanced
  // from the last one's: every line from one cell to each cell within 40 (every direction, blocks
  // of every fill), with thresholds that stop it in every block or not at all.
  TestGrid costs(81, 81, 1.0, 0.0, 0.0, 0);
  std::mt19937 rng(9);
  for (std::size_t i = 0; i < 81 * 81; ++i)
    costs.getCharMap()[i] = static_cast<unsigned char>(rng() % 250);
  for (int dx = -40; dx <= 40; ++dx) {
    for (int dy = -40; dy <= 40; ++dy) {
      std::vector<unsigned char> line_costs;
      std::vector<kelgrid_2d::MapLocation> in_order;
      costs.raytraceLine(
          [&](unsigned int index) {
            kelgrid_2d::MapLocation m{};
            costs.indexToCells(index, m.x, m.y);
            in_order.push_back(m);
            line_costs.push_back(costs.getCharMap()[index]);
          },
          40, 40, 40 + dx, 40 + dy);
      for (unsigned char threshold : {255, 249, 245, 200}) {
        expectSameMax(kelgrid_2d::lineMaxCost(costs, 40.5, 40.5, 40.5 + dx, 40.5 + dy, threshold),
                      maxOfSequence(line_costs, in_order, threshold),
                      "line to " + std::to_string(dx) + "," + std::to_string(dy));
      }
      if (::testing::Test::HasFailure()) return;
    }
  }

  TestGrid grid(5, 5, 1.0, 0.0, 0.0, 0);
  EXPECT_FALSE(kelgrid_2d::lineCost(grid, 0.5, 0.5, 5.0, 0.5).inside);
  EXPECT_FALSE(kelgrid_2d::lineCost(grid, -0.1, 0.5, 2.5, 0.5).inside);
  EXPECT_EQ(kelgrid_2d::lineCost(grid, 2.5, 2.5, 2.5, 2.5).cells, 1u);
  EXPECT_FALSE(kelgrid_2d::lineMaxCost(grid, 0.5, 0.5, 5.0, 0.5).inside);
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
    // Long moves, short ones, turns on the spot, and straight moves (one yaw throughout).
    const double yaw_b = r.uniform(-4.0, 4.0);
    const Pose2D b = seed % 3 == 0   ? Pose2D{a.x, a.y, yaw_b}
                     : seed % 6 == 1 ? Pose2D{pb.x, pb.y, a.yaw}
                                     : Pose2D{pb.x, pb.y, yaw_b};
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

// A random path: a walk of small steps with turns on the spot, now and then a jump, and poses
// near the grid's edges so that some reach outside.
std::vector<Pose2D> randomPath(Random& r, const Kelgrid2D& grid) {
  const double res = grid.getResolution();
  const geometry_msgs::Point start = r.inside(grid);
  std::vector<Pose2D> path{Pose2D{start.x, start.y, r.uniform(-4.0, 4.0)}};
  const int n = 1 + static_cast<int>(r.rng() % 25);
  for (int i = 1; i < n; ++i) {
    Pose2D p = path.back();
    switch (r.rng() % 6) {
      case 0:  // a turn on the spot
        p.yaw += r.uniform(-2.0, 2.0);
        break;
      case 1: {  // a jump
        const geometry_msgs::Point q = r.inside(grid);
        p = Pose2D{q.x, q.y, r.uniform(-4.0, 4.0)};
        break;
      }
      default:
        p.x += r.uniform(-1.5, 1.5) * res;
        p.y += r.uniform(-1.5, 1.5) * res;
        p.yaw += r.uniform(-0.3, 0.3);
    }
    path.push_back(p);
  }
  return path;
}

// The path query's answers by stamping: pose after pose into a grid of its own, each pose's cells
// in reading order.
struct StampedPath {
  FootprintCost summary;              // the union of all poses
  kelgrid_2d::SweptMaxCost max_cost;  // for the threshold given
  // Every cell of the union with the first pose covering it, poses in order, each pose's new
  // cells in reading order.
  std::vector<std::pair<std::size_t, kelgrid_2d::MapLocation>> owners;
  std::size_t first_outside = 0;  // the path's length when none is
};

StampedPath stampPath(const Kelgrid2D& grid, const Polygon& footprint,
                      const std::vector<Pose2D>& path, unsigned char threshold) {
  StampedPath out;
  Kelgrid2D all = scratchFor(grid);
  bool inside = true, stopped = false;
  out.max_cost.first_blocked = path.size();
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Polygon placed = kelgrid_2d::placeFootprint(footprint, path[i].x, path[i].y, path[i].yaw);
    Kelgrid2D one = scratchFor(grid);
    if (!one.setConvexPolygonCost(placed, 1)) {
      if (inside) out.first_outside = i;
      inside = false;
      if (!stopped) {
        out.max_cost.first_blocked = i;
        out.max_cost.outside = true;
        stopped = true;
      }
      continue;
    }
    std::vector<unsigned char> costs;
    std::vector<kelgrid_2d::MapLocation> cells;
    stampedInOrder(grid, one, costs, cells);
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (!stopped) {
        out.max_cost.max_cost = std::max(out.max_cost.max_cost, costs[k]);
        if (costs[k] >= threshold) {
          out.max_cost.first_blocked = i;
          out.max_cost.reached = true;
          out.max_cost.cell = cells[k];
          stopped = true;
        }
      }
      if (all.getCost(cells[k].x, cells[k].y) == 0 && inside) out.owners.emplace_back(i, cells[k]);
      all.setCost(cells[k].x, cells[k].y, 1);
    }
  }
  if (inside) out.first_outside = path.size();
  out.summary = summaryOfStamped(grid, all, inside);
  return out;
}

TEST(SweptFootprintCost, OverAPathReadsTheUnionOnceInMotionOrder) {
  for (unsigned int seed = 0; seed < 400; ++seed) {
    Random r(seed);
    const TestGrid grid = r.grid(60);
    const double res = grid.getResolution();
    // A robot's rectangle, or a triangle (one run per row), or a dented outline (two runs).
    const Polygon shapes[] = {
        {point(3.5 * res, 2 * res), point(3.5 * res, -2 * res), point(-3 * res, -2.5 * res),
         point(-3 * res, 2.5 * res)},
        {point(4 * res, 0), point(-2 * res, 3 * res), point(-2 * res, -3 * res)},
        {point(4 * res, 3 * res), point(0, 0.5 * res), point(-4 * res, 3 * res),
         point(-4 * res, -3 * res), point(4 * res, -3 * res)}};
    const Polygon& footprint = shapes[seed % 3];
    const std::vector<Pose2D> path = randomPath(r, grid);
    const unsigned char threshold = kThresholds[seed % 8];
    const StampedPath expected = stampPath(grid, footprint, path, threshold);
    const std::string what = "path " + std::to_string(seed);

    expectSame(kelgrid_2d::sweptFootprintCost(grid, footprint, path), expected.summary, what);
    const kelgrid_2d::SweptMaxCost m = kelgrid_2d::sweptMaxCost(grid, footprint, path, threshold);
    EXPECT_EQ(m.first_blocked, expected.max_cost.first_blocked) << what;
    EXPECT_EQ(m.outside, expected.max_cost.outside) << what;
    EXPECT_EQ(m.reached, expected.max_cost.reached) << what;
    EXPECT_EQ(int(m.max_cost), int(expected.max_cost.max_cost)) << what;
    if (expected.max_cost.reached) {
      EXPECT_EQ(m.cell.x, expected.max_cost.cell.x) << what;
      EXPECT_EQ(m.cell.y, expected.max_cost.cell.y) << what;
    }

    std::vector<std::pair<std::size_t, kelgrid_2d::MapLocation>> visited;
    const std::size_t end = kelgrid_2d::forEachSweptRun(
        grid, footprint, path,
        [&](std::size_t pose, unsigned int row, unsigned int column, std::size_t count) {
          for (std::size_t k = 0; k < count; ++k)
            visited.emplace_back(pose, kelgrid_2d::MapLocation{column + unsigned(k), row});
          return true;
        });
    EXPECT_EQ(end, expected.first_outside) << what;
    if (expected.summary.inside) {
      ASSERT_EQ(visited.size(), expected.owners.size()) << what;
      for (std::size_t k = 0; k < visited.size(); ++k) {
        EXPECT_EQ(visited[k].first, expected.owners[k].first) << what << " cell " << k;
        EXPECT_EQ(visited[k].second.x, expected.owners[k].second.x) << what << " cell " << k;
        EXPECT_EQ(visited[k].second.y, expected.owners[k].second.y) << what << " cell " << k;
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// A path back and forth over the same columns, in passes a little further apart than the
// footprint is high: most columns hold several intervals of the union, met again on every return,
// and far more of them than the swept query keeps before it merges its list mid-walk.
TEST(SweptFootprintCost, PassesBackAndForthOverTheSameColumns) {
  for (unsigned int seed = 0; seed < 6; ++seed) {
    Random r(seed);
    TestGrid grid(48, 64, 1.0, 0.0, 0.0, 0);
    for (std::size_t i = 0; i < 48 * 64; ++i)
      grid.getCharMap()[i] = static_cast<unsigned char>(r.rng());
    const Polygon footprint = {point(2.5, 1.5), point(-2.5, 1.5), point(-2.5, -1.5),
                               point(2.5, -1.5)};
    const double gap = 3.0 + 0.5 * seed;  // from touching passes to passes apart
    std::vector<Pose2D> path;
    for (int round = 0; round < 3; ++round)
      for (int pass = 0; pass < 10; ++pass)
        for (int k = 0; k <= 20; ++k) {
          const double along = pass % 2 == 0 ? k : 20 - k;
          path.push_back(Pose2D{5.0 + 1.8 * along + r.uniform(-0.3, 0.3),
                                4.0 + gap * pass + 0.4 * round + r.uniform(-0.3, 0.3),
                                r.uniform(-0.2, 0.2)});
        }
    const std::string what = "gap " + std::to_string(gap);
    const StampedPath expected = stampPath(grid, footprint, path, kelgrid_2d::NO_INFORMATION);
    ASSERT_TRUE(expected.summary.inside) << what;
    expectSame(kelgrid_2d::sweptFootprintCost(grid, footprint, path), expected.summary, what);
  }
}

// Footprints wider than 32 columns or taller than 254 rows at some poses, beside robot-sized
// ones on the same path: the two forms the swept query keeps a pose's column ranges in.
TEST(SweptFootprintCost, PosesOfEverySizeOnOnePath) {
  for (unsigned int seed = 0; seed < 12; ++seed) {
    Random r(seed);
    const bool tall = seed % 2 == 1;
    TestGrid grid(tall ? 80 : 120, tall ? 330 : 120, 0.1, 0.0, 0.0, 0);
    const std::size_t n = std::size_t(grid.getSizeInCellsX()) * grid.getSizeInCellsY();
    const unsigned char costs[] = {0, 0, 0, 40, 253, 254};
    for (std::size_t i = 0; i < n; ++i) grid.getCharMap()[i] = costs[r.rng() % 6];
    // Long and thin: about 32 cells long, or more than 255 rows tall.
    const double half = tall ? r.uniform(13.0, 13.5) : r.uniform(1.5, 1.7), width = 0.6;
    const Polygon footprint = {point(half, width), point(-half, width), point(-half, -width),
                               point(half, -width)};
    std::vector<Pose2D> path;
    Pose2D p{2.0, tall ? 16.5 : 6.0, tall ? kPi / 2 : r.uniform(-4.0, 4.0)};
    const double turn = tall ? 0.01 : 1.0;  // a tall one stays inside
    for (int k = 0; k < 20; ++k) {
      path.push_back(p);
      if (k % 5 == 4) {
        p.yaw += turn * r.uniform(-1.0, 1.0);  // a turn on the spot
      } else {
        p.x += r.uniform(-0.05, 0.25);
        p.y += r.uniform(-0.15, 0.15);
        p.yaw += turn * r.uniform(-0.1, 0.1);
      }
    }
    const std::string what = "seed " + std::to_string(seed);
    const StampedPath expected = stampPath(grid, footprint, path, kelgrid_2d::NO_INFORMATION);
    ASSERT_TRUE(expected.summary.inside) << what;
    expectSame(kelgrid_2d::sweptFootprintCost(grid, footprint, path), expected.summary, what);
  }
}

// A move ending in the grid's last cells, which the swept query reads sixteen at a time: nothing
// past the grid's end is read or counted.
TEST(SweptFootprintCost, AMoveIntoTheGridsLastCells) {
  for (unsigned int side : {17u, 20u, 33u}) {
    Random r(side);
    TestGrid grid(side, 12, 1.0, 0.0, 0.0, 0);
    for (std::size_t i = 0; i < std::size_t(side) * 12; ++i)
      grid.getCharMap()[i] = static_cast<unsigned char>(1 + r.rng() % 250);
    const Polygon footprint = {point(1.4, 1.4), point(-1.4, 1.4), point(-1.4, -1.4),
                               point(1.4, -1.4)};
    const std::vector<Pose2D> path =
        kelgrid_2d::sweptPoses(footprint, {side - 8.0, 8.0, 0.3}, {side - 1.5, 10.5, 0.0}, 0.5);
    const std::string what = "side " + std::to_string(side);
    const StampedPath expected = stampPath(grid, footprint, path, kelgrid_2d::NO_INFORMATION);
    ASSERT_TRUE(expected.summary.inside) << what;
    expectSame(kelgrid_2d::sweptFootprintCost(grid, footprint, path), expected.summary, what);
  }
}

TEST(SweptFootprintCost, AVisitReturningFalseStopsTheWalkAtItsPose) {
  TestGrid grid(40, 40, 0.1, 0.0, 0.0, kelgrid_2d::FREE_SPACE);
  const Polygon footprint = {point(0.3, 0.2), point(-0.3, 0.2), point(-0.3, -0.2),
                             point(0.3, -0.2)};
  const std::vector<Pose2D> path =
      kelgrid_2d::sweptPoses(footprint, {1.0, 1.0, 0.0}, {3.0, 2.0, 1.0}, 0.05);
  std::size_t last = 0;
  EXPECT_EQ(
      kelgrid_2d::forEachSweptRun(grid, footprint, path,
                                  [&](std::size_t pose, unsigned int, unsigned int, std::size_t) {
                                    last = pose;
                                    return pose < 3;
                                  }),
      3u);
  EXPECT_EQ(last, 3u);
  // The pose of the first lethal cell along the move is the first blocked one.
  grid.setCost(25, 15, kelgrid_2d::LETHAL_OBSTACLE);
  const kelgrid_2d::SweptMaxCost m =
      kelgrid_2d::sweptMaxCost(grid, footprint, path, kelgrid_2d::LETHAL_OBSTACLE);
  ASSERT_TRUE(m.reached);
  EXPECT_EQ(m.cell.x, 25u);
  EXPECT_EQ(m.cell.y, 15u);
  EXPECT_FALSE(kelgrid_2d::footprintMaxCost(grid, footprint, path[m.first_blocked - 1],
                                            kelgrid_2d::LETHAL_OBSTACLE)
                   .reached);
  EXPECT_TRUE(kelgrid_2d::footprintMaxCost(grid, footprint, path[m.first_blocked],
                                           kelgrid_2d::LETHAL_OBSTACLE)
                  .reached);
  EXPECT_EQ(kelgrid_2d::sweptMaxCost(grid, footprint, {}).first_blocked, 0u);
}

}  // namespace
