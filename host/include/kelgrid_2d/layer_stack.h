#ifndef KELGRID_2D_LAYER_STACK_H
#define KELGRID_2D_LAYER_STACK_H

#include <memory>
#include <string>
#include <vector>

#include "kelgrid_2d/kelgrid_2d.h"
#include "kelgrid_2d/layer.h"

namespace kelgrid_2d {

// A master grid and the layers that write into it, in the order they were added. The master
// starts as a 0 x 0 grid whose default value is NO_INFORMATION; resize gives it cells.
class LayerStack {
 public:
  LayerStack();
  LayerStack(const LayerStack&) = delete;
  LayerStack& operator=(const LayerStack&) = delete;
  // Layers still owned elsewhere forget this stack (getLayerStack() becomes null).
  ~LayerStack();

  // Appends the layer and calls its setup with this stack and the name (an empty name becomes
  // "layer_<position>", counted from 0). Throws std::invalid_argument for a null layer.
  void add(std::shared_ptr<Layer> layer, const std::string& name = std::string());

  // Resizes the master (every cell its default value), then calls every layer's matchSize.
  void resize(unsigned int size_x, unsigned int size_y, double resolution, double origin_x,
              double origin_y);

  // One cycle: collects the world bounds from every enabled layer's updateBounds, turns them
  // into the master cells that hold their corners (clamped to the grid, end exclusive), then
  // runs every enabled layer's updateCosts over that window, in the order added. Nothing is
  // written when no layer widened the bounds or the master has no cells. The master is not
  // cleared first: a host wanting fresh costs each cycle resets it itself.
  void update(double pose_x, double pose_y, double pose_yaw);

  // The cell window of the last update that wrote anything: [first, end) in master cells.
  void getUpdatedBounds(int& first_x, int& first_y, int& end_x, int& end_y) const;

  Kelgrid2D& master() { return master_; }
  const Kelgrid2D& master() const { return master_; }
  const std::vector<std::shared_ptr<Layer>>& layers() const { return layers_; }

 private:
  Kelgrid2D master_;
  std::vector<std::shared_ptr<Layer>> layers_;
  int first_x_ = 0, first_y_ = 0, end_x_ = 0, end_y_ = 0;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_LAYER_STACK_H
