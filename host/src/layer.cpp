// The layer base: its enabled flag, its setup and the do-nothing defaults of its hooks.
#include "kelgrid_2d/layer.h"

namespace kelgrid_2d {

Layer::Layer() : layer_stack_(nullptr), enabled_(true) {}

Layer::~Layer() = default;

void Layer::updateBounds(double /*pose_x*/, double /*pose_y*/, double /*pose_yaw*/,
                         double* /*min_x*/, double* /*min_y*/, double* /*max_x*/,
                         double* /*max_y*/) {}

void Layer::updateCosts(Kelgrid2D& /*master*/, int /*first_x*/, int /*first_y*/, int /*end_x*/,
                        int /*end_y*/) {}

void Layer::deactivate() { enabled_ = false; }

void Layer::activate() { enabled_ = true; }

void Layer::reset() {}

void Layer::matchSize() {}

void Layer::onFootprintChanged() {}

void Layer::onInitialize() {}

bool Layer::setParameter(const std::string& /*key*/, double /*value*/) { return false; }

void Layer::matchOrigin(int /*cells_x*/, int /*cells_y*/) {}

double Layer::margin() const { return 0.0; }

void Layer::setup(LayerStack* stack, const std::string& name) {
  layer_stack_ = stack;
  name_ = name;
  onInitialize();
}

}  // namespace kelgrid_2d
