/*
 * Checks distanceField and squaredDistanceField against distances found by plain search over the
 * obstacles. Small grids, built by hand or from seeded random numbers, go through bruteSquared,
 * whose whole-number squares are then converted to the float or 32-bit form that the library
 * returns and compared for exact equality. The same comparison covers windows with a margin and a
 * cost band, while separate tests cover refused and empty windows and grids with one very long
 * side.
 */
#include "kelgrid_2d/distance_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using kelgrid_2d::DistanceWindow;
using kelgrid_2d::Kelgrid2D;

constexpr unsigned char kWall = kelgrid_2d::LETHAL_OBSTACLE;
constexpr unsigned char kUnknown = kelgrid_2d::NO_INFORMATION;
constexpr unsigned char kFree = kelgrid_2d::FREE_SPACE;
const float kInf = std::numeric_limits<float>::infinity();
// Being the largest value, it loses every std::min against a real squared distance, so it survives
// only where no obstacle was found.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

bool isObstacle(unsigned char cost, unsigned char lowest, unsigned char highest) {
  return cost >= lowest && cost <= highest;
}

// The definition: the smallest squared distance from the cell to any obstacle cell of the whole
// grid, trying every pair; kNone without one.
std::vector<std::uint64_t> bruteSquared(const Kelgrid2D& grid, unsigned char lowest,
                                        unsigned char highest) {
  // The work grows with the square of the cell count: 41 x 29 = 1189 cells already make about 1.4
  // million pairs, so this suits small grids only.
  const unsigned int sx = grid.getSizeInCellsX(), sy = grid.getSizeInCellsY();
  std::vector<std::uint64_t> out(std::size_t(sx) * sy, kNone);
  for (unsigned int y = 0; y < sy; ++y)
    for (unsigned int x = 0; x < sx; ++x)
      for (unsigned int oy = 0; oy < sy; ++oy)
        for (unsigned int ox = 0; ox < sx; ++ox) {
          if (!isObstacle(grid.getCost(ox, oy), lowest, highest)) continue;
          // Widening to a signed type comes first because an unsigned difference such as 2 - 5
          // would wrap instead of giving -3.
          const std::int64_t dx = std::int64_t(ox) - x, dy = std::int64_t(oy) - y;
          std::uint64_t& best = out[std::size_t(y) * sx + x];
          best = std::min<std::uint64_t>(best, dx * dx + dy * dy);
        }
  return out;
}

// The root is taken in double and rounded to float once. The tests compare with ==, so a change in
// how either side rounds can make them fail.
float asDistance(std::uint64_t squared) {
  return squared == kNone ? kInf : static_cast<float>(std::sqrt(static_cast<double>(squared)));
}

// Cells are visited row by row with x running fastest; randomGrid depends on this order, since its
// callback draws new random numbers at each call.
Kelgrid2D gridOf(unsigned int sx, unsigned int sy,
                 const std::function<unsigned char(unsigned int, unsigned int)>& cost) {
  Kelgrid2D grid(sx, sy, 0.05, 0.0, 0.0, kFree);
  for (unsigned int y = 0; y < sy; ++y)
    for (unsigned int x = 0; x < sx; ++x) grid.setCost(x, y, cost(x, y));
  return grid;
}

// One draw in [0, 1) picks the kind of cell: with wall 0.3 and unknown 0.1, 0.25 gives a wall,
// 0.35 an unknown cell and 0.7 a random byte. That byte may itself be the wall or unknown value,
// so even shares of 0 can leave a few such cells.
Kelgrid2D randomGrid(unsigned int sx, unsigned int sy, double wall, double unknown,
                     unsigned int seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return gridOf(sx, sy, [&](unsigned int, unsigned int) -> unsigned char {
    const double r = u(rng);
    return r < wall ? kWall : r < wall + unknown ? kUnknown : static_cast<unsigned char>(rng());
  });
}

struct Case {
  std::string name;
  Kelgrid2D grid;
  unsigned char threshold;
};

std::vector<Case> smallCases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, Kelgrid2D grid, unsigned char threshold = kWall) {
    cases.push_back(Case{std::move(name), std::move(grid), threshold});
  };
  add("empty", gridOf(7, 5, [](unsigned int, unsigned int) { return kFree; }));
  add("all obstacles", gridOf(6, 4, [](unsigned int, unsigned int) { return kWall; }));
  add("one free cell", gridOf(1, 1, [](unsigned int, unsigned int) { return kFree; }));
  add("one obstacle cell", gridOf(1, 1, [](unsigned int, unsigned int) { return kWall; }));
  // The nearest obstacle changes between columns 10 and 11: column 10 is 6 from column 4 and 7
  // from column 17, column 11 the reverse.
  add("one row", gridOf(23, 1, [](unsigned int x, unsigned int) {
        return x == 4 || x == 17 ? kWall : kFree;
      }));
  add("one column",
      gridOf(1, 23, [](unsigned int, unsigned int y) { return y == 0 || y == 9 ? kWall : kFree; }));
  add("corners only", gridOf(13, 9, [](unsigned int x, unsigned int y) {
        return (x == 0 || x == 12) && (y == 0 || y == 8) ? kWall : kFree;
      }));
  add("one cell in the middle", gridOf(15, 11, [](unsigned int x, unsigned int y) {
        return x == 7 && y == 5 ? kWall : kFree;
      }));
  add("unknown counts at or above the threshold", randomGrid(19, 14, 0.0, 0.03, 1));
  add("random sparse", randomGrid(41, 29, 0.01, 0.0, 2));
  add("random dense", randomGrid(37, 31, 0.3, 0.1, 3));
  add("random, threshold 100", randomGrid(33, 17, 0.0, 0.0, 4), 100);
  // Every cost is at least 0, so each cell is its own obstacle and the whole field must be 0.
  add("random, threshold 0 (everything)", randomGrid(9, 8, 0.0, 0.0, 5), 0);
  return cases;
}

TEST(DistanceField, WholeGridEqualsEveryPairBruteForce) {
  for (const Case& c : smallCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint64_t> brute = bruteSquared(c.grid, c.threshold, kUnknown);
    const std::vector<float> field = kelgrid_2d::distanceField(c.grid, c.threshold);
    ASSERT_EQ(field.size(), brute.size());
    for (std::size_t i = 0; i < brute.size(); ++i)
      ASSERT_EQ(field[i], asDistance(brute[i])) << "cell " << i;

    // The squared form gives the same distances as whole numbers.
    DistanceWindow whole;
    // Margin and highest keep their defaults; the comparison holds only if those neither limit the
    // reach nor leave unknown cells out.
    whole.width = c.grid.getSizeInCellsX();
    whole.height = c.grid.getSizeInCellsY();
    whole.lowest = c.threshold;
    std::vector<std::uint32_t> squared;
    ASSERT_TRUE(kelgrid_2d::squaredDistanceField(c.grid, whole, squared));
    ASSERT_EQ(squared.size(), brute.size());
    for (std::size_t i = 0; i < brute.size(); ++i)
      ASSERT_EQ(squared[i], brute[i] == kNone ? UINT32_MAX : brute[i]) << "cell " << i;
  }
}

// A window with a margin equals the whole grid's result on its cells wherever that is within the
// margin and +inf elsewhere, whatever lies outside the widened window; a cost band can leave
// unknown cells out.
TEST(DistanceField, WindowsEqualTheWholeGridWithinTheirMargin) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    const unsigned int sx = 1 + rng() % 24, sy = 1 + rng() % 24;
    const Kelgrid2D grid = randomGrid(sx, sy, (rng() % 4) * 0.02, (rng() % 3) * 0.02, rng());
    DistanceWindow w;
    w.x = rng() % sx;
    w.y = rng() % sy;
    // The + 1 lets the window reach the far edge and also be empty: with sx = 10 and x = 7 the
    // width is 0 to 3.
    w.width = rng() % (sx - w.x + 1);
    w.height = rng() % (sy - w.y + 1);
    // Margin 0 leaves only obstacle cells finite, and 40 exceeds any distance in a 24 x 24 grid.
    const unsigned int margins[] = {0, 1, 2, 3, 5, 8, 13, 40, UINT_MAX};
    w.margin = margins[rng() % 9];
    if (rng() % 2) w.highest = kWall;
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::vector<std::uint64_t> brute = bruteSquared(grid, w.lowest, w.highest);

    std::vector<float> field(3, 1.0f);  // replaced, not appended to
    std::vector<std::uint32_t> squared;
    ASSERT_TRUE(kelgrid_2d::distanceField(grid, w, field));
    ASSERT_TRUE(kelgrid_2d::squaredDistanceField(grid, w, squared));
    ASSERT_EQ(field.size(), std::size_t(w.width) * w.height);
    ASSERT_EQ(squared.size(), field.size());
    for (unsigned int j = 0; j < w.height; ++j)
      for (unsigned int i = 0; i < w.width; ++i) {
        std::uint64_t expected = brute[std::size_t(w.y + j) * sx + w.x + i];
        // The margin is a straight-line radius that includes its end: 5 keeps an offset of (3, 4),
        // squared 25, and drops (5, 1), squared 26. The product is formed in 64 bits because
        // UINT_MAX squared in 32 bits would wrap to 1 and discard nearly everything.
        if (expected != kNone && expected > std::uint64_t(w.margin) * w.margin) expected = kNone;
        ASSERT_EQ(field[std::size_t(j) * w.width + i], asDistance(expected)) << i << ", " << j;
        ASSERT_EQ(squared[std::size_t(j) * w.width + i], expected == kNone ? UINT32_MAX : expected);
      }
  }
}

TEST(DistanceField, RefusesWindowsOutsideTheGrid) {
  const Kelgrid2D grid = randomGrid(10, 8, 0.1, 0.0, 9);
  // In the last entry UINT_MAX + 2 wraps to 1 in 32 bits, so a plain x + width <= 10 test would
  // accept it.
  const struct {
    unsigned int x, y, width, height;
  } bad[] = {{0, 0, 11, 8}, {0, 0, 10, 9}, {10, 0, 1, 1}, {3, 7, 1, 2}, {UINT_MAX, 0, 2, 1}};
  for (const auto& b : bad) {
    DistanceWindow w;
    w.x = b.x, w.y = b.y, w.width = b.width, w.height = b.height;
    // A refused call must leave the caller's vector as it was, unlike an accepted empty window,
    // which clears it.
    std::vector<float> kept(2, 5.0f);
    EXPECT_FALSE(kelgrid_2d::distanceField(grid, w, kept));
    EXPECT_EQ(kept, std::vector<float>(2, 5.0f));
  }
  // An empty window at the far edge lies in the grid and gives nothing.
  DistanceWindow edge;
  edge.x = 10, edge.y = 8;
  std::vector<float> out(2, 5.0f);
  EXPECT_TRUE(kelgrid_2d::distanceField(grid, edge, out));
  EXPECT_TRUE(out.empty());
  // A grid without cells gives an empty field.
  EXPECT_TRUE(kelgrid_2d::distanceField(Kelgrid2D(), kWall).empty());
}

// Rows or columns of 2^20 cells and more overflow 64-bit intermediate values; such grids (at
// most 4096 cells the other way) take the 128-bit path, checked here against a few obstacles.
TEST(DistanceField, GridsWithASideOfAMillionCellsStayExact) {
  const unsigned int long_side = (1u << 20) + 37;
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "tall");
    const unsigned int sx = wide ? long_side : 3, sy = wide ? 3 : long_side;
    Kelgrid2D grid(sx, sy, 1.0, 0.0, 0.0, kFree);
    // Each pair is the position along the long side, then across it; the tall grid swaps them when
    // setting costs and when measuring.
    const unsigned int obstacles[][2] = {{5, 1}, {700000, 0}, {long_side - 1, 2}};
    for (const auto& o : obstacles) grid.setCost(wide ? o[0] : o[1], wide ? o[1] : o[0], kWall);
    const std::vector<float> field = kelgrid_2d::distanceField(grid, kWall);
    ASSERT_EQ(field.size(), std::size_t(sx) * sy);
    for (unsigned int y = 0; y < sy; ++y)
      for (unsigned int x = 0; x < sx; ++x) {
        // Only the three known obstacles are searched, as bruteSquared would face about 3.1
        // million cells squared. Between the first two obstacles the squares reach about 1.2e11,
        // too large for 32 bits.
        std::uint64_t best = kNone;
        for (const auto& o : obstacles) {
          const std::int64_t dx = std::int64_t(wide ? o[0] : o[1]) - x;
          const std::int64_t dy = std::int64_t(wide ? o[1] : o[0]) - y;
          best = std::min<std::uint64_t>(best, dx * dx + dy * dy);
        }
        // ASSERT stops at the first wrong cell, where EXPECT could report millions of them.
        ASSERT_EQ(field[std::size_t(y) * sx + x], asDistance(best)) << x << ", " << y;
      }
  }
}

}  // namespace
