// The unpreferred-region layer and the plug-in entry that creates it.
#include "unpreferred_layer.h"

#include <kelgrid_2d/plugin_interface.h>

#include "scaled_region.h"

#include <memory>

namespace kelgrid_2d {

UnPreferredLayer::~UnPreferredLayer() = default;

unsigned char UnPreferredLayer::interpretValue(unsigned char value) {
  // The threshold byte is read on every call: a change takes effect at the next one.
  return scaledRegionCost(value, *region_threshold_, UNPREFERRED_SPACE);
}

// Internal linkage: reachable only through the create_plugin alias.
static std::shared_ptr<Layer> create_unpreferred_plugin() {
  return std::make_shared<UnPreferredLayer>();
}

KELGRID_LAYER_PLUGIN(kelgrid_2d::create_unpreferred_plugin)

}  // namespace kelgrid_2d
