#ifndef KELGRID_2D_PLUGINS_COLUMNS_COLUMNS_TO_COSTS_H
#define KELGRID_2D_PLUGINS_COLUMNS_COLUMNS_TO_COSTS_H

#include <cstddef>
#include <cstdint>

#include "kelgrid_2d/cost_values.h"

namespace kelgrid_2d {
namespace columns {

// One row of floor costs from its columns: LETHAL_OBSTACLE where at least min_marked height
// cells are marked; otherwise NO_INFORMATION stays (never seen) and any other value, which the
// walks leave in every floor cell they see, becomes FREE_SPACE. Branch-free per cell, so the
// compiler vectorises the common min_marked = 1 loop.
inline void columnsToCosts(const uint16_t* columns, unsigned char* costs, std::size_t count,
                           unsigned int min_marked) {
  if (min_marked <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char unseen = costs[i] == NO_INFORMATION ? NO_INFORMATION : FREE_SPACE;
      costs[i] = columns[i] != 0 ? LETHAL_OBSTACLE : unseen;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char unseen = costs[i] == NO_INFORMATION ? NO_INFORMATION : FREE_SPACE;
    const unsigned int marked = static_cast<unsigned int>(__builtin_popcount(columns[i]));
    costs[i] = marked >= min_marked ? LETHAL_OBSTACLE : unseen;
  }
}

}  // namespace columns
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_COLUMNS_COLUMNS_TO_COSTS_H
