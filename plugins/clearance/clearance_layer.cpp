// The clearance layer and the plug-in entry that creates it.
#include "clearance_layer.h"

#include <kelgrid_2d/plugin_interface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "kelgrid_2d/distance_field.h"
#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/scene.h"

namespace kelgrid_2d {

namespace {

// A table of more entries than this (a reach of over 2048 cells) is not built; the squared
// distances beyond it are turned into costs one by one.
constexpr std::size_t kLargestTable = std::size_t(1) << 22;
// Squared distances in 32 bits reach 65535 cells (distance_field.h).
constexpr double kLargestMargin = 65535.0;

double checked(double value, const char* what) {
  if (!(value >= 0.0) || !std::isfinite(value))
    throw std::invalid_argument(std::string("clearance layer: ") + what +
                                " must be a finite number at or above 0, got " +
                                shortNumber(value));
  return value;
}

}  // namespace

ClearanceLayer::ClearanceLayer() : reach_(1.0), inscribed_radius_(0.0), decay_(5.0) {}

ClearanceLayer::~ClearanceLayer() = default;

void ClearanceLayer::setReach(double metres) {
  reach_ = checked(metres, "reach");
  changedEverything();
}

void ClearanceLayer::setInscribedRadius(double metres) {
  inscribed_radius_ = checked(metres, "inscribed_radius");
  inscribed_fixed_ = true;
  changedEverything();
}

void ClearanceLayer::useFootprintInscribedRadius() {
  inscribed_fixed_ = false;
  onFootprintChanged();
}

void ClearanceLayer::setDecay(double per_metre) {
  decay_ = checked(per_metre, "decay");
  changedEverything();
}

bool ClearanceLayer::setParameter(const std::string& key, double value) {
  if (key == "reach") {
    setReach(value);
  } else if (key == "inscribed_radius") {
    setInscribedRadius(value);
  } else if (key == "decay") {
    setDecay(value);
  } else {
    return false;
  }
  return true;
}

unsigned char ClearanceLayer::costAt(double metres) const {
  if (!(metres <= reach_)) return 0;
  if (metres <= inscribed_radius_) return INSCRIBED_INFLATED_OBSTACLE;
  return static_cast<unsigned char>(std::lround((INSCRIBED_INFLATED_OBSTACLE - 1) *
                                                std::exp(-decay_ * (metres - inscribed_radius_))));
}

void ClearanceLayer::changedEverything() {
  table_resolution_ = 0.0;  // rebuilt at the next cycle
  addChangedCells(0, 0, static_cast<int>(size_x_), static_cast<int>(size_y_));
}

void ClearanceLayer::matchSize() {
  KelgridLayer::matchSize();
  table_resolution_ = 0.0;
}

void ClearanceLayer::onFootprintChanged() {
  if (inscribed_fixed_) return;
  const LayerStack* stack = getLayerStack();
  const double radius = stack ? kelgrid_2d::inscribedRadius(stack->getFootprint()) : 0.0;
  if (radius == inscribed_radius_) return;
  inscribed_radius_ = radius;
  changedEverything();
}

void ClearanceLayer::buildTable() {
  table_resolution_ = resolution_;
  margin_ = static_cast<unsigned int>(
      std::min(kLargestMargin, std::ceil(reach_ / resolution_)));  // 0 for a zero resolution
  const std::size_t largest = std::size_t(margin_) * margin_;
  // The last entry stands for every squared distance beyond the table: 0, "nothing changes".
  cost_of_squared_.assign(std::min(largest + 1, kLargestTable) + 1, 0);
  for (std::size_t n = 0; n + 1 < cost_of_squared_.size(); ++n)
    cost_of_squared_[n] = costAt(std::sqrt(static_cast<double>(n)) * resolution_);
}

double ClearanceLayer::margin() const { return reach_; }

void ClearanceLayer::updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x,
                                 int end_y) {
  const long long sx = master.getSizeInCellsX(), sy = master.getSizeInCellsY();
  const long long x0 = std::max(0LL, static_cast<long long>(first_x));
  const long long y0 = std::max(0LL, static_cast<long long>(first_y));
  const long long x1 = std::min(sx, static_cast<long long>(end_x));
  const long long y1 = std::min(sy, static_cast<long long>(end_y));
  if (x0 >= x1 || y0 >= y1 || master.getCharMap() == nullptr) return;
  // The own grid mirrors the master cell for cell (matchSize, matchOrigin); a host that resized
  // the master without telling the layer gets it matched here.
  if (size_x_ != master.getSizeInCellsX() || size_y_ != master.getSizeInCellsY() ||
      char_map_ == nullptr) {
    resizeMap(master.getSizeInCellsX(), master.getSizeInCellsY(), master.getResolution(),
              master.getOriginX(), master.getOriginY());
    std::memcpy(char_map_, master.getCharMap(), std::size_t(sx) * std::size_t(sy));
  }
  if (table_resolution_ != resolution_ || cost_of_squared_.empty()) buildTable();

  // The master as the layers before this one left it: the obstacles the distances are measured
  // from. Outside the window it is unchanged since it was last copied, as the window covers
  // every cell an earlier layer changed.
  const std::size_t width = static_cast<std::size_t>(x1 - x0);
  for (long long y = y0; y < y1; ++y)
    std::memcpy(char_map_ + y * sx + x0, master.getCharMap() + y * sx + x0, width);

  DistanceWindow window;
  window.x = static_cast<unsigned int>(x0);
  window.y = static_cast<unsigned int>(y0);
  window.width = static_cast<unsigned int>(width);
  window.height = static_cast<unsigned int>(y1 - y0);
  window.margin = margin_;
  window.lowest = LETHAL_OBSTACLE;
  window.highest = LETHAL_OBSTACLE;  // unknown cells are no obstacle to keep clear of
  squaredDistanceField(*this, window, squared_);

  const unsigned char* table = cost_of_squared_.data();
  const std::size_t beyond = cost_of_squared_.size() - 1;
  const bool whole_table = std::size_t(margin_) * margin_ < beyond;
  for (std::size_t j = 0; j < window.height; ++j) {
    unsigned char* __restrict row = master.getCharMap() + (y0 + j) * sx + x0;
    const std::uint32_t* __restrict squared = squared_.data() + j * width;
    if (whole_table) {
      // One table look-up and one max per cell; every squared distance past the table (those
      // beyond the margin and "none") reads its last entry, 0.
      for (std::size_t i = 0; i < width; ++i) {
        const unsigned char raised = table[std::min<std::size_t>(squared[i], beyond)];
        row[i] = std::max(row[i], raised);
      }
    } else {
      for (std::size_t i = 0; i < width; ++i) {
        const std::uint32_t n = squared[i];
        unsigned char raised = 0;
        if (n < beyond) {
          raised = table[n];
        } else if (n != std::numeric_limits<std::uint32_t>::max()) {
          raised = costAt(std::sqrt(static_cast<double>(n)) * resolution_);
        }
        row[i] = std::max(row[i], raised);
      }
    }
  }
}

// Internal linkage: reachable only through the create_plugin alias.
static std::shared_ptr<Layer> create_clearance_plugin() {
  return std::make_shared<ClearanceLayer>();
}

KELGRID_LAYER_PLUGIN(kelgrid_2d::create_clearance_plugin)

}  // namespace kelgrid_2d
