#ifndef KELGRID_2D_PLUGINS_CRITICAL_LAYER_H
#define KELGRID_2D_PLUGINS_CRITICAL_LAYER_H

#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {

// Marks critical regions: a map value at or above the region threshold becomes CRITICAL_SPACE,
// anything below it NO_INFORMATION, so the layer writes only where a region is marked.
class CriticalLayer : public StaticLayer {
 public:
  CriticalLayer() = default;
  ~CriticalLayer() override;

  // Nothing while merging is disabled, else exactly one merge by maximum, by overwrite or (once
  // set through setMergeMode) by another rule, with the master and bounds handed on unchanged.
  void updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) override;

 protected:
  unsigned char interpretValue(unsigned char value) override;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_CRITICAL_LAYER_H
