// The sensor layer's two-chain beam fill against the definition of the stepping it replaces: the
// cell after k steps is offset + k step_a + floor((error + k abs_db) / abs_da) step_b.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "beam_fill.h"

namespace kelgrid_2d {
namespace {

struct Case {
  uint32_t abs_da, abs_db, error;
  int step_a, step_b;
};

// Every line of up to 80 steps in four directions (mixed signs included), with the error terms
// at both ends of their range and between: both halves of the two-chain form, odd and even cell
// counts, and the plain loop below 32 steps, on a grid with room for all of them.
TEST(BeamFill, WritesExactlyTheSteppedCells) {
  const int row = 200;
  std::vector<Case> cases;
  std::mt19937 rng(20261221);
  for (uint32_t a = 0; a <= 80; ++a) {
    for (uint32_t b = 0; b <= a; ++b) {
      for (int direction = 0; direction < 4; ++direction) {
        const int sa = direction % 2 == 0 ? 1 : -1;
        const int sb = direction < 2 ? row : -row;
        const uint32_t middle = a == 0 ? 0 : static_cast<uint32_t>(rng() % a);
        for (uint32_t error : {0u, a / 2, middle, a == 0 ? 0u : a - 1}) {
          cases.push_back({a, b, error, sa, sb});
          cases.push_back({a, b, error, sa * row, sb / row});  // the minor axis along rows
        }
      }
    }
  }
  const uint32_t start = 100 * row + 100;
  std::vector<unsigned char> cells(static_cast<std::size_t>(row) * row), expected(cells.size());
  std::vector<std::size_t> line;
  for (const Case& c : cases) {
    line.clear();
    for (uint64_t k = 0; k <= c.abs_da; ++k) {
      const int64_t minor = c.abs_da == 0 ? 0 : (c.error + k * c.abs_db) / c.abs_da;
      line.push_back(
          static_cast<std::size_t>(start + static_cast<int64_t>(k) * c.step_a + minor * c.step_b));
    }
    for (const std::size_t i : line) expected[i] = 7;
    sensor::fillBeam(cells.data(), 7, c.abs_da, c.abs_db, c.error, c.step_a, c.step_b, start,
                     c.abs_da);
    ASSERT_TRUE(cells == expected) << "abs_da " << c.abs_da << ", abs_db " << c.abs_db << ", error "
                                   << c.error << ", steps " << c.step_a << " and " << c.step_b;
    // Equal, so both go back to all zero by the line's cells alone.
    for (const std::size_t i : line) cells[i] = expected[i] = 0;
  }
}

}  // namespace
}  // namespace kelgrid_2d
