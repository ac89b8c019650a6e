#include "kelgrid_2d/distance_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using kelgrid_2d::DistanceMap;
using kelgrid_2d::DistanceWindow;
using kelgrid_2d::Kelgrid2D;

constexpr unsigned char kWall = kelgrid_2d::LETHAL_OBSTACLE;
constexpr unsigned char kFree = kelgrid_2d::FREE_SPACE;
const double kInf = std::numeric_limits<double>::infinity();

// A grid whose origin and resolution are not round, so that no point sits on a lattice by luck.
constexpr double kRes = 0.1, kOx = -1.3, kOy = 0.7;

Kelgrid2D randomGrid(unsigned int sx, unsigned int sy, double wall, unsigned int seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution is_wall(wall);
  Kelgrid2D grid(sx, sy, kRes, kOx, kOy, kFree);
  for (unsigned int y = 0; y < sy; ++y)
    for (unsigned int x = 0; x < sx; ++x)
      if (is_wall(rng)) grid.setCost(x, y, kWall);
  return grid;
}

// The definition: the distance from the point to the nearest obstacle cell's centre, over every
// cell; also the distance to the second nearest, to tell where the nearest one is unambiguous.
struct Nearest {
  double first = kInf, second = kInf;
  double ox = 0.0, oy = 0.0;  // the nearest centre
};
Nearest bruteNearest(const Kelgrid2D& grid, double px, double py) {
  Nearest n;
  for (unsigned int y = 0; y < grid.getSizeInCellsY(); ++y)
    for (unsigned int x = 0; x < grid.getSizeInCellsX(); ++x) {
      if (grid.getCost(x, y) < kWall) continue;
      double cx = 0.0, cy = 0.0;
      grid.mapToWorld(x, y, cx, cy);
      const double d = std::hypot(px - cx, py - cy);
      if (d < n.first) {
        n.second = n.first;
        n.first = d;
        n.ox = cx;
        n.oy = cy;
      } else if (d < n.second) {
        n.second = d;
      }
    }
  return n;
}

// A point drawn uniformly over the grid's area (edges and border half cells included).
struct PointSource {
  explicit PointSource(const Kelgrid2D& grid, unsigned int seed)
      : rng(seed),
        x(grid.getOriginX(), grid.getOriginX() + grid.getSizeInCellsX() * grid.getResolution()),
        y(grid.getOriginY(), grid.getOriginY() + grid.getSizeInCellsY() * grid.getResolution()) {}
  std::mt19937 rng;
  std::uniform_real_distribution<double> x, y;
};

TEST(DistanceMap, WithinTheStatedBoundOfTheExactDistanceAndExactAtCentres) {
  for (unsigned int seed = 1; seed <= 6; ++seed) {
    const Kelgrid2D grid = randomGrid(31, 23, seed % 2 ? 0.02 : 0.15, seed);
    const DistanceMap map(grid);
    PointSource points(grid, 100 + seed);
    double largest_error = 0.0;
    for (int i = 0; i < 2000; ++i) {
      const double px = points.x(points.rng), py = points.y(points.rng);
      const double expected = bruteNearest(grid, px, py).first;
      const double error = std::fabs(map.distance(px, py) - expected);
      ASSERT_LE(error, kRes / std::sqrt(2.0) + 1e-6)
          << "seed " << seed << " at " << px << ", " << py;
      largest_error = std::max(largest_error, error);
    }
    // The bound is not loose by an order of magnitude: interpolation across a ridge nears it.
    EXPECT_GT(largest_error, 0.1 * kRes) << "seed " << seed;
    for (unsigned int y = 0; y < grid.getSizeInCellsY(); y += 3)
      for (unsigned int x = 0; x < grid.getSizeInCellsX(); x += 2) {
        double cx = 0.0, cy = 0.0;
        grid.mapToWorld(x, y, cx, cy);
        EXPECT_NEAR(map.distance(cx, cy), bruteNearest(grid, cx, cy).first, 1e-5);
      }
  }
}

// The gradient against central finite differences twice: of the exact distance, where the
// nearest obstacle is unambiguous and a few cells away (the field is smooth there and its
// interpolation turns the direction by little), and of the interpolated value itself inside a
// square of centres (where the value is a smooth bilinear function: the derivative must match).
TEST(DistanceMap, GradientAgreesWithFiniteDifferences) {
  const double h = 1e-6;
  for (unsigned int seed = 1; seed <= 4; ++seed) {
    const Kelgrid2D grid = randomGrid(40, 30, 0.004, seed);
    const DistanceMap map(grid);
    PointSource points(grid, 200 + seed);
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
      const double px = points.x(points.rng), py = points.y(points.rng);
      const DistanceMap::Sample s = map.sample(px, py);

      const double u = (px - kOx) / kRes - 0.5, v = (py - kOy) / kRes - 0.5;
      const double fu = u - std::floor(u), fv = v - std::floor(v);
      if (u > 0.0 && v > 0.0 && u < 39.0 && v < 29.0 && fu > 1e-3 && fu < 1 - 1e-3 && fv > 1e-3 &&
          fv < 1 - 1e-3 && std::isfinite(s.distance)) {
        EXPECT_NEAR(s.dx, (map.distance(px + h, py) - map.distance(px - h, py)) / (2 * h), 1e-4);
        EXPECT_NEAR(s.dy, (map.distance(px, py + h) - map.distance(px, py - h)) / (2 * h), 1e-4);
      }

      const Nearest n = bruteNearest(grid, px, py);
      if (!(n.first > 3 * kRes && n.second - n.first > 2 * kRes)) continue;
      if (!(u > 0.0 && v > 0.0 && u < 39.0 && v < 29.0)) continue;  // not the border half cell
      const double ex =
          (bruteNearest(grid, px + h, py).first - bruteNearest(grid, px - h, py).first) / (2 * h);
      const double ey =
          (bruteNearest(grid, px, py + h).first - bruteNearest(grid, px, py - h).first) / (2 * h);
      const double cosine = (s.dx * ex + s.dy * ey) / (std::hypot(s.dx, s.dy) * std::hypot(ex, ey));
      EXPECT_GT(cosine, std::cos(10.0 * M_PI / 180.0))
          << "seed " << seed << " at " << px << ", " << py;
      // And it points away from the nearest obstacle.
      EXPECT_GT(s.dx * (px - n.ox) + s.dy * (py - n.oy), 0.0);
      ++compared;
    }
    EXPECT_GT(compared, 500) << "seed " << seed;
  }
}

TEST(DistanceMap, ObstaclesInfinityOutsideAndTheBorder) {
  // 6 x 4 cells at 0.1 from (-1.3, 0.7): a 2 x 2 obstacle block at columns 1-2, rows 1-2.
  Kelgrid2D grid(6, 4, kRes, kOx, kOy, kFree);
  for (unsigned int y = 1; y <= 2; ++y)
    for (unsigned int x = 1; x <= 2; ++x) grid.setCost(x, y, kWall);
  const DistanceMap map(grid);
  auto centre = [](double cx, double cy, double& wx, double& wy) {
    wx = kOx + (cx + 0.5) * kRes;
    wy = kOy + (cy + 0.5) * kRes;
  };
  double wx = 0.0, wy = 0.0;

  centre(1.5, 1.5, wx, wy);  // amid the block's four centres
  DistanceMap::Sample s = map.sample(wx, wy);
  EXPECT_DOUBLE_EQ(s.distance, 0.0);
  EXPECT_EQ(s.dx, 0.0);
  EXPECT_EQ(s.dy, 0.0);

  centre(3.0, 1.0, wx, wy);  // the free centre beside the block
  EXPECT_NEAR(map.distance(wx, wy), kRes, 1e-7);
  centre(2.5, 1.25, wx, wy);  // halfway out of the block: rising at one per metre along x
  s = map.sample(wx, wy);
  EXPECT_NEAR(s.distance, 0.5 * kRes, 1e-7);
  EXPECT_NEAR(s.dx, 1.0, 1e-6);
  EXPECT_NEAR(s.dy, 0.0, 1e-6);

  // The border half cell: constant across it, no derivative across it.
  centre(5.0, 0.0, wx, wy);
  const double corner = map.distance(wx, wy);
  s = map.sample(wx + 0.45 * kRes, wy - 0.45 * kRes);
  EXPECT_DOUBLE_EQ(s.distance, corner);
  EXPECT_EQ(s.dx, 0.0);
  EXPECT_EQ(s.dy, 0.0);

  // Outside: where worldToMap refuses the point.
  const double far_x = kOx + 6 * kRes, far_y = kOy + 4 * kRes;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto [px, py] : std::vector<std::pair<double, double>>{{kOx - 1e-9, 1.0},
                                                              {-1.0, kOy - 1e-9},
                                                              {far_x, 0.8},
                                                              {-1.0, far_y},
                                                              {nan, 0.8},
                                                              {-1.0, nan},
                                                              {1e300, 1e300},
                                                              {-kInf, 0.8}}) {
    unsigned int mx = 0, my = 0;
    ASSERT_FALSE(grid.worldToMap(px, py, mx, my));
    s = map.sample(px, py);
    EXPECT_TRUE(std::isnan(s.distance) && std::isnan(s.dx) && std::isnan(s.dy)) << px << ", " << py;
    EXPECT_TRUE(std::isnan(map.distance(px, py)));
  }
  EXPECT_FALSE(std::isnan(map.distance(kOx, kOy)));  // the origin is in cell (0, 0)

  // No obstacle: +inf everywhere, gradient 0.
  const DistanceMap empty(Kelgrid2D(6, 4, kRes, kOx, kOy, kFree));
  s = empty.sample(-1.0, 0.9);
  EXPECT_EQ(s.distance, kInf);
  EXPECT_EQ(s.dx, 0.0);
  EXPECT_EQ(s.dy, 0.0);
  EXPECT_EQ(empty.distance(-1.0, 0.9), kInf);
  // A grid without cells: everything is outside.
  EXPECT_TRUE(std::isnan(DistanceMap(Kelgrid2D()).distance(0.0, 0.0)));
  EXPECT_TRUE(std::isnan(DistanceMap().distance(0.0, 0.0)));
}

TEST(DistanceMap, UnknownCellsByThresholdOrBandAndTheWindowForm) {
  Kelgrid2D grid(10, 1, 1.0, 0.0, 0.0, kFree);
  grid.setCost(0, 0, kWall);
  grid.setCost(9, 0, kelgrid_2d::NO_INFORMATION);
  EXPECT_DOUBLE_EQ(DistanceMap(grid).distance(8.5, 0.5), 1.0);  // unknown counts by threshold

  DistanceWindow lethal_only;
  lethal_only.width = 10;
  lethal_only.height = 1;
  lethal_only.highest = kWall;
  EXPECT_DOUBLE_EQ(DistanceMap(grid, lethal_only).distance(8.5, 0.5), 8.0);

  // A window: its own origin, its margin turning far obstacles into +inf, and +inf reaching
  // every point whose square of centres holds such a cell.
  DistanceWindow window = lethal_only;
  window.x = 4;
  window.width = 4;
  window.margin = 5;
  const DistanceMap part(grid, window);
  EXPECT_EQ(part.getOriginX(), 4.0);
  EXPECT_EQ(part.getSizeInCellsX(), 4u);
  EXPECT_TRUE(std::isnan(part.distance(3.9, 0.5)));
  EXPECT_DOUBLE_EQ(part.distance(4.5, 0.5), 4.0);
  EXPECT_DOUBLE_EQ(part.distance(5.0, 0.5), 4.5);  // cell 5 at the margin, still in reach
  EXPECT_EQ(part.distance(5.5, 0.5), kInf);        // its square holds cell 6, beyond it
}

TEST(DistanceMap, RefusesAWindowOutsideTheGridOrAGridWithoutArray) {
  Kelgrid2D grid(10, 4, 1.0, 0.0, 0.0, kFree);
  DistanceWindow window;
  window.x = 8;
  window.width = 3;
  window.height = 1;
  EXPECT_THROW(DistanceMap(grid, window), std::invalid_argument);
  window.x = 11;
  window.width = 0;
  EXPECT_THROW(DistanceMap(grid, window), std::invalid_argument);
  struct Bare : Kelgrid2D {
    using Kelgrid2D::deleteMaps;
  };
  Bare bare;
  bare.resizeMap(3, 3, 1.0, 0.0, 0.0);
  bare.deleteMaps();
  EXPECT_THROW(DistanceMap{bare}, std::invalid_argument);
}

TEST(DistanceMap, ArrayFormsGiveTheSingleResultsBitForBit) {
  const Kelgrid2D grid = randomGrid(25, 17, 0.05, 9);
  const DistanceMap map(grid);
  std::mt19937 rng(4);
  // Points inside and around the grid.
  std::uniform_real_distribution<double> x(kOx - 0.3, kOx + 2.8), y(kOy - 0.3, kOy + 2.0);
  const std::size_t n = 500;
  std::vector<double> xy(2 * n), d(n), d2(n), g(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    xy[2 * i] = x(rng);
    xy[2 * i + 1] = y(rng);
  }
  map.distances(xy.data(), n, d.data());
  map.samples(xy.data(), n, d2.data(), g.data());
  auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (std::size_t i = 0; i < n; ++i) {
    const DistanceMap::Sample s = map.sample(xy[2 * i], xy[2 * i + 1]);
    EXPECT_TRUE(same(d[i], s.distance) && same(d2[i], s.distance)) << i;
    EXPECT_TRUE(same(g[2 * i], s.dx) && same(g[2 * i + 1], s.dy)) << i;
  }
}

}  // namespace
