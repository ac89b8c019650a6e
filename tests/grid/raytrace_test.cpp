#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "test_grid.h"

using kelgrid_2d::test::TestGrid;
using ::testing::ElementsAreArray;

namespace {

using Cell = std::pair<unsigned int, unsigned int>;

// Records every linear index handed over; copies share the record, as the tracer takes the
// action by value.
struct Recorder {
  std::vector<unsigned int>* indices;
  void operator()(unsigned int index) { indices->push_back(index); }
};

std::vector<Cell> toCells(const TestGrid& grid, const std::vector<unsigned int>& indices) {
  std::vector<Cell> cells;
  for (unsigned int index : indices) {
    unsigned int x, y;
    grid.indexToCells(index, x, y);
    cells.emplace_back(x, y);
  }
  return cells;
}

std::vector<Cell> trace(TestGrid& grid, unsigned int x0, unsigned int y0, unsigned int x1,
                        unsigned int y1, unsigned int max_length) {
  std::vector<unsigned int> indices;
  grid.raytraceLine(Recorder{&indices}, x0, y0, x1, y1, max_length);
  return toCells(grid, indices);
}

struct LineCase {
  unsigned int x0, y0, x1, y1, max_length;
  std::vector<Cell> cells;
};

TEST(Raytrace, VisitsTheSteppedCellsInOrder) {
  const LineCase cases[] = {
      // The row changes halfway through a run, not at its start.
      {0, 0, 5, 2, UINT_MAX, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {5, 2, 0, 0, UINT_MAX, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {0, 0, 4, 1, UINT_MAX, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      // One case per octant, slope 1/4 or 4 from (5, 5).
      {5, 5, 9, 6, UINT_MAX, {{5, 5}, {6, 5}, {7, 6}, {8, 6}, {9, 6}}},
      {5, 5, 6, 9, UINT_MAX, {{5, 5}, {5, 6}, {6, 7}, {6, 8}, {6, 9}}},
      {5, 5, 4, 9, UINT_MAX, {{5, 5}, {5, 6}, {4, 7}, {4, 8}, {4, 9}}},
      {5, 5, 1, 6, UINT_MAX, {{5, 5}, {4, 5}, {3, 6}, {2, 6}, {1, 6}}},
      {5, 5, 1, 4, UINT_MAX, {{5, 5}, {4, 5}, {3, 4}, {2, 4}, {1, 4}}},
      {5, 5, 4, 1, UINT_MAX, {{5, 5}, {5, 4}, {4, 3}, {4, 2}, {4, 1}}},
      {5, 5, 6, 1, UINT_MAX, {{5, 5}, {5, 4}, {6, 3}, {6, 2}, {6, 1}}},
      {5, 5, 9, 4, UINT_MAX, {{5, 5}, {6, 5}, {7, 4}, {8, 4}, {9, 4}}},
      // Ties between the axes go to x and step diagonally.
      {0, 0, 3, 3, UINT_MAX, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {3, 0, 0, 3, UINT_MAX, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      // Along one axis, both directions.
      {2, 7, 2, 3, UINT_MAX, {{2, 7}, {2, 6}, {2, 5}, {2, 4}, {2, 3}}},
      {0, 4, 6, 4, UINT_MAX, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}},
      {6, 4, 0, 4, UINT_MAX, {{6, 4}, {5, 4}, {4, 4}, {3, 4}, {2, 4}, {1, 4}, {0, 4}}},
      // A cell to itself is handed over once, with or without a limit.
      {3, 3, 3, 3, UINT_MAX, {{3, 3}}},
      {3, 3, 3, 3, 0, {{3, 3}}},
      // The limit is measured along the line and truncates the dominant steps.
      {0, 0, 5, 2, 0, {{0, 0}}},
      {0, 0, 5, 2, 3, {{0, 0}, {1, 0}, {2, 1}}},
      {0, 0, 5, 2, 5, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {0, 0, 5, 2, 6, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {0, 0, 9, 9, 4, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 7, 0, 0, 2, {{0, 7}, {0, 6}, {0, 5}}},
      // The corner-to-corner diagonal, the longest line of the grid.
      {9,
       0,
       0,
       9,
       UINT_MAX,
       {{9, 0}, {8, 1}, {7, 2}, {6, 3}, {5, 4}, {4, 5}, {3, 6}, {2, 7}, {1, 8}, {0, 9}}},
  };
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  for (const LineCase& c : cases) {
    EXPECT_THAT(trace(grid, c.x0, c.y0, c.x1, c.y1, c.max_length), ElementsAreArray(c.cells))
        << "(" << c.x0 << ", " << c.y0 << ") to (" << c.x1 << ", " << c.y1 << ") limit "
        << c.max_length;
  }
}

TEST(Raytrace, DefaultLimitTracesTheWholeLine) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  std::vector<unsigned int> indices;
  grid.raytraceLine(Recorder{&indices}, 0, 0, 5, 2);
  EXPECT_THAT(toCells(grid, indices),
              ElementsAreArray(std::vector<Cell>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));
}

TEST(Raytrace, RowStepsFollowTheGridWidth) {
  // A grid that is not square: a step in y is one width, not ten cells.
  TestGrid grid(7, 3, 1.0, 0.0, 0.0, 0);
  std::vector<unsigned int> indices;
  grid.raytraceLine(Recorder{&indices}, 6, 0, 0, 2, UINT_MAX);
  EXPECT_THAT(indices, ElementsAreArray({6u, 5u, 11u, 10u, 9u, 15u, 14u}));
}

// Limits around the line's own length and around |dx| + |dy|, from which on the tracer skips the
// length computation: the number of cells is always the dominant length scaled by limit over
// Euclidean length (never above 1), truncated, plus the start cell.
TEST(Raytrace, LengthLimitScalesTheDominantSteps) {
  TestGrid grid(64, 64, 1.0, 0.0, 0.0, 0);
  const unsigned int ends[][2] = {{0, 0}, {7, 0}, {0, 9}, {5, 2}, {2, 5}, {9, 9}, {40, 3}, {3, 61}};
  for (const auto& end : ends) {
    for (const bool reversed : {false, true}) {
      const unsigned int x0 = reversed ? end[0] : 0, y0 = reversed ? end[1] : 0;
      const unsigned int x1 = reversed ? 0 : end[0], y1 = reversed ? 0 : end[1];
      const double dist = std::hypot(static_cast<double>(end[0]), static_cast<double>(end[1]));
      const unsigned int da = std::max(end[0], end[1]);
      for (unsigned int limit = 0; limit <= end[0] + end[1] + 2; ++limit) {
        const double scale = dist == 0.0 ? 1.0 : std::min(1.0, limit / dist);
        const size_t expected = static_cast<unsigned int>(scale * da) + 1;
        EXPECT_EQ(trace(grid, x0, y0, x1, y1, limit).size(), expected)
            << "to " << end[0] << "," << end[1] << " limit " << limit;
      }
      EXPECT_EQ(trace(grid, x0, y0, x1, y1, UINT_MAX).size(), da + 1u);
    }
  }
}

TEST(Bresenham, StepsGivenIndicesAndComparesTheErrorUnsigned) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  std::vector<unsigned int> indices;
  // A step limit below the dominant length stops early; the last reached cell is handed over.
  grid.bresenham2D(Recorder{&indices}, 5, 2, 2, 1, 10, 0, 3);
  EXPECT_THAT(indices, ElementsAreArray({0u, 1u, 12u, 13u}));

  // A negative error term reads as a huge unsigned one, so every step also takes the minor step.
  indices.clear();
  grid.bresenham2D(Recorder{&indices}, 4, 1, -2, 1, 10, 0, UINT_MAX);
  EXPECT_THAT(indices, ElementsAreArray({0u, 11u, 22u, 33u, 44u}));

  // Negative steps wrap the index downward.
  indices.clear();
  grid.bresenham2D(Recorder{&indices}, 2, 0, 1, -1, -10, 55, UINT_MAX);
  EXPECT_THAT(indices, ElementsAreArray({55u, 54u, 53u}));
}

TEST(Sign, ZeroCountsAsNegative) {
  TestGrid grid(1, 1, 1.0, 0.0, 0.0, 0);
  EXPECT_EQ(grid.sign(5), 1);
  EXPECT_EQ(grid.sign(1), 1);
  EXPECT_EQ(grid.sign(0), -1);
  EXPECT_EQ(grid.sign(-3), -1);
  EXPECT_EQ(grid.sign(INT_MIN), -1);
}

// The stepping as the tracer's contract states it, one branch per step: the oracle for the
// closed form the tracer takes for the same cells.
std::vector<unsigned int> steppedIndices(unsigned int abs_da, unsigned int abs_db, int error_b,
                                         int offset_a, int offset_b, unsigned int offset,
                                         unsigned int max_length) {
  std::vector<unsigned int> out;
  unsigned int error = static_cast<unsigned int>(error_b);
  for (unsigned int i = 0; i < std::min(max_length, abs_da); ++i) {
    out.push_back(offset);
    offset += static_cast<unsigned int>(offset_a);
    error += abs_db;
    if (error >= abs_da) {
      offset += static_cast<unsigned int>(offset_b);
      error -= abs_da;
    }
  }
  out.push_back(offset);
  return out;
}

// Random dominant lengths up to beyond the closed form's bound (2^20), minor lengths up to the
// dominant one and past it, error terms inside and outside [0, abs_da), wrapping indices; long
// lines are cut by the step limit, so their last steps (where the closed form's numerators are
// largest) are reached through the limit's own arithmetic too.
TEST(Bresenham, ClosedFormStepsAsTheBranchDoes) {
  TestGrid grid(1, 1, 1.0, 0.0, 0.0, 0);
  std::mt19937 rng(17);
  for (int k = 0; k < 4000; ++k) {
    const unsigned int bits = 1 + rng() % 22;
    const unsigned int abs_da = rng() % (1u << bits);
    unsigned int abs_db = abs_da == 0 ? 0 : rng() % (abs_da + 1);
    if (k % 50 == 0) abs_db = abs_da + 1 + rng() % 5;
    int error = abs_da == 0 ? 0 : static_cast<int>(rng() % abs_da);
    if (k % 40 == 0) error = -1 - static_cast<int>(rng() % 3);
    // Steps along a row or across rows (where the closed form is taken).
    const int offset_a =
        (rng() % 2 ? 1 : -1) * (rng() % 2 ? 1 : 2 + static_cast<int>(rng() % 5000));
    const int offset_b = static_cast<int>(rng() % 5000) * (rng() % 2 ? 1 : -1);
    const unsigned int offset = rng();
    // Either a short stretch of the line from its start, or all of a line short enough to hold.
    const unsigned int limit = abs_da > 3000 ? rng() % 3000 : UINT_MAX;
    std::vector<unsigned int> indices;
    grid.bresenham2D(Recorder{&indices}, abs_da, abs_db, error, offset_a, offset_b, offset, limit);
    ASSERT_EQ(indices, steppedIndices(abs_da, abs_db, error, offset_a, offset_b, offset, limit))
        << "abs_da " << abs_da << " abs_db " << abs_db << " error " << error;
  }
}

// The closed form's division at the far ends it is used for: numerators up to abs_da (abs_da + 1)
// for dominant lengths up to the bound, against the plain division.
TEST(Bresenham, ClosedFormDivisionIsExactUpToItsBound) {
  std::mt19937_64 rng(29);
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t d =
        k < 1000 ? TestGrid::kClosedFormSteps - 1 - k : 2 + rng() % ((1u << 20) - 2);
    const std::uint64_t inverse = ~std::uint64_t{0} / d + 1;
    const std::uint64_t x = k % 3 == 0 ? d * (d + 1) - rng() % 4 : rng() % (d * (d + 1));
    ASSERT_EQ(TestGrid::minorSteps(x, inverse), x / d) << x << " / " << d;
  }
}

}  // namespace
