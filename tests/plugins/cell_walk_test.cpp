// The 3-D cell walk of the column layer against its definition: the cells floor(a + t (b - a))
// for 0 <= t <= 1, found by evaluating the segment exactly at every boundary crossing and between
// consecutive crossings (rational times in integers), and checked again by dense sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "cell_walk.h"

namespace kelgrid_2d {
namespace {

using columns::kOne;
using columns::WalkBox;
using Cell = std::array<int64_t, 3>;
// The definition's exact times need more than 64 bits; __extension__ keeps -Wpedantic quiet
// about the compiler's 128-bit integer.
__extension__ typedef __int128 Wide;

struct Visit {
  Cell cell;
  bool last;
  bool operator==(const Visit& o) const { return cell == o.cell && last == o.last; }
};

std::vector<Visit> walk(const Cell& a, const Cell& b, const Cell& size) {
  const WalkBox box{{size[0], size[1], size[2]}, size[0]};
  std::vector<Visit> out;
  columns::walkCells(a.data(), b.data(), box, [&](int64_t index, int z, bool last) {
    out.push_back({{index % size[0], index / size[0], z}, last});
  });
  return out;
}

int64_t floorDiv(Wide a, Wide b) {  // b > 0
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return static_cast<int64_t>(q);
}

// A time p / q, q > 0.
struct Time {
  Wide p, q;
  bool operator<(const Time& o) const { return p * o.q < o.p * q; }
  bool operator==(const Time& o) const { return p * o.q == o.p * q; }
};

// The definition: the cell holding the point at every crossing time and at the middle of every
// gap between two, in time order, each cell once; only the cells inside the box.
std::vector<Visit> reference(const Cell& a, const Cell& b, const Cell& size) {
  std::vector<Time> times = {{0, 1}, {1, 1}};
  for (int k = 0; k < 3; ++k) {
    const int64_t d = b[k] - a[k];
    if (d == 0) continue;
    const int64_t lo = std::min(a[k], b[k]), hi = std::max(a[k], b[k]);
    for (int64_t m = floorDiv(lo, kOne); m * kOne <= hi; ++m) {
      if (m * kOne < lo) continue;
      times.push_back(d > 0 ? Time{m * kOne - a[k], d} : Time{a[k] - m * kOne, -d});
    }
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<Time> samples;
  for (size_t i = 0; i < times.size(); ++i) {
    samples.push_back(times[i]);
    if (i + 1 < times.size())
      samples.push_back({times[i].p * times[i + 1].q + times[i + 1].p * times[i].q,
                         2 * times[i].q * times[i + 1].q});
  }
  const auto cellAt = [&](const Time& t) {
    Cell c;
    for (int k = 0; k < 3; ++k)
      c[k] = floorDiv(static_cast<Wide>(a[k]) * t.q + (b[k] - a[k]) * t.p, t.q * kOne);
    return c;
  };
  const Cell end = cellAt({1, 1});
  std::vector<Visit> out;
  for (const Time& t : samples) {
    const Cell c = cellAt(t);
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && c[k] >= 0 && c[k] < size[k];
    if (!inside || (!out.empty() && out.back().cell == c)) continue;
    out.push_back({c, c == end});
  }
  return out;
}

// Cells a dense sampling of the segment finds; each must be one the walk meets when in the box.
std::vector<Cell> sampled(const Cell& a, const Cell& b, const Cell& size, int n) {
  std::vector<Cell> out;
  for (int i = 0; i <= n; ++i) {
    const Time t{i, n};
    Cell c;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      c[k] = floorDiv(static_cast<Wide>(a[k]) * t.q + (b[k] - a[k]) * t.p, t.q * kOne);
      inside = inside && c[k] >= 0 && c[k] < size[k];
    }
    if (inside) out.push_back(c);
  }
  return out;
}

Cell fixedCell(double x, double y, double z) {
  return {static_cast<int64_t>(x * kOne), static_cast<int64_t>(y * kOne),
          static_cast<int64_t>(z * kOne)};
}

// The tie rule, spelled out on segments through edges and corners.
TEST(CellWalk, TiesAtEdgesAndCorners) {
  const Cell size{8, 8, 8};
  struct Case {
    const char* name;
    Cell a, b;
    std::vector<Cell> cells;
  };
  const std::vector<Case> cases = {
      {"up through a corner: one diagonal step",
       fixedCell(0.5, 0.5, 0.5),
       fixedCell(2.5, 2.5, 2.5),
       {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
      {"down through a corner: one diagonal step",
       fixedCell(2.5, 2.5, 0.5),
       fixedCell(0.5, 0.5, 0.5),
       {{2, 2, 0}, {1, 1, 0}, {0, 0, 0}}},
      {"up in x, down in y through a corner: the cell past x first",
       fixedCell(0.5, 1.5, 0.5),
       fixedCell(1.5, 0.5, 0.5),
       {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
      {"down in x, up in y through a corner",
       fixedCell(1.5, 0.5, 0.5),
       fixedCell(0.5, 1.5, 0.5),
       {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"ending on a boundary going up: the cell above",
       fixedCell(0.5, 0.5, 0.5),
       fixedCell(2.0, 0.5, 0.5),
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {"ending on a boundary going down: the cell above it",
       fixedCell(2.5, 0.5, 0.5),
       fixedCell(1.0, 0.5, 0.5),
       {{2, 0, 0}, {1, 0, 0}}},
      {"along a boundary plane: the cells above it",
       fixedCell(0.5, 2.0, 0.5),
       fixedCell(2.5, 2.0, 0.5),
       {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}},
      {"inside one cell", fixedCell(3.1, 3.2, 3.3), fixedCell(3.9, 3.8, 3.7), {{3, 3, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<Cell> got;
    for (const Visit& v : walk(c.a, c.b, size)) got.push_back(v.cell);
    EXPECT_EQ(got, c.cells) << c.name;
    EXPECT_EQ(walk(c.a, c.b, size), reference(c.a, c.b, size)) << c.name;
  }
}

// Random segments, many through edges and corners (ends on a coarse lattice), many entering or
// leaving the box, against the definition; dense sampling finds no cell the walk missed.
TEST(CellWalk, RandomSegmentsMatchTheDefinition) {
  std::mt19937_64 rng(22);
  const Cell size{9, 7, 5};
  struct Lattice {
    int64_t step;  // fixed-point units between lattice points
    const char* name;
  };
  for (const Lattice lattice :
       {Lattice{kOne / 2, "half cells"}, Lattice{kOne / 4, "quarters"}, Lattice{1, "finest"}}) {
    std::uniform_int_distribution<int64_t> coordinate(-4 * kOne / lattice.step,
                                                      13 * kOne / lattice.step);
    for (int trial = 0; trial < 3000; ++trial) {
      Cell a, b;
      for (int k = 0; k < 3; ++k) {
        a[k] = coordinate(rng) * lattice.step;
        b[k] = coordinate(rng) * lattice.step;
      }
      if (trial % 5 == 0) b[trial % 3] = a[trial % 3];  // a still axis
      const std::vector<Visit> got = walk(a, b, size);
      ASSERT_EQ(got, reference(a, b, size))
          << lattice.name << " trial " << trial << ": (" << a[0] << ", " << a[1] << ", " << a[2]
          << ") to (" << b[0] << ", " << b[1] << ", " << b[2] << ")";
      for (const Cell& c : sampled(a, b, size, 997)) {
        ASSERT_TRUE(
            std::any_of(got.begin(), got.end(), [&](const Visit& v) { return v.cell == c; }))
            << lattice.name << " trial " << trial;
      }
    }
  }
}

// A segment whose start lies far outside the box enters it exactly where the definition says,
// in one step, however far away it starts.
TEST(CellWalk, FarStartsEnterExactly) {
  const Cell size{4, 4, 4};
  for (int64_t far : {int64_t{100}, int64_t{100000}}) {
    const Cell a{-far * kOne, 2 * kOne, 2 * kOne + kOne / 2};
    const Cell b{2 * kOne + kOne / 2, 2 * kOne + kOne / 2, kOne / 2};
    EXPECT_EQ(walk(a, b, size), reference(a, b, size)) << far;
  }
  // Beside the box, or ending before it: nothing.
  EXPECT_TRUE(walk({-5 * kOne, 5 * kOne, 0}, {5 * kOne, 5 * kOne, 0}, size).empty());
  EXPECT_TRUE(walk({-5 * kOne, kOne, kOne}, {-kOne, kOne, kOne}, size).empty());
}

}  // namespace
}  // namespace kelgrid_2d
