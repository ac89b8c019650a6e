#ifndef KELGRID_2D_PLUGINS_PREFERRED_LAYER_H
#define KELGRID_2D_PLUGINS_PREFERRED_LAYER_H

#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {

// Marks preferred regions: a map value at or above the region threshold becomes PREFERRED_SPACE,
// a value below it a cost that grows towards 254 as the value nears the threshold, and 0
// NO_INFORMATION.
class PreferredLayer : public StaticLayer {
 public:
  PreferredLayer() = default;
  ~PreferredLayer() override;

 protected:
  unsigned char interpretValue(unsigned char value) override;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_PREFERRED_LAYER_H
