#ifndef KELGRID_NODE_VALUE_MAPPING_H
#define KELGRID_NODE_VALUE_MAPPING_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelgrid_node {

// How a cost byte becomes the int8 of a published grid. A table of all 256 costs, so the
// copy of a window is one lookup per cell.
//
// Cost bytes (the default): the int8 holds the cost's bit pattern, so a reader that takes the
//   data as uint8 gets the costs exactly (255 unknown reads as -1 when taken as int8).
// Occupancy scale (occupancy_scale: true), for standard map viewers:
//   NO_INFORMATION (255) -> -1, LETHAL_OBSTACLE (254) -> 100, INSCRIBED (253) -> 99, and every
//   other cost c (0..252) -> round(98 * c / 252), so critical 0 -> 0, preferred 20 -> 8,
//   free 60 -> 23, unpreferred 100 -> 39 and 252 -> 98. The order of costs is kept.
struct ValueMapping {
  std::array<int8_t, 256> table;
  bool identity;  // the cost bytes: a plain copy
};

ValueMapping costBytes();
ValueMapping occupancyScale();

// out[i] = mapping.table[in[i]] for n cells.
void mapValues(const unsigned char* in, int8_t* out, size_t n, const ValueMapping& mapping);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_VALUE_MAPPING_H
