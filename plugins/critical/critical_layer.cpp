// The critical-region layer and the plug-in entry that creates it.
#include "critical_layer.h"

#include <kelgrid_2d/plugin_interface.h>

#include <memory>

namespace kelgrid_2d {

CriticalLayer::~CriticalLayer() = default;

unsigned char CriticalLayer::interpretValue(unsigned char value) {
  // The threshold byte is read on every call: a change takes effect at the next one.
  return value < *region_threshold_ ? NO_INFORMATION : CRITICAL_SPACE;
}

void CriticalLayer::updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) {
  // StaticLayer's merge is this layer's: nothing while merging is disabled, by maximum while
  // merge_by_max_ is set, else by overwrite (or the mode set through setMergeMode), once.
  StaticLayer::updateCosts(master, first_x, first_y, end_x, end_y);
}

// Internal linkage: reachable only through the create_plugin alias.
static std::shared_ptr<Layer> create_critical_plugin() { return std::make_shared<CriticalLayer>(); }

KELGRID_LAYER_PLUGIN(kelgrid_2d::create_critical_plugin)

}  // namespace kelgrid_2d
