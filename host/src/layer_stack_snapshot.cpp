// LayerStack::snapshot, apart from the composition it waits for.
#include <boost/thread/locks.hpp>
#include <stdexcept>

#include "kelgrid_2d/layer_stack.h"

namespace kelgrid_2d {

// Picks the grid to snapshot while holding the master grid's mutex: the master itself for null,
// otherwise the layer's own grid. The pointer is only compared by address until it matches an
// entry of layers_, so a foreign one is refused without being dereferenced.
std::shared_ptr<const GridSnapshot> LayerStack::snapshot(const Layer* layer) const {
  boost::unique_lock<boost::recursive_mutex> lock(*master_.getMutex());
  if (layer == nullptr) return takeSnapshot(master_);
  for (const std::shared_ptr<Layer>& own : layers_) {
    if (own.get() != layer) continue;
    const auto* grid = dynamic_cast<const Kelgrid2D*>(layer);
    if (grid == nullptr)
      throw std::invalid_argument("LayerStack::snapshot: layer '" + layer->getName() +
                                  "' holds no grid of its own");
    return takeSnapshot(*grid);
  }
  throw std::invalid_argument("LayerStack::snapshot: the layer is not one of this stack's");
}

}  // namespace kelgrid_2d
