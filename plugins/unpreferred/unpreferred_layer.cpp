// The unpreferred-region layer and the plug-in entry that creates it.
#include "unpreferred_layer.h"

#include <kelgrid_2d/plugin_interface.h>

#include <memory>

namespace kelgrid_2d {

UnPreferredLayer::~UnPreferredLayer() = default;

unsigned char UnPreferredLayer::interpretValue(unsigned char value) {
  if (value == 0) return NO_INFORMATION;
  // The threshold byte is read on every call: a change takes effect at the next one.
  const unsigned char threshold = *region_threshold_;
  if (value >= threshold) return UNPREFERRED_SPACE;
  // Here 1 <= value < threshold, so threshold >= 2: no division by zero, and the scaled cost
  // lies in 0..253. The factor is the lethal cost, not the region's own.
  return static_cast<unsigned char>(static_cast<double>(value) / threshold * 254.0);
}

// Internal linkage: reachable only through the create_plugin alias.
static std::shared_ptr<Layer> create_unpreferred_plugin() {
  return std::make_shared<UnPreferredLayer>();
}

KELGRID_LAYER_PLUGIN(kelgrid_2d::create_unpreferred_plugin)

}  // namespace kelgrid_2d
