#ifndef KELGRID_2D_FUZZ_FUZZ_COSTS_H
#define KELGRID_2D_FUZZ_FUZZ_COSTS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "kelgrid_2d/cost_values.h"
#include "kelgrid_2d/footprint_cost.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {
namespace fuzz {

// Costs for the queries to read, from a seed: every value of 0-255 scattered over the grid, or
// mostly free cells with a few obstacle and unknown ones, where early exits matter.
inline void fillVariedCosts(Kelgrid2D& grid, std::uint32_t seed) {
  static const unsigned char kSparse[8] = {
      0, 0, 0, 0, 1, INSCRIBED_INFLATED_OBSTACLE, LETHAL_OBSTACLE, NO_INFORMATION};
  const bool sparse = (seed & 1) != 0;
  unsigned char* cells = grid.getCharMap();
  const std::size_t n = std::size_t{grid.getSizeInCellsX()} * grid.getSizeInCellsY();
  std::uint32_t state = seed | 1;
  for (std::size_t i = 0; i < n; ++i) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;  // xorshift32
    cells[i] = sparse ? kSparse[state >> 29] : static_cast<unsigned char>(state >> 24);
  }
}

// What a query over some cells should answer, built one cell at a time in reading order.
struct ExpectedCost {
  explicit ExpectedCost(unsigned char threshold) : threshold(threshold) {}
  void read(unsigned char cost, MapLocation at) {
    ++cells;
    ++count[cost];
    if (cost > max_cost) max_cost = cost;
    if (reached) return;
    if (cost > max_to_first) max_to_first = cost;
    if (cost >= threshold) reached = true, first = at;
  }
  unsigned char threshold;
  std::size_t cells = 0;
  std::array<std::size_t, 256> count{};
  unsigned char max_cost = 0;
  bool reached = false;
  MapLocation first{};
  unsigned char max_to_first = 0;  // the largest cost up to and including `first`
};

// A query's answers against the expected ones.
inline bool sameFull(const FootprintCost& got, const ExpectedCost& want) {
  return got.inside && got.cells == want.cells && got.max_cost == want.max_cost &&
         got.count == want.count;
}
inline bool sameMax(const MaxCost& got, const ExpectedCost& want) {
  if (!got.inside || got.reached != want.reached) return false;
  if (!want.reached) return got.max_cost == want.max_cost;
  return got.max_cost == want.max_to_first && got.cell.x == want.first.x &&
         got.cell.y == want.first.y;
}

}  // namespace fuzz
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_FUZZ_FUZZ_COSTS_H
