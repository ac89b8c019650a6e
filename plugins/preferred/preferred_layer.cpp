// The preferred-region layer and the plug-in entry that creates it.
#include "preferred_layer.h"

#include <kelgrid_2d/plugin_interface.h>

#include "scaled_region.h"

#include <memory>

namespace kelgrid_2d {

PreferredLayer::~PreferredLayer() = default;

unsigned char PreferredLayer::interpretValue(unsigned char value) {
  // The threshold byte is read on every call: a change takes effect at the next one.
  return scaledRegionCost(value, *region_threshold_, PREFERRED_SPACE);
}

// Internal linkage: reachable only through the create_plugin alias.
static std::shared_ptr<Layer> create_preferred_plugin() {
  return std::make_shared<PreferredLayer>();
}

KELGRID_LAYER_PLUGIN(kelgrid_2d::create_preferred_plugin)

}  // namespace kelgrid_2d
