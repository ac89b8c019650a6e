// The preferred-region layer and the plug-in entry that creates it.
#include "preferred_layer.h"

#include <kelgrid_2d/plugin_interface.h>

#include <memory>

namespace kelgrid_2d {

PreferredLayer::~PreferredLayer() = default;

unsigned char PreferredLayer::interpretValue(unsigned char value) {
  if (value == 0) return NO_INFORMATION;
  // The threshold byte is read on every call: a change takes effect at the next one.
  const unsigned char threshold = *region_threshold_;
  if (value >= threshold) return PREFERRED_SPACE;
  // Here 1 <= value < threshold, so threshold >= 2: no division by zero, and the scaled cost
  // lies in 0..253. The factor is the lethal cost, not the region's own.
  return static_cast<unsigned char>(static_cast<double>(value) / threshold * 254.0);
}

// Internal linkage: reachable only through the create_plugin alias.
static std::shared_ptr<Layer> create_preferred_plugin() {
  return std::make_shared<PreferredLayer>();
}

KELGRID_LAYER_PLUGIN(kelgrid_2d::create_preferred_plugin)

}  // namespace kelgrid_2d
