/*
 * Checks how Kelgrid2D converts between world coordinates and cell indices, and how it turns a
 * length into a number of cells. Grid A has unit cells at the origin, so expected indices can be
 * read straight off the coordinates; grid B adds a shifted origin and a resolution that binary
 * floating point cannot hold exactly. The table-driven tests preset their outputs to 77, so a call
 * that writes nothing shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "kelgrid_2d/kelgrid_2d.h"

using kelgrid_2d::Kelgrid2D;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// 2 x 3 cells at 1.0 m from (0, 0), and the same at 0.1 m from (-0.2, 0.2).
Kelgrid2D gridA() { return Kelgrid2D(2, 3, 1.0, 0.0, 0.0, 0); }
Kelgrid2D gridB() { return Kelgrid2D(2, 3, 0.1, -0.2, 0.2, 0); }

}  // namespace

TEST(Coordinates, MapToWorldGivesCellCentres) {
  double wx, wy;
  gridA().mapToWorld(0, 0, wx, wy);
  EXPECT_DOUBLE_EQ(wx, 0.5);
  EXPECT_DOUBLE_EQ(wy, 0.5);
  gridA().mapToWorld(1, 2, wx, wy);
  EXPECT_DOUBLE_EQ(wx, 1.5);
  EXPECT_DOUBLE_EQ(wy, 2.5);
  gridA().mapToWorld(5, 7, wx, wy);  // outside the grid, no complaint
  EXPECT_DOUBLE_EQ(wx, 5.5);
  EXPECT_DOUBLE_EQ(wy, 7.5);
  gridB().mapToWorld(0, 0, wx, wy);
  // Neither 0.1 nor -0.2 has an exact binary form, so (0 + 0.5) * 0.1 - 0.2 meets -0.15 only up to
  // rounding, hence the tolerance.
  EXPECT_NEAR(wx, -0.15, 4e-16);
  EXPECT_NEAR(wy, 0.25, 4e-16);
  gridB().mapToWorld(1, 2, wx, wy);
  EXPECT_NEAR(wx, -0.05, 4e-16);
  EXPECT_NEAR(wy, 0.45, 4e-16);
}

// The expected indices count even when inside is false: past the far edge the call still writes
// the cell it computed, so (2.5, 2.5) on grid A gives false with 2, 2.
struct WorldToMapCase {
  double wx, wy;
  bool inside;
  unsigned int mx, my;
};

TEST(Coordinates, WorldToMapOnGridA) {
  const WorldToMapCase cases[] = {
      {1.5, 2.5, true, 1, 2},    {2.5, 2.5, false, 2, 2}, {0.0, 2.5, true, 0, 2},
      {0.25, 2.5, true, 0, 2},   {0.75, 2.5, true, 0, 2}, {0.9999, 2.5, true, 0, 2},
      {1.0, 2.5, true, 1, 2},    {1.25, 2.5, true, 1, 2}, {1.75, 2.5, true, 1, 2},
      {1.9999, 2.5, true, 1, 2}, {2.0, 2.5, false, 2, 2}, {0.0, 0.0, true, 0, 0},
      {1.5, 3.0, false, 1, 3},
  };
  const Kelgrid2D grid = gridA();
  for (const auto& c : cases) {
    unsigned int mx = 77, my = 77;
    EXPECT_EQ(grid.worldToMap(c.wx, c.wy, mx, my), c.inside) << c.wx << "," << c.wy;
    EXPECT_EQ(mx, c.mx) << c.wx << "," << c.wy;
    EXPECT_EQ(my, c.my) << c.wx << "," << c.wy;
  }
}

TEST(Coordinates, WorldToMapRefusals) {
  const Kelgrid2D grid = gridA();
  unsigned int mx = 77, my = 88;
  EXPECT_FALSE(grid.worldToMap(-0.01, 1.0, mx, my));
  EXPECT_EQ(mx, 77u);  // left of the origin: outputs untouched
  EXPECT_EQ(my, 88u);
  EXPECT_FALSE(grid.worldToMap(kNaN, 1.0, mx, my));
  EXPECT_FALSE(grid.worldToMap(1.0, kNaN, mx, my));
  EXPECT_FALSE(grid.worldToMap(kInf, 1.0, mx, my));
  EXPECT_FALSE(grid.worldToMap(1.0, 3e9, mx, my));  // quotient beyond 2^31
  // Cut to 32 bits, 4294967296 would become column 0 and look valid, so the range has to be
  // checked before the conversion.
  EXPECT_FALSE(grid.worldToMap(4294967296.5, 1.0, mx, my));
  Kelgrid2D empty;
  EXPECT_FALSE(empty.worldToMap(0.0, 0.0, mx, my));
}

TEST(Coordinates, RoundTripOnGridB) {
  const Kelgrid2D grid = gridB();
  double wx, wy;
  grid.mapToWorld(1, 2, wx, wy);
  unsigned int mx, my;
  EXPECT_TRUE(grid.worldToMap(wx, wy, mx, my));
  EXPECT_EQ(mx, 1u);
  EXPECT_EQ(my, 2u);
  int sx, sy;
  grid.worldToMapNoBounds(wx, wy, sx, sy);
  EXPECT_EQ(sx, 1);
  EXPECT_EQ(sy, 2);
  EXPECT_FALSE(grid.worldToMap(2.5, 0.45, mx, my));
  grid.worldToMapEnforceBounds(2.5, 0.45, sx, sy);
  EXPECT_EQ(sx, 1);
  EXPECT_EQ(sy, 2);
  grid.worldToMapNoBounds(2.5, 0.45, sx, sy);
  EXPECT_EQ(sx, 27);
  EXPECT_EQ(sy, 2);
}

struct SignedCase {
  double wx, wy;
  int mx, my;
};

TEST(Coordinates, NoBoundsTruncatesTowardZeroAndSaturates) {
  const SignedCase cases[] = {
      {1.5, 2.5, 1, 2},
      {2.5, 2.5, 2, 2},
      {-0.5, -1.5, 0, -1},
      {-2.7, 9.9, -2, 9},
      {3e9, -3e9, INT_MAX, INT_MIN},
      {kInf, -kInf, INT_MAX, INT_MIN},
      {kNaN, kNaN, 0, 0},
  };
  const Kelgrid2D grid = gridA();
  for (const auto& c : cases) {
    int mx = 77, my = 77;
    grid.worldToMapNoBounds(c.wx, c.wy, mx, my);
    EXPECT_EQ(mx, c.mx) << c.wx;
    EXPECT_EQ(my, c.my) << c.wy;
  }
}

TEST(Coordinates, EnforceBoundsClampsToBorderCells) {
  const SignedCase cases[] = {
      {2.5, 2.5, 1, 2}, {2.0, 2.5, 1, 2}, {-3.0, -3.0, 0, 0},  {5.0, 10.0, 1, 2},
      {2.0, 3.0, 1, 2}, {0.5, 1.5, 0, 1}, {kInf, -kInf, 1, 0}, {kNaN, kNaN, 0, 0},
  };
  const Kelgrid2D grid = gridA();
  for (const auto& c : cases) {
    int mx = 77, my = 77;
    grid.worldToMapEnforceBounds(c.wx, c.wy, mx, my);
    EXPECT_EQ(mx, c.mx) << c.wx;
    EXPECT_EQ(my, c.my) << c.wy;
  }
}

TEST(Coordinates, EnforceBoundsClampsRoundingOntoFarEdge) {
  // -0.05 passes the far-edge comparison (0.05 * 3 - 0.2 rounds above it) yet its quotient
  // truncates to 3, one past the last column.
  const Kelgrid2D grid(3, 3, 0.05, -0.2, -0.2, 0);
  // These two checks confirm that the arithmetic really produces the rounding case; without it the
  // clamp below would not be exercised.
  ASSERT_LT(-0.05, 0.05 * 3 + -0.2);
  ASSERT_EQ(static_cast<int>((-0.05 - -0.2) / 0.05), 3);
  int mx, my;
  grid.worldToMapEnforceBounds(-0.05, -0.05, mx, my);
  EXPECT_EQ(mx, 2);
  EXPECT_EQ(my, 2);
}

TEST(Coordinates, EnforceBoundsOnEmptyGrid) {
  const Kelgrid2D empty;
  int mx, my;
  empty.worldToMapEnforceBounds(-1.0, 0.0, mx, my);
  // No index is valid without cells: one axis ends at 0 and the other at size - 1 = -1, so a
  // caller must not index with the result.
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, -1);
}

TEST(Coordinates, CellDistanceRoundsUp) {
  Kelgrid2D a = gridA();
  EXPECT_EQ(a.cellDistance(0.0), 0u);
  EXPECT_EQ(a.cellDistance(1.0), 1u);
  EXPECT_EQ(a.cellDistance(1.01), 2u);
  EXPECT_EQ(a.cellDistance(-2.0), 0u);
  EXPECT_EQ(a.cellDistance(kNaN), 0u);
  EXPECT_EQ(a.cellDistance(kInf), UINT_MAX);
  EXPECT_EQ(a.cellDistance(1e12), UINT_MAX);
  Kelgrid2D b = gridB();
  // 0.2 / 0.1 has to stay at 2 and not be pushed up to 3, while 0.25 / 0.1 = 2.5 rounds up to 3.
  EXPECT_EQ(b.cellDistance(0.2), 2u);
  EXPECT_EQ(b.cellDistance(0.25), 3u);
}
