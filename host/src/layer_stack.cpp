// The layered master grid: adding layers, resizing, and one update cycle.
#include "kelgrid_2d/layer_stack.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace kelgrid_2d {

LayerStack::LayerStack() { master_.setDefaultValue(NO_INFORMATION); }

LayerStack::~LayerStack() {
  for (const std::shared_ptr<Layer>& layer : layers_) {
    if (layer->layer_stack_ == this) layer->layer_stack_ = nullptr;
  }
}

void LayerStack::add(std::shared_ptr<Layer> layer, const std::string& name) {
  if (!layer) throw std::invalid_argument("LayerStack::add: no layer given (null pointer)");
  const std::string layer_name = name.empty() ? "layer_" + std::to_string(layers_.size()) : name;
  // Room first, so that a layer set up is always a layer kept; a setup that throws adds nothing.
  layers_.reserve(layers_.size() + 1);
  layer->setup(this, layer_name);
  layers_.push_back(std::move(layer));
}

void LayerStack::resize(unsigned int size_x, unsigned int size_y, double resolution,
                        double origin_x, double origin_y) {
  master_.resizeMap(size_x, size_y, resolution, origin_x, origin_y);
  for (const std::shared_ptr<Layer>& layer : layers_) layer->matchSize();
}

void LayerStack::update(double pose_x, double pose_y, double pose_yaw) {
  double min_x = std::numeric_limits<double>::max();
  double min_y = std::numeric_limits<double>::max();
  double max_x = std::numeric_limits<double>::lowest();
  double max_y = std::numeric_limits<double>::lowest();
  for (const std::shared_ptr<Layer>& layer : layers_) {
    if (layer->isEnabled()) {
      layer->updateBounds(pose_x, pose_y, pose_yaw, &min_x, &min_y, &max_x, &max_y);
    }
  }
  // Also false for NaN bounds.
  if (!(min_x <= max_x && min_y <= max_y)) return;
  if (master_.getSizeInCellsX() == 0 || master_.getSizeInCellsY() == 0) return;

  int x0, y0, xn, yn;
  master_.worldToMapEnforceBounds(min_x, min_y, x0, y0);
  master_.worldToMapEnforceBounds(max_x, max_y, xn, yn);
  // The cell holding the upper corner is included; enforced bounds keep it inside the grid.
  xn += 1;
  yn += 1;
  first_x_ = x0;
  first_y_ = y0;
  end_x_ = xn;
  end_y_ = yn;
  for (const std::shared_ptr<Layer>& layer : layers_) {
    if (layer->isEnabled()) layer->updateCosts(master_, x0, y0, xn, yn);
  }
}

void LayerStack::getUpdatedBounds(int& first_x, int& first_y, int& end_x, int& end_y) const {
  first_x = first_x_;
  first_y = first_y_;
  end_x = end_x_;
  end_y = end_y_;
}

}  // namespace kelgrid_2d
