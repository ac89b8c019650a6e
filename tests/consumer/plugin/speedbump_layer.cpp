// A plug-in author's layer, built out of tree: a speed bump, the cells whose centres lie in a
// world box raised to a cost by maximum, configured by name (x0, y0, x1, y1 in metres, cost 0 to
// 254). Derived from Layer, as it keeps no grid of its own.
#include <kelgrid_2d/kelgrid_2d.h>
#include <kelgrid_2d/layer.h>
#include <kelgrid_2d/plugin_interface.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace speedbump {

class SpeedbumpLayer : public kelgrid_2d::Layer {
 public:
  // The box as last reported and as it is now: the master recomposes both. Widened, never
  // overwritten, so that the earlier layers' changes stay in the window.
  void updateBounds(double, double, double, double* min_x, double* min_y, double* max_x,
                    double* max_y) override {
    if (!changed_) return;
    for (const Box& b : {reported_, box_}) {
      if (b.x0 > b.x1 || b.y0 > b.y1) continue;
      *min_x = std::min(*min_x, b.x0);
      *min_y = std::min(*min_y, b.y0);
      *max_x = std::max(*max_x, b.x1);
      *max_y = std::max(*max_y, b.y1);
    }
    reported_ = box_;
    changed_ = false;
  }

  // Only the window's cells, and the same costs whatever the window.
  void updateCosts(kelgrid_2d::Kelgrid2D& master, int first_x, int first_y, int end_x,
                   int end_y) override {
    for (int y = first_y; y < end_y; ++y) {
      for (int x = first_x; x < end_x; ++x) {
        double wx = 0, wy = 0;
        master.mapToWorld(x, y, wx, wy);
        if (wx < box_.x0 || wx > box_.x1 || wy < box_.y0 || wy > box_.y1) continue;
        const unsigned char m = master.getCost(x, y);
        if (m == kelgrid_2d::NO_INFORMATION || m < cost_) master.setCost(x, y, cost_);
      }
    }
  }

  bool setParameter(const std::string& key, double value) override {
    double* field = key == "x0"   ? &box_.x0
                    : key == "y0" ? &box_.y0
                    : key == "x1" ? &box_.x1
                    : key == "y1" ? &box_.y1
                                  : nullptr;
    if (field == nullptr && key != "cost") return false;
    if (!std::isfinite(value)) throw std::invalid_argument(key + ": expected a finite number");
    if (field != nullptr) {
      *field = value;
    } else if (value < 0 || value > kelgrid_2d::LETHAL_OBSTACLE) {
      throw std::invalid_argument("cost: expected 0 to 254");
    } else {
      cost_ = static_cast<unsigned char>(value);
    }
    changed_ = true;
    return true;
  }

 private:
  struct Box {
    double x0, y0, x1, y1;  // empty while x0 > x1
  };
  Box box_{1, 1, 0, 0};
  Box reported_{1, 1, 0, 0};
  unsigned char cost_ = kelgrid_2d::LETHAL_OBSTACLE;
  bool changed_ = false;
};

std::shared_ptr<SpeedbumpLayer> create() { return std::make_shared<SpeedbumpLayer>(); }

}  // namespace speedbump

KELGRID_LAYER_PLUGIN(speedbump::create)
