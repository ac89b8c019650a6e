// The layered master grid: adding layers, resizing, moving, zones, the footprint and one
// composing cycle.
#include "kelgrid_2d/layer_stack.h"

#include <algorithm>
#include <boost/thread/locks.hpp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "kelgrid_2d/footprint.h"

namespace kelgrid_2d {

namespace {

using Lock = boost::unique_lock<boost::recursive_mutex>;

// A grid's geometry without cells. The polygon outline trace reads a grid's row length and
// nothing else, not even the cell array: such a grid, as wide as a polygon, traces it in the
// stamp's own steps wherever it lies (translated to start at cell 0), so a zone reaching beyond
// the master gets the cells the stamp would give it on a grid large enough to hold it.
class Lattice : public Kelgrid2D {
 public:
  Lattice(unsigned int size_x, unsigned int size_y, double resolution, double origin_x,
          double origin_y) {
    size_x_ = size_x;
    size_y_ = size_y;
    resolution_ = resolution;
    origin_x_ = origin_x;
    origin_y_ = origin_y;
  }
};

// The lattice cell holding world coordinate w: floored, so that cells left of or below the origin
// count on as they do inside (where this equals the truncation of worldToMap).
bool latticeCell(double w, double origin, double resolution, long long& cell) {
  const double q = std::floor((w - origin) / resolution);
  if (!(std::fabs(q) < 1e15)) return false;  // also NaN
  cell = static_cast<long long>(q);
  return true;
}

bool finite(const std::vector<geometry_msgs::Point>& polygon) {
  for (const geometry_msgs::Point& p : polygon)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// Six significant digits: a vertex at 1e300 reads "1e+300", not 301 digits.
std::string pointText(const geometry_msgs::Point& p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%.6g, %.6g)", p.x, p.y);
  return text;
}

bool samePlacement(const std::vector<geometry_msgs::Point>& a,
                   const std::vector<geometry_msgs::Point>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

}  // namespace

void LayerStack::Window::add(const Window& w) {
  if (w.empty()) return;
  if (empty()) {
    *this = w;
    return;
  }
  x0 = std::min(x0, w.x0);
  y0 = std::min(y0, w.y0);
  x1 = std::max(x1, w.x1);
  y1 = std::max(y1, w.y1);
}

LayerStack::LayerStack() { master_.setDefaultValue(NO_INFORMATION); }

LayerStack::~LayerStack() {
  for (const std::shared_ptr<Layer>& layer : layers_) {
    if (layer->layer_stack_ == this) layer->layer_stack_ = nullptr;
  }
}

LayerStack::Window LayerStack::wholeMaster() const {
  Window w;
  w.x1 = static_cast<int>(
      std::min<unsigned int>(master_.getSizeInCellsX(), std::numeric_limits<int>::max()));
  w.y1 = static_cast<int>(
      std::min<unsigned int>(master_.getSizeInCellsY(), std::numeric_limits<int>::max()));
  return w;
}

void LayerStack::add(std::shared_ptr<Layer> layer, const std::string& name) {
  if (!layer) throw std::invalid_argument("LayerStack::add: no layer given (null pointer)");
  Lock lock(*master_.getMutex());
  const std::string layer_name = name.empty() ? "layer_" + std::to_string(layers_.size()) : name;
  // Room first, so that a layer set up is always a layer kept; a setup that throws adds nothing.
  layers_.reserve(layers_.size() + 1);
  enabled_.reserve(layers_.size() + 1);
  layer->setup(this, layer_name);
  enabled_.push_back(layer->isEnabled());
  layers_.push_back(std::move(layer));
  pending_.add(wholeMaster());
}

void LayerStack::resize(unsigned int size_x, unsigned int size_y, double resolution,
                        double origin_x, double origin_y) {
  Lock lock(*master_.getMutex());
  // The zones on the new lattice first: one too large to trace there refuses the resize whole.
  const Lattice lattice(size_x, size_y, resolution, origin_x, origin_y);
  std::vector<TracedZone> zones = zones_;
  for (TracedZone& zone : zones) trace(zone, lattice);
  master_.resizeMap(size_x, size_y, resolution, origin_x, origin_y);
  zones_ = std::move(zones);
  stamped_ = Window();
  stamped_valid_ = false;
  pending_ = wholeMaster();
  for (const std::shared_ptr<Layer>& layer : layers_) layer->matchSize();
}

void LayerStack::updateOrigin(double new_origin_x, double new_origin_y) {
  Lock lock(*master_.getMutex());
  const double resolution = master_.getResolution();
  // No cells to move (none yet, or a resize that failed for memory) or no lattice to move on.
  if (master_.getCharMap() == nullptr || !(resolution > 0.0)) return;
  const double old_x = master_.getOriginX();
  const double old_y = master_.getOriginY();
  master_.updateOrigin(new_origin_x, new_origin_y);
  // The whole cells the grid moved; rounded, as the origin moved by exactly that many cells.
  const double moved_x = std::round((master_.getOriginX() - old_x) / resolution);
  const double moved_y = std::round((master_.getOriginY() - old_y) / resolution);
  if (moved_x == 0.0 && moved_y == 0.0) return;
  // Every cell has a new index, so a host republishes the master whole: the next cycle composes
  // and reports all of it, the opened cells with the rest. The kept cells hold their costs until
  // then.
  pending_ = wholeMaster();
  stamped_ = Window();
  stamped_valid_ = false;
  for (TracedZone& zone : zones_) {
    try {
      trace(zone, master_);
    } catch (const std::invalid_argument&) {
      // Unreachable in practice (the lattice kept its resolution, so the zone spans the cells it
      // spanned); the zone then stamps nothing rather than leaving the move half done.
      zone.low.clear();
      zone.high.clear();
      zone.box = Window();
    }
  }

  // The grid saturates its shift to the int range; rounding cannot carry the count beyond it.
  constexpr double kIntMin = std::numeric_limits<int>::min(),
                   kIntMax = std::numeric_limits<int>::max();
  const int cells_x = static_cast<int>(std::clamp(moved_x, kIntMin, kIntMax));
  const int cells_y = static_cast<int>(std::clamp(moved_y, kIntMin, kIntMax));
  for (const std::shared_ptr<Layer>& layer : layers_) layer->matchOrigin(cells_x, cells_y);
}

LayerStack::Window LayerStack::worldBoundsToCells(double min_x, double min_y, double max_x,
                                                  double max_y) const {
  Window w;
  if (!(min_x <= max_x && min_y <= max_y)) return w;  // also NaN
  const double resolution = master_.getResolution();
  const auto axis = [resolution](double lo, double hi, double origin, unsigned int size, int& a,
                                 int& b) {
    // The cells holding a point of [lo, hi]: floored, so a box left of or below the grid lies
    // wholly outside it instead of on its border cells.
    const double first = std::floor((lo - origin) / resolution);
    const double last = std::floor((hi - origin) / resolution);
    a = static_cast<int>(std::clamp(first, 0.0, static_cast<double>(size)));
    b = static_cast<int>(std::clamp(last + 1.0, 0.0, static_cast<double>(size)));
  };
  const Window whole = wholeMaster();
  axis(min_x, max_x, master_.getOriginX(), static_cast<unsigned int>(whole.x1), w.x0, w.x1);
  axis(min_y, max_y, master_.getOriginY(), static_cast<unsigned int>(whole.y1), w.y0, w.y1);
  return w;
}

void LayerStack::update(double pose_x, double pose_y, double pose_yaw) {
  Lock lock(*master_.getMutex());
  Window window = pending_;
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i]->isEnabled() != enabled_[i]) {
      window.add(wholeMaster());
      enabled_[i] = layers_[i]->isEnabled();
    }
  }

  double min_x = std::numeric_limits<double>::max();
  double min_y = std::numeric_limits<double>::max();
  double max_x = std::numeric_limits<double>::lowest();
  double max_y = std::numeric_limits<double>::lowest();
  for (const std::shared_ptr<Layer>& layer : layers_) {
    if (layer->isEnabled()) {
      layer->updateBounds(pose_x, pose_y, pose_yaw, &min_x, &min_y, &max_x, &max_y);
    }
  }

  std::vector<geometry_msgs::Point> placed;
  placeFootprint(footprint_, pose_x, pose_y, pose_yaw, placed);
  const bool has_cells = master_.getCharMap() != nullptr && !wholeMaster().empty();
  if (!has_cells) {
    placed_ = std::move(placed);
    footprint_refused_ = false;
    updated_ = Window();
    return;
  }
  window.add(worldBoundsToCells(min_x, min_y, max_x, max_y));

  // The new footprint's cells lie in the box of its vertex cells; a vertex outside the master
  // makes the stamp refuse the polygon whole.
  Window footprint_box;
  bool refused = false;
  if (placed.size() >= 3) {
    for (const geometry_msgs::Point& p : placed) {
      unsigned int mx = 0, my = 0;
      if (!master_.worldToMap(p.x, p.y, mx, my)) {
        refused = true;
        break;
      }
      const Window cell{static_cast<int>(mx), static_cast<int>(my), static_cast<int>(mx) + 1,
                        static_cast<int>(my) + 1};
      footprint_box.add(cell);
    }
    if (refused) footprint_box = Window();
  }
  if (!stamped_valid_ || !samePlacement(placed, placed_)) {
    window.add(stamped_);
    window.add(footprint_box);
  } else if (window.overlaps(footprint_box)) {
    // The stamp cannot be clipped: a window that meets the unchanged footprint takes all of it.
    window.add(footprint_box);
  }

  updated_ = window;
  if (!window.empty()) {
    master_.resetMap(static_cast<unsigned int>(window.x0), static_cast<unsigned int>(window.y0),
                     static_cast<unsigned int>(window.x1), static_cast<unsigned int>(window.y1));
    for (const std::shared_ptr<Layer>& layer : layers_) {
      if (layer->isEnabled()) {
        layer->updateCosts(master_, window.x0, window.y0, window.x1, window.y1);
      }
    }
    for (const TracedZone& zone : zones_) stampZone(zone, window);
    // Inside the window whenever it meets it (above).
    if (window.overlaps(footprint_box)) master_.setConvexPolygonCost(placed, footprint_cost_);
  }
  placed_ = std::move(placed);
  footprint_refused_ = refused;
  stamped_ = footprint_box;
  stamped_valid_ = true;
  pending_ = Window();
}

void LayerStack::getUpdatedBounds(int& first_x, int& first_y, int& end_x, int& end_y) const {
  Lock lock(*master_.getMutex());
  first_x = updated_.x0;
  first_y = updated_.y0;
  end_x = updated_.x1;
  end_y = updated_.y1;
}

void LayerStack::setFootprint(const std::vector<geometry_msgs::Point>& footprint,
                              unsigned char cost) {
  for (const geometry_msgs::Point& p : footprint) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      throw std::invalid_argument("LayerStack::setFootprint: point " + pointText(p) +
                                  " is not finite");
  }
  Lock lock(*master_.getMutex());
  footprint_ = footprint;
  footprint_cost_ = cost;
  stamped_valid_ = false;
  for (const std::shared_ptr<Layer>& layer : layers_) layer->onFootprintChanged();
}

std::vector<geometry_msgs::Point> LayerStack::getFootprint() const {
  Lock lock(*master_.getMutex());
  return footprint_;
}

unsigned char LayerStack::getFootprintCost() const {
  Lock lock(*master_.getMutex());
  return footprint_cost_;
}

std::vector<geometry_msgs::Point> LayerStack::getPlacedFootprint() const {
  Lock lock(*master_.getMutex());
  return placed_;
}

bool LayerStack::isFootprintRefused() const {
  Lock lock(*master_.getMutex());
  return footprint_refused_;
}

void LayerStack::trace(TracedZone& zone, const Kelgrid2D& lattice) {
  zone.low.clear();
  zone.high.clear();
  zone.box = Window();
  const double resolution = lattice.getResolution();
  if (!(resolution > 0.0)) return;  // no lattice yet: traced at the resize that gives one
  const std::vector<geometry_msgs::Point>& polygon = zone.zone.polygon;
  std::vector<long long> xs(polygon.size()), ys(polygon.size());
  for (size_t i = 0; i < polygon.size(); ++i) {
    if (!latticeCell(polygon[i].x, lattice.getOriginX(), resolution, xs[i]) ||
        !latticeCell(polygon[i].y, lattice.getOriginY(), resolution, ys[i])) {
      throw std::invalid_argument("zone '" + zone.zone.name + "': vertex " + pointText(polygon[i]) +
                                  " lies too far from the master's origin");
    }
  }
  const long long min_x = *std::min_element(xs.begin(), xs.end());
  const long long max_x = *std::max_element(xs.begin(), xs.end());
  const long long min_y = *std::min_element(ys.begin(), ys.end());
  const long long max_y = *std::max_element(ys.begin(), ys.end());
  const unsigned long long width = static_cast<unsigned long long>(max_x - min_x) + 1;
  const unsigned long long height = static_cast<unsigned long long>(max_y - min_y) + 1;
  // The trace walks linear cell indices of 32 bits.
  if (width * height > std::numeric_limits<unsigned int>::max() || width > (1ULL << 32) ||
      height > (1ULL << 32)) {
    throw std::invalid_argument("zone '" + zone.zone.name + "' spans " + std::to_string(width) +
                                " x " + std::to_string(height) +
                                " cells, more than a grid can index");
  }

  std::vector<MapLocation> vertices(polygon.size());
  for (size_t i = 0; i < polygon.size(); ++i) {
    vertices[i].x = static_cast<unsigned int>(xs[i] - min_x);
    vertices[i].y = static_cast<unsigned int>(ys[i] - min_y);
  }
  std::vector<MapLocation> outline;
  Lattice(static_cast<unsigned int>(width), static_cast<unsigned int>(height), 1.0, 0.0, 0.0)
      .polygonOutlineCells(vertices, outline);
  // Each column is filled from its lowest to its highest outline cell, as the stamp fills it.
  std::vector<long long> low(width, std::numeric_limits<long long>::max());
  std::vector<long long> high(width, std::numeric_limits<long long>::lowest());
  for (const MapLocation& cell : outline) {
    low[cell.x] = std::min<long long>(low[cell.x], cell.y + min_y);
    high[cell.x] = std::max<long long>(high[cell.x], cell.y + min_y);
  }
  zone.first_column = min_x;
  zone.low = std::move(low);
  zone.high = std::move(high);
  const long long size_x = lattice.getSizeInCellsX(), size_y = lattice.getSizeInCellsY();
  zone.box.x0 = static_cast<int>(std::clamp<long long>(min_x, 0, size_x));
  zone.box.x1 = static_cast<int>(std::clamp<long long>(max_x + 1, 0, size_x));
  zone.box.y0 = static_cast<int>(std::clamp<long long>(min_y, 0, size_y));
  zone.box.y1 = static_cast<int>(std::clamp<long long>(max_y + 1, 0, size_y));
}

void LayerStack::stampZone(const TracedZone& zone, const Window& window) {
  const int x0 = std::max(window.x0, zone.box.x0), x1 = std::min(window.x1, zone.box.x1);
  const int y0 = std::max(window.y0, zone.box.y0), y1 = std::min(window.y1, zone.box.y1);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t row_length = master_.getSizeInCellsX();
  const long long* low = zone.low.data() + (x0 - zone.first_column);
  const long long* high = zone.high.data() + (x0 - zone.first_column);
  const size_t width = static_cast<size_t>(x1 - x0);
  const unsigned char cost = zone.zone.cost;
  for (int y = y0; y < y1; ++y) {
    unsigned char* row = master_.getCharMap() + static_cast<size_t>(y) * row_length + x0;
    for (size_t i = 0; i < width; ++i) row[i] = ((low[i] <= y) & (y <= high[i])) ? cost : row[i];
  }
}

void LayerStack::setZone(const std::string& name, const std::vector<geometry_msgs::Point>& polygon,
                         unsigned char cost) {
  if (polygon.size() < 3)
    throw std::invalid_argument("zone '" + name + "' has " + std::to_string(polygon.size()) +
                                " vertices; an area needs at least 3");
  if (!finite(polygon)) throw std::invalid_argument("zone '" + name + "' has a vertex not finite");
  Lock lock(*master_.getMutex());
  TracedZone traced;
  traced.zone = Zone{name, polygon, cost};
  trace(traced, master_);  // may throw: nothing has changed yet
  pending_.add(traced.box);
  for (TracedZone& zone : zones_) {
    if (zone.zone.name == name) {
      pending_.add(zone.box);
      zone = std::move(traced);
      return;
    }
  }
  zones_.push_back(std::move(traced));
}

bool LayerStack::removeZone(const std::string& name) {
  Lock lock(*master_.getMutex());
  for (auto it = zones_.begin(); it != zones_.end(); ++it) {
    if (it->zone.name == name) {
      pending_.add(it->box);
      zones_.erase(it);
      return true;
    }
  }
  return false;
}

void LayerStack::clearZones() {
  Lock lock(*master_.getMutex());
  for (const TracedZone& zone : zones_) pending_.add(zone.box);
  zones_.clear();
}

std::vector<LayerStack::Zone> LayerStack::getZones() const {
  Lock lock(*master_.getMutex());
  std::vector<Zone> zones;
  zones.reserve(zones_.size());
  for (const TracedZone& zone : zones_) zones.push_back(zone.zone);
  return zones;
}

}  // namespace kelgrid_2d
