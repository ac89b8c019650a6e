// Cost bytes to the int8 values of published grids.
#include "value_mapping.h"

#include <kelgrid_2d/cost_values.h>

#include <cstring>

namespace kelgrid_node {

// Builds the 256-entry tables that turn cost bytes into published int8 values, and applies them. A
// caller picks one table and passes it to mapValues for each run of cells.
ValueMapping costBytes() {
  ValueMapping mapping{{}, true};
  for (int c = 0; c < 256; ++c)
    mapping.table[c] = static_cast<int8_t>(static_cast<unsigned char>(c));
  return mapping;
}

ValueMapping occupancyScale() {
  ValueMapping mapping{{}, false};
  for (int c = 0; c < 256; ++c) {
    if (c == kelgrid_2d::NO_INFORMATION) {
      mapping.table[c] = -1;
    } else if (c == kelgrid_2d::LETHAL_OBSTACLE) {
      mapping.table[c] = 100;
    } else if (c == kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE) {
      mapping.table[c] = 99;
    } else {
      // Adding 126, half of 252, rounds the integer division: cost 9 gives (882 + 126) / 252 = 4,
      // from 3.5.
      mapping.table[c] = static_cast<int8_t>((98 * c + 126) / 252);  // rounded, halves up
    }
  }
  return mapping;
}

void mapValues(const unsigned char* in, int8_t* out, size_t n, const ValueMapping& mapping) {
  if (mapping.identity) {
    std::memcpy(out, in, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = mapping.table[in[i]];
}

}  // namespace kelgrid_node
