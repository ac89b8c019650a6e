#ifndef KELGRID_2D_PLUGINS_SCALED_REGION_H
#define KELGRID_2D_PLUGINS_SCALED_REGION_H

#include "kelgrid_2d/cost_values.h"

namespace kelgrid_2d {

// The scaled rule of the preferred and unpreferred layers: a map value at or above the threshold
// is wholly of the region (region_cost), 0 is NO_INFORMATION, and a value in between a cost that
// grows towards the lethal cost as it nears the threshold: 254 * value / threshold, truncated.
inline unsigned char scaledRegionCost(unsigned char value, unsigned char threshold,
                                      unsigned char region_cost) {
  if (value == 0) return NO_INFORMATION;
  if (value >= threshold) return region_cost;
  // Here 1 <= value < threshold, so threshold >= 2: no division by zero, and the scaled cost
  // lies in 0..253. The factor is the lethal cost, not the region's own.
  return static_cast<unsigned char>(static_cast<double>(value) / threshold * 254.0);
}

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_SCALED_REGION_H
