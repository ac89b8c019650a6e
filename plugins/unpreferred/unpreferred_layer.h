#ifndef KELGRID_2D_PLUGINS_UNPREFERRED_LAYER_H
#define KELGRID_2D_PLUGINS_UNPREFERRED_LAYER_H

#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {

// Marks unpreferred regions: a map value at or above the region threshold becomes
// UNPREFERRED_SPACE, a value below it a cost that grows towards 254 as the value nears the
// threshold, and 0 NO_INFORMATION.
class UnPreferredLayer : public StaticLayer {
 public:
  UnPreferredLayer() = default;
  ~UnPreferredLayer() override;

 protected:
  unsigned char interpretValue(unsigned char value) override;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_UNPREFERRED_LAYER_H
