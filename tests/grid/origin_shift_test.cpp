#include <gtest/gtest.h>

#include <climits>

#include "test_grid.h"

using kelgrid_2d::test::numberedGrid;
using kelgrid_2d::test::TestGrid;

namespace {

// Checks every cell of a 10 x 10 numbered grid after a shift of (sx, sy) cells.
void expectShifted(const TestGrid& grid, int sx, int sy) {
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) {
      const int oc = c + sx, orow = r + sy;
      const bool kept = oc >= 0 && oc < 10 && orow >= 0 && orow < 10;
      EXPECT_EQ(grid.getCost(c, r), kept ? oc + 10 * orow : 0)
          << "shift " << sx << "," << sy << " cell " << c << "," << r;
    }
}

}  // namespace

TEST(UpdateOrigin, ShiftsByWholeCellsTruncatedTowardZero) {
  struct Case {
    double new_x, new_y;
    int sx, sy;
    double origin_x, origin_y;
  };
  const Case cases[] = {
      {3.7, -2.2, 3, -2, 3.0, -2.0},    {-2.7, 0.0, -2, 0, -2.0, 0.0},
      {0.0, 4.0, 0, 4, 0.0, 4.0},       {-9.5, -9.5, -9, -9, -9.0, -9.0},
      {9.0, 9.0, 9, 9, 9.0, 9.0},       {25.0, 0.0, 25, 0, 25.0, 0.0},
      {0.0, -10.0, 0, -10, 0.0, -10.0}, {-40.0, 40.0, -40, 40, -40.0, 40.0},
  };
  for (const auto& c : cases) {
    TestGrid grid = numberedGrid(10, 10);
    unsigned char* array = grid.getCharMap();
    grid.updateOrigin(c.new_x, c.new_y);
    EXPECT_EQ(grid.getOriginX(), c.origin_x);
    EXPECT_EQ(grid.getOriginY(), c.origin_y);
    EXPECT_EQ(grid.getCharMap(), array);  // shifted in place
    EXPECT_EQ(grid.getSizeInCellsX(), 10u);
    expectShifted(grid, c.sx, c.sy);
  }
}

TEST(UpdateOrigin, SpotValues) {
  TestGrid grid = numberedGrid(10, 10);
  grid.updateOrigin(3.7, -2.2);
  EXPECT_EQ(grid.getCost(0, 2), 3);
  EXPECT_EQ(grid.getCost(6, 9), 79);
}

TEST(UpdateOrigin, LessThanOneCellChangesNothing) {
  TestGrid grid = numberedGrid(10, 10);
  grid.updateOrigin(0.9, -0.9);
  EXPECT_EQ(grid.getOriginX(), 0.0);
  EXPECT_EQ(grid.getOriginY(), 0.0);
  expectShifted(grid, 0, 0);
}

TEST(UpdateOrigin, HugeShiftSaturatesAndClears) {
  TestGrid grid = numberedGrid(10, 10);
  grid.updateOrigin(1e300, -1e300);
  for (unsigned int i = 0; i < 100; ++i) EXPECT_EQ(grid.getCharMap()[i], 0);
}

TEST(UpdateOrigin, KeepsNonUnitResolutionAligned) {
  TestGrid grid = numberedGrid(10, 10, 0.5, 1.0, 1.0, 0);
  grid.updateOrigin(2.3, 0.4);  // 2.6 cells right, -1.2 cells down
  EXPECT_DOUBLE_EQ(grid.getOriginX(), 2.0);
  EXPECT_DOUBLE_EQ(grid.getOriginY(), 0.5);
  expectShifted(grid, 2, -1);
}
