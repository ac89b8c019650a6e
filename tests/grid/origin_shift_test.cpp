#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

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

namespace {

// The shift by its definition, cell by cell: new cell (c, r) holds old cell (c + sx, r + sy) where
// that lies in the grid, else the default value.
std::vector<unsigned char> shiftedByCopy(const TestGrid& grid, int sx, int sy) {
  const int w = static_cast<int>(grid.getSizeInCellsX());
  const int h = static_cast<int>(grid.getSizeInCellsY());
  std::vector<unsigned char> out(static_cast<size_t>(w) * h, grid.getDefaultValue());
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int oc = c + sx, orow = r + sy;
      if (oc >= 0 && oc < w && orow >= 0 && orow < h) out[r * w + c] = grid.getCost(oc, orow);
    }
  return out;
}

}  // namespace

// Every shift direction and size, on grids wider than high and higher than wide, against the
// definition.
TEST(UpdateOrigin, EveryShiftMatchesTheCellByCellDefinition) {
  const unsigned int sizes[][2] = {{7, 5}, {5, 7}, {1, 6}, {6, 1}, {33, 17}};
  for (const auto& size : sizes) {
    const int w = static_cast<int>(size[0]), h = static_cast<int>(size[1]);
    for (int sy = -h - 1; sy <= h + 1; ++sy)
      for (int sx = -w - 1; sx <= w + 1; ++sx) {
        TestGrid grid = numberedGrid(size[0], size[1], 1.0, 0.0, 0.0, 201);
        const std::vector<unsigned char> expected = shiftedByCopy(grid, sx, sy);
        grid.updateOrigin(sx + 0.5 * (sx >= 0 ? 1 : -1), sy + 0.25 * (sy >= 0 ? 1 : -1));
        ASSERT_EQ(std::vector<unsigned char>(grid.getCharMap(), grid.getCharMap() + w * h),
                  expected)
            << w << "x" << h << " shift " << sx << "," << sy;
        EXPECT_EQ(grid.getOriginX(), sx);
        EXPECT_EQ(grid.getOriginY(), sy);
      }
  }
}

namespace {

// How a derived grid's resetMaps writes the cell array: the kept region must come through each.
enum class Reset { kBase, kResetMapWholeGrid, kWritesArray, kOwnValue };

// A derived grid keeping a second per-cell array, reset through the resetMaps extension point.
class DerivedGrid : public TestGrid {
 public:
  explicit DerivedGrid(Reset how) : TestGrid(10, 10, 1.0, 0.0, 0.0, 0), how_(how) {}
  void resetMaps() override {
    const unsigned int cells = size_x_ * size_y_;
    switch (how_) {
      case Reset::kBase:
        TestGrid::resetMaps();
        break;
      case Reset::kResetMapWholeGrid:
        resetMap(0, 0, size_x_, size_y_);
        break;
      case Reset::kWritesArray:
        std::fill_n(char_map_, cells, default_value_);
        break;
      case Reset::kOwnValue:
        std::fill_n(char_map_, cells, kOwn);
        break;
    }
    ++resets;
    std::fill(extra.begin(), extra.end(), 0);
  }
  // What the cells that open up hold: whatever resetMaps wrote.
  unsigned char fresh() const { return how_ == Reset::kOwnValue ? kOwn : 0; }

  static constexpr unsigned char kOwn = 42;
  int resets = 0;
  std::vector<int> extra = std::vector<int>(100, 7);

 private:
  Reset how_;
};

}  // namespace

// Each way of resetting, with shifts whose fresh cells lie right, left, above and below the kept
// region: kept cells hold their old costs, fresh cells what resetMaps wrote.
TEST(UpdateOrigin, KeptRegionSurvivesEveryDerivedReset) {
  const int shifts[][2] = {{3, -2}, {-4, 1}, {0, 5}, {-1, 0}, {9, 9}};
  for (const Reset how :
       {Reset::kBase, Reset::kResetMapWholeGrid, Reset::kWritesArray, Reset::kOwnValue}) {
    for (const auto& shift : shifts) {
      SCOPED_TRACE(testing::Message() << "reset " << static_cast<int>(how) << " shift " << shift[0]
                                      << "," << shift[1]);
      DerivedGrid grid(how);
      for (unsigned int i = 0; i < 100; ++i) grid.getCharMap()[i] = static_cast<unsigned char>(i);
      grid.resets = 0;

      grid.updateOrigin(shift[0], shift[1]);
      EXPECT_EQ(grid.resets, 1);
      EXPECT_EQ(grid.extra[0], 0);
      for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) {
          const int oc = c + shift[0], orow = r + shift[1];
          const bool kept = oc >= 0 && oc < 10 && orow >= 0 && orow < 10;
          ASSERT_EQ(grid.getCost(c, r), kept ? oc + 10 * orow : grid.fresh()) << c << "," << r;
        }
    }
    DerivedGrid grid(how);
    grid.resets = 0;
    grid.updateOrigin(0.5, 0.5);  // less than a cell: nothing at all
    EXPECT_EQ(grid.resets, 0);
    EXPECT_EQ(grid.extra[0], 7);
    grid.updateOrigin(100.0, 0.0);  // nothing kept
    EXPECT_EQ(grid.resets, 1);
    for (unsigned int i = 0; i < 100; ++i) ASSERT_EQ(grid.getCharMap()[i], grid.fresh());
  }
}
