// The layered master grid: adding layers, resizing, moving, zones, the footprint and one
// composing cycle.
#include "kelgrid_2d/layer_stack.h"

#include <algorithm>
#include <boost/thread/locks.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "kelgrid_2d/footprint.h"

namespace kelgrid_2d {

namespace {

using Lock = boost::unique_lock<boost::recursive_mutex>;

// The lattice cell holding world coordinate w: floored, so that cells left of or below the origin
// count on as they do inside (where this equals the truncation of worldToMap).
bool latticeCell(double w, double origin, double resolution, long long& cell) {
  const double q = std::floor((w - origin) / resolution);
  if (!(std::fabs(q) < 1e15)) return false;  // also NaN
  cell = static_cast<long long>(q);
  return true;
}

// Truncation toward zero that is never undefined, as the grid's own updateOrigin counts cells.
int truncateToInt(double v) {
  if (v >= 2147483648.0) return std::numeric_limits<int>::max();
  if (v > -2147483649.0) return static_cast<int>(v);
  if (v <= -2147483649.0) return std::numeric_limits<int>::min();
  return 0;  // NaN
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

// Seven significant digits: a float32 resolution prints as the decimal it was written as.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}

// Cell counts beyond this stand for "beyond any grid": far from the 64-bit limit, so that
// widening and offsets cannot overflow.
constexpr double kFarCells = 1e15;

long long farClamped(double cells) {
  return static_cast<long long>(std::clamp(cells, -kFarCells, kFarCells));
}

// Called inside a catch block: the exception in flight, named after the layer it left.
[[noreturn]] void rethrowFrom(const Layer& layer, const char* hook) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    throw;  // an exhausted resource, as from any other call; naming the layer needs memory too
  } catch (const std::exception& e) {
    throw LayerError(layer.getName(), hook, e.what());
  }
}

// The message of LayerStack::checkLattice for a grid on the lattice of `master`; empty when it
// fits.
std::string latticeProblem(const Kelgrid2D& master, const std::string& layer, double resolution,
                           double origin_x, double origin_y) {
  const double master_resolution = master.getResolution();
  if (!(master_resolution > 0.0)) return "";
  // Checked at every cycle: the message is built only for a grid that does not fit.
  const auto named = [&layer] { return "layer '" + layer + "': "; };
  // A float32 resolution (as an occupancy map carries it) is a few 1e-8 off the decimal value.
  if (!(std::fabs(resolution - master_resolution) <= 1e-6 * master_resolution))
    return named() + "resolution " + number(resolution) + " differs from the master's " +
           number(master_resolution);
  const double origin[2] = {origin_x, origin_y};
  const double master_origin[2] = {master.getOriginX(), master.getOriginY()};
  for (int axis = 0; axis < 2; ++axis) {
    const double cells = (origin[axis] - master_origin[axis]) / master_resolution;
    const double past = cells - std::floor(cells);  // in [0, 1); NaN for an infinite origin
    if (!(std::min(past, 1.0 - past) <= 1e-3))
      return named() + "origin (" + number(origin_x) + ", " + number(origin_y) + ") lies " +
             number(past * master_resolution) + " m (" + number(past) +
             " of a cell) past a whole number of cells from the master's origin (" +
             number(master_origin[0]) + ", " + number(master_origin[1]) + ") at resolution " +
             number(master_resolution);
  }
  return "";
}

}  // namespace

// A grid's geometry without cells. The polygon outline trace reads a grid's row length and
// nothing else, not even the cell array: such a grid, as wide as a polygon, traces it in the
// stamp's own steps wherever it lies (translated to start at cell 0), so a zone reaching beyond
// the master gets the cells the stamp would give it on a grid large enough to hold it.
class LayerStack::Lattice : public Kelgrid2D {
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

LayerError::LayerError(const std::string& layer, const std::string& hook,
                       const std::string& message)
    : std::runtime_error("layer '" + layer + "' in " + hook + ": " + message), layer_(layer) {}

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

void LayerStack::Window::widen(long long cells) {
  if (empty() || cells <= 0) return;
  x0 -= cells;
  y0 -= cells;
  x1 += cells;
  y1 += cells;
}

LayerStack::Window LayerStack::Window::clipped(const Window& to) const {
  Window w{std::max(x0, to.x0), std::max(y0, to.y0), std::min(x1, to.x1), std::min(y1, to.y1)};
  return w.empty() ? Window() : w;
}

LayerStack::Window LayerStack::Window::shifted(long long dx, long long dy) const {
  if (empty()) return Window();
  return Window{x0 + dx, y0 + dy, x1 + dx, y1 + dy};
}

void LayerStack::join(Windows& windows, const Window& w) {
  if (w.empty()) return;
  Window merged = w;
  // Whatever the new rectangle overlaps joins it, and what the joined one then overlaps, until
  // none is left: the rectangles stay apart, so each cell is composed once a cycle.
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < windows.size(); ++i) {
      if (!windows[i].overlaps(merged)) continue;
      merged.add(windows[i]);
      windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
      grew = true;
      break;
    }
  }
  windows.push_back(merged);
  // A handful of rectangles covers the usual cycle (the changes, two strips of a move, a
  // footprint); beyond that one box costs less than many passes of every layer.
  constexpr size_t kMost = 6;
  if (windows.size() > kMost) {
    Window all;
    for (const Window& each : windows) all.add(each);
    windows.assign(1, all);
  }
}

LayerStack::Geometry LayerStack::geometryOf(const Kelgrid2D& grid) {
  Geometry g;
  g.size_x = grid.getSizeInCellsX();
  g.size_y = grid.getSizeInCellsY();
  g.resolution = grid.getResolution();
  g.origin_x = grid.getOriginX();
  g.origin_y = grid.getOriginY();
  g.cells = grid.getCharMap() != nullptr;
  return g;
}

LayerStack::LayerStack() {
  master_.setDefaultValue(NO_INFORMATION);
  work_.setDefaultValue(NO_INFORMATION);
  master_seen_ = geometryOf(master_);
}

LayerStack::~LayerStack() {
  for (const std::shared_ptr<Layer>& layer : layers_) {
    if (layer->layer_stack_ == this) layer->layer_stack_ = nullptr;
  }
}

LayerStack::Window LayerStack::wholeMaster() const {
  // A side of more than INT_MAX cells is cut there: layers take their window as int.
  constexpr unsigned int kLargest = std::numeric_limits<int>::max();
  Window w;
  w.x1 = std::min(master_.getSizeInCellsX(), kLargest);
  w.y1 = std::min(master_.getSizeInCellsY(), kLargest);
  return w;
}

LayerStack::Window LayerStack::wholeWork() const {
  if (apron_ == 0) return wholeMaster();
  constexpr unsigned int kLargest = std::numeric_limits<int>::max();
  Window w;
  w.x1 = std::min(work_.getSizeInCellsX(), kLargest);
  w.y1 = std::min(work_.getSizeInCellsY(), kLargest);
  return w;
}

LayerStack::Window LayerStack::masterPart() const { return wholeMaster().shifted(apron_, apron_); }

LayerStack::Window LayerStack::extentOf(const Geometry& grid) const {
  if (!grid.cells || grid.size_x == 0 || grid.size_y == 0) return Window();
  const double resolution = master_.getResolution();
  if (!(resolution > 0.0)) return Window();
  // Rounded, as the merges place a grid (its lattice is checked to agree).
  const auto offset = [this, resolution](double origin, double master_origin) {
    return farClamped(std::round((origin - master_origin) / resolution)) + apron_;
  };
  Window w;
  w.x0 = offset(grid.origin_x, master_.getOriginX());
  w.y0 = offset(grid.origin_y, master_.getOriginY());
  w.x1 = w.x0 + grid.size_x;
  w.y1 = w.y0 + grid.size_y;
  return w;
}

long long LayerStack::marginCells(const Layer& layer, double resolution) const {
  const double metres = layer.margin();
  if (!(metres > 0.0) || !(resolution > 0.0)) return 0;  // also NaN
  return farClamped(std::ceil(metres / resolution));
}

long long LayerStack::apronFor(double resolution) const {
  long long cells = 0;
  for (const std::shared_ptr<Layer>& layer : layers_)
    if (layer->isEnabled())
      cells = std::min<long long>(cells + marginCells(*layer, resolution),
                                  static_cast<long long>(kFarCells));
  return cells;
}

void LayerStack::checkLattice(const std::string& layer, double resolution, double origin_x,
                              double origin_y) const {
  Lock lock(*master_.getMutex());
  const std::string problem = latticeProblem(master_, layer, resolution, origin_x, origin_y);
  if (!problem.empty()) throw std::invalid_argument(problem);
}

void LayerStack::checkGridLayers() const {
  for (size_t i = 0; i < layers_.size(); ++i) {
    const Kelgrid2D* grid = grids_[i];
    if (grid == nullptr || grid->getCharMap() == nullptr || !layers_[i]->isEnabled()) continue;
    checkLattice(layers_[i]->getName(), grid->getResolution(), grid->getOriginX(),
                 grid->getOriginY());
  }
}

LayerStack::Lattice LayerStack::zoneLattice() const {
  const Window whole = wholeWork();
  return Lattice(static_cast<unsigned int>(whole.x1), static_cast<unsigned int>(whole.y1),
                 master_.getResolution(), master_.getOriginX(), master_.getOriginY());
}

void LayerStack::retraceZones() {
  for (TracedZone& zone : zones_) {
    try {
      trace(zone, zoneLattice(), apron_);
    } catch (const std::invalid_argument&) {
      // Only a geometry changed behind the stack's back (resize and setZone check first): the
      // zone stamps nothing until setZone or resize gives it a lattice it fits.
      zone.low.clear();
      zone.high.clear();
      zone.box = Window();
    }
  }
}

void LayerStack::rebuildWork() {
  const double resolution = master_.getResolution();
  if (apron_ > 0 && master_.getCharMap() != nullptr) {
    const unsigned long long side_x = master_.getSizeInCellsX() + 2ULL * apron_;
    const unsigned long long side_y = master_.getSizeInCellsY() + 2ULL * apron_;
    work_.setDefaultValue(master_.getDefaultValue());
    work_.resizeMap(static_cast<unsigned int>(side_x), static_cast<unsigned int>(side_y),
                    resolution, master_.getOriginX() - apron_ * resolution,
                    master_.getOriginY() - apron_ * resolution);
  } else {
    work_.resizeMap(0, 0, resolution, master_.getOriginX(), master_.getOriginY());
  }
  retraceZones();
  stamped_ = Window();
  stamped_valid_ = false;
  pending_.assign(1, wholeWork());
  opened_.clear();
  // Everything is composed next cycle: what the layers' grids are now is the new starting point.
  for (size_t i = 0; i < layers_.size(); ++i) {
    layers_[i]->matchSize();
    if (grids_[i] != nullptr) seen_[i] = geometryOf(*grids_[i]);
  }
}

bool LayerStack::geometryPending() const {
  Lock lock(*master_.getMutex());
  // A work grid that a failed allocation left without cells is built again.
  const bool work_ready =
      apron_ == 0 || work_.getCharMap() != nullptr || master_.getCharMap() == nullptr;
  return geometryOf(master_) != master_seen_ || apronFor(master_.getResolution()) != apron_ ||
         !work_ready;
}

void LayerStack::syncGeometry() {
  if (!geometryPending()) return;
  const Geometry now = geometryOf(master_);
  const long long apron = apronFor(master_.getResolution());
  if (apron > 0) {
    const unsigned long long side_x = master_.getSizeInCellsX() + 2ULL * apron;
    const unsigned long long side_y = master_.getSizeInCellsY() + 2ULL * apron;
    if (side_x * side_y > std::numeric_limits<unsigned int>::max() || side_x > (1ULL << 32) ||
        side_y > (1ULL << 32)) {
      throw std::invalid_argument("the layers' margins ask for an apron of " +
                                  std::to_string(apron) +
                                  " cells round the master: " + std::to_string(side_x) + " x " +
                                  std::to_string(side_y) + " cells, more than a grid can index");
    }
  }
  // A new geometry of the master, set through its own operations, counts as a resize to it.
  master_seen_ = now;
  apron_ = apron;
  rebuildWork();
}

void LayerStack::add(std::shared_ptr<Layer> layer, const std::string& name) {
  if (!layer) throw std::invalid_argument("LayerStack::add: no layer given (null pointer)");
  Lock lock(*master_.getMutex());
  syncGeometry();
  const std::string layer_name = name.empty() ? "layer_" + std::to_string(layers_.size()) : name;
  if (layer->getLayerStack() != nullptr) {
    throw std::invalid_argument(
        "LayerStack::add: layer '" + layer->getName() + "' already belongs to " +
        (layer->getLayerStack() == this ? "this" : "another") +
        " stack; a layer serves one stack (create another for '" + layer_name + "')");
  }
  const Kelgrid2D* grid = dynamic_cast<const Kelgrid2D*>(layer.get());
  if (grid != nullptr && grid->getCharMap() != nullptr)
    checkLattice(layer_name, grid->getResolution(), grid->getOriginX(), grid->getOriginY());
  // Room first, so that a layer set up is always a layer kept; a setup that throws adds nothing.
  layers_.reserve(layers_.size() + 1);
  enabled_.reserve(layers_.size() + 1);
  grids_.reserve(layers_.size() + 1);
  seen_.reserve(layers_.size() + 1);
  layer->setup(this, layer_name);
  enabled_.push_back(layer->isEnabled());
  grids_.push_back(grid);
  seen_.push_back(grid != nullptr ? geometryOf(*grid) : Geometry());
  layers_.push_back(std::move(layer));
  join(pending_, wholeWork());
}

void LayerStack::resize(unsigned int size_x, unsigned int size_y, double resolution,
                        double origin_x, double origin_y) {
  Lock lock(*master_.getMutex());
  syncGeometry();
  // The zones on the new lattice first: one too large to trace there refuses the resize whole.
  const long long apron = apronFor(resolution);
  const Lattice lattice(static_cast<unsigned int>(std::min<unsigned long long>(
                            size_x + 2ULL * apron, std::numeric_limits<unsigned int>::max())),
                        static_cast<unsigned int>(std::min<unsigned long long>(
                            size_y + 2ULL * apron, std::numeric_limits<unsigned int>::max())),
                        resolution, origin_x, origin_y);
  for (TracedZone zone : zones_) trace(zone, lattice, apron);
  // Then the layers that keep their own geometry through matchSize: those not placed as the
  // work grid is (a layer that follows it takes the new geometry in matchSize).
  const Geometry work_seen = geometryOf(workGrid());
  for (size_t i = 0; i < layers_.size(); ++i) {
    const Kelgrid2D* grid = grids_[i];
    if (grid == nullptr || grid->getCharMap() == nullptr) continue;
    if (samePlace(geometryOf(*grid), work_seen)) continue;
    const std::string problem =
        latticeProblem(lattice, layers_[i]->getName(), grid->getResolution(), grid->getOriginX(),
                       grid->getOriginY());
    if (!problem.empty()) throw std::invalid_argument(problem);
  }
  master_.resizeMap(size_x, size_y, resolution, origin_x, origin_y);
  master_seen_ = geometryOf(master_);
  apron_ = apron;
  rebuildWork();
}

void LayerStack::updateOrigin(double new_origin_x, double new_origin_y) {
  Lock lock(*master_.getMutex());
  syncGeometry();
  const double resolution = master_.getResolution();
  // No cells to move (none yet, or a resize that failed for memory) or no lattice to move on.
  if (master_.getCharMap() == nullptr || !(resolution > 0.0)) return;
  if (apron_ > 0 && work_.getCharMap() == nullptr) return;
  // Whole cells, truncated toward zero, as Kelgrid2D::updateOrigin counts them.
  const int cells_x = truncateToInt((new_origin_x - master_.getOriginX()) / resolution);
  const int cells_y = truncateToInt((new_origin_y - master_.getOriginY()) / resolution);
  if (cells_x == 0 && cells_y == 0) return;
  master_.shiftByCells(cells_x, cells_y);
  if (apron_ > 0) work_.shiftByCells(cells_x, cells_y);
  master_seen_ = geometryOf(master_);

  // Old work cell (x, y) is now (x - cells_x, y - cells_y): what is left to compose moves with
  // it, and the strips the move opened join it. The kept cells keep their costs at their world
  // positions, which a fresh composition gives them too (the layers stay at their world places
  // and are on the lattice), so only the opened cells, widened by the margins at the next cycle,
  // need composing. A host republishes the master whole all the same: every index changed.
  const Window whole = wholeWork();
  const long long dx = -static_cast<long long>(cells_x), dy = -static_cast<long long>(cells_y);
  for (Windows* list : {&pending_, &opened_}) {
    Windows moved;
    for (const Window& w : *list) join(moved, w.shifted(dx, dy).clipped(whole));
    *list = std::move(moved);
  }
  const long long sx = whole.x1, sy = whole.y1;
  const long long kept_x = std::clamp<long long>(sx - std::llabs(cells_x), 0, sx);
  const long long kept_y = std::clamp<long long>(sy - std::llabs(cells_y), 0, sy);
  if (cells_x > 0) join(opened_, Window{kept_x, 0, sx, sy});
  if (cells_x < 0) join(opened_, Window{0, 0, sx - kept_x, sy});
  if (cells_y > 0) join(opened_, Window{0, kept_y, sx, sy});
  if (cells_y < 0) join(opened_, Window{0, 0, sx, sy - kept_y});
  stamped_ = stamped_.shifted(dx, dy).clipped(whole);
  stamped_valid_ = false;
  moved_ = true;
  // The zones' cells moved with the grid; traced again on the moved lattice they normally are
  // the same cells. Where rounding of the moved origin puts a vertex in another cell, the zone's
  // old and new cells are composed.
  for (TracedZone& zone : zones_) {
    const TracedZone before = zone;
    try {
      trace(zone, zoneLattice(), apron_);
    } catch (const std::invalid_argument&) {
      zone.low.clear();
      zone.high.clear();
      zone.box = Window();
    }
    bool same =
        zone.first_column == before.first_column + dx && zone.low.size() == before.low.size();
    for (size_t i = 0; same && i < zone.low.size(); ++i)
      same = zone.low[i] == before.low[i] + dy && zone.high[i] == before.high[i] + dy;
    if (!same) {
      join(pending_, before.box.shifted(dx, dy).clipped(whole));
      join(pending_, zone.box);
    }
  }
  // A grid layer that follows the work grid moves with it in matchOrigin: that is no change of
  // its costs (it reports any itself). A geometry it took before, behind the stack's back, is
  // (its extents placed on the moved grid).
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (grids_[i] != nullptr) {
      const Geometry now = geometryOf(*grids_[i]);
      if (now != seen_[i]) {
        join(pending_, extentOf(seen_[i]).clipped(whole));
        join(pending_, extentOf(now).clipped(whole));
      }
    }
    layers_[i]->matchOrigin(cells_x, cells_y);
    if (grids_[i] != nullptr) seen_[i] = geometryOf(*grids_[i]);
  }
}

LayerStack::Window LayerStack::worldBoundsToCells(double min_x, double min_y, double max_x,
                                                  double max_y) const {
  Window w;
  const double resolution = master_.getResolution();
  if (!(min_x <= max_x && min_y <= max_y) || !(resolution > 0.0)) return w;  // also NaN
  // The cells holding a point of [lo, hi]: floored, so a box left of or below the grid lies
  // wholly outside it instead of on its border cells. Counted from the master's origin, as
  // everything the stack places, so that the apron changes no rounding.
  const long long apron = apron_;
  const auto axis = [resolution, apron](double lo, double hi, double origin, long long& a,
                                        long long& b) {
    a = farClamped(std::floor((lo - origin) / resolution)) + apron;
    b = farClamped(std::floor((hi - origin) / resolution) + 1.0) + apron;
  };
  axis(min_x, max_x, master_.getOriginX(), w.x0, w.x1);
  axis(min_y, max_y, master_.getOriginY(), w.y0, w.y1);
  return w.empty() ? Window() : w;
}

void LayerStack::update(double pose_x, double pose_y, double pose_yaw) {
  Lock lock(*master_.getMutex());
  syncGeometry();
  Kelgrid2D& grid = work();
  const Window whole = wholeWork();
  // What this cycle composes, as far as it is known; kept whole for the next cycle when a layer
  // fails this one.
  Windows windows = pending_;
  const auto fail = [&](const Window& more) {
    join(windows, more.clipped(whole));
    pending_ = std::move(windows);
    opened_.clear();
  };
  // The cells a move opened: new to every layer, so widened by every margin.
  for (Window w : opened_) {
    w.widen(apron_);
    join(windows, w.clipped(whole));
  }
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i]->isEnabled() != enabled_[i]) {
      join(windows, whole);
      enabled_[i] = layers_[i]->isEnabled();
    }
  }
  try {
    checkGridLayers();
  } catch (const std::invalid_argument&) {
    fail(Window());
    throw;
  }

  // Each layer's changes from an empty box of its own, joined in cells; before a layer that
  // looks around, what the layers before it changed is widened by its margin.
  Window changed;
  for (size_t i = 0; i < layers_.size(); ++i) {
    Layer* const layer = layers_[i].get();
    // A layer's grid given another size or place by its own operations (not all of which the
    // layer reports): its old and its new cells.
    Window moved;
    if (grids_[i] != nullptr) {
      const Geometry now = geometryOf(*grids_[i]);
      if (now != seen_[i]) {
        moved.add(extentOf(seen_[i]));
        moved.add(extentOf(now));
        seen_[i] = now;
      }
    }
    if (!layer->isEnabled()) continue;
    changed.widen(marginCells(*layer, grid.getResolution()));
    changed.add(moved);
    double min_x = std::numeric_limits<double>::max();
    double min_y = std::numeric_limits<double>::max();
    double max_x = std::numeric_limits<double>::lowest();
    double max_y = std::numeric_limits<double>::lowest();
    try {
      layer->updateBounds(pose_x, pose_y, pose_yaw, &min_x, &min_y, &max_x, &max_y);
    } catch (...) {
      // The layers asked so far have handed over their changes: keep them to compose.
      fail(changed);
      rethrowFrom(*layer, "updateBounds");
    }
    changed.add(worldBoundsToCells(min_x, min_y, max_x, max_y));
  }

  std::vector<geometry_msgs::Point> placed;
  placeFootprint(footprint_, pose_x, pose_y, pose_yaw, placed);
  const bool has_cells = grid.getCharMap() != nullptr && master_.getCharMap() != nullptr &&
                         !whole.empty() && !wholeMaster().empty();
  if (!has_cells) {
    placed_ = std::move(placed);
    footprint_refused_ = false;
    updated_ = Window();
    return;
  }
  join(windows, changed.clipped(whole));

  // The new footprint's cells lie in the box of its vertex cells; a vertex outside the grid
  // makes the stamp refuse the polygon whole.
  Window footprint_box;
  bool refused = false;
  std::vector<MapLocation>& vertices = footprint_cells_;
  if (placed.size() >= 3) {
    refused = !footprintVertices(placed, vertices);
    if (!refused)
      for (const MapLocation& v : vertices)
        footprint_box.add(Window{v.x, v.y, v.x + 1LL, v.y + 1LL});
  }
  if (!stamped_valid_ || !samePlacement(placed, placed_)) {
    join(windows, stamped_);
    join(windows, footprint_box);
  } else {
    // The stamp cannot be clipped: a window that meets the unchanged footprint takes all of it.
    for (const Window& w : windows) {
      if (!w.overlaps(footprint_box)) continue;
      join(windows, footprint_box);
      break;
    }
  }

  // Each window composed whole before the next, the layers in order: the windows are apart, and
  // each holds every cell within the margins of the changes in it, so no layer reads a cell
  // another window is yet to change.
  Window reported;
  for (const Window& w : windows) {
    const unsigned int x0 = static_cast<unsigned int>(w.x0), y0 = static_cast<unsigned int>(w.y0);
    const unsigned int x1 = static_cast<unsigned int>(w.x1), y1 = static_cast<unsigned int>(w.y1);
    grid.resetMap(x0, y0, x1, y1);
    for (const std::shared_ptr<Layer>& layer : layers_) {
      if (!layer->isEnabled()) continue;
      try {
        layer->updateCosts(grid, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                           static_cast<int>(y1));
      } catch (...) {
        // The window is reset and partly composed: all of it is composed again next cycle, the
        // windows already composed too (their master cells may not have been copied). The
        // footprint's record still describes the last cycle that succeeded.
        updated_ = moved_ ? wholeMaster() : reported;
        fail(Window());
        rethrowFrom(*layer, "updateCosts");
      }
    }
    for (const TracedZone& zone : zones_) stampZone(zone, w);
    // Inside the window whenever it meets it (above).
    if (w.overlaps(footprint_box)) stampFootprint(placed, vertices);
    const Window published = w.clipped(masterPart());
    if (apron_ > 0 && !published.empty()) {
      // The master's part of the window, row by row.
      const size_t width = static_cast<size_t>(published.x1 - published.x0);
      const size_t work_row = work_.getSizeInCellsX(), master_row = master_.getSizeInCellsX();
      for (long long y = published.y0; y < published.y1; ++y)
        std::memcpy(master_.getCharMap() + static_cast<size_t>(y - apron_) * master_row +
                        static_cast<size_t>(published.x0 - apron_),
                    work_.getCharMap() + static_cast<size_t>(y) * work_row +
                        static_cast<size_t>(published.x0),
                    width);
    }
    reported.add(published.shifted(-apron_, -apron_));
  }
  // After a move every index changed: a publisher sends the whole master.
  updated_ = moved_ ? wholeMaster() : reported;
  placed_ = std::move(placed);
  footprint_refused_ = refused;
  stamped_ = footprint_box;
  stamped_valid_ = true;
  pending_.clear();
  opened_.clear();
  moved_ = false;
}

bool LayerStack::footprintVertices(const std::vector<geometry_msgs::Point>& placed,
                                   std::vector<MapLocation>& vertices) const {
  // The master's own conversion, as its stamp converts them, then moved onto the work grid: a
  // footprint with a vertex outside the master is refused whole, apron or not.
  vertices.resize(placed.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    if (!master_.worldToMap(placed[i].x, placed[i].y, vertices[i].x, vertices[i].y)) return false;
    vertices[i].x += static_cast<unsigned int>(apron_);
    vertices[i].y += static_cast<unsigned int>(apron_);
  }
  return true;
}

void LayerStack::stampFootprint(const std::vector<geometry_msgs::Point>& placed,
                                const std::vector<MapLocation>& vertices) {
  if (apron_ == 0) {
    master_.setConvexPolygonCost(placed, footprint_cost_);
    return;
  }
  // The stamp fills by the vertices' cells alone: the centres of the cells found on the master
  // convert to those very cells of the work grid, whatever the rounding of its origin.
  std::vector<geometry_msgs::Point>& centres = footprint_centres_;
  centres.resize(vertices.size());
  const double resolution = work_.getResolution();
  for (size_t i = 0; i < vertices.size(); ++i) {
    centres[i].x = work_.getOriginX() + (vertices[i].x + 0.5) * resolution;
    centres[i].y = work_.getOriginY() + (vertices[i].y + 0.5) * resolution;
  }
  work_.setConvexPolygonCost(centres, footprint_cost_);
}

void LayerStack::getUpdatedBounds(int& first_x, int& first_y, int& end_x, int& end_y) const {
  Lock lock(*master_.getMutex());
  // Clipped to the master as it is: its geometry may have been changed behind the stack's back.
  const Window w = updated_.clipped(wholeMaster());
  first_x = static_cast<int>(w.x0);
  first_y = static_cast<int>(w.y0);
  end_x = static_cast<int>(w.x1);
  end_y = static_cast<int>(w.y1);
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

void LayerStack::trace(TracedZone& zone, const Kelgrid2D& lattice, long long offset) {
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
    xs[i] += offset;
    ys[i] += offset;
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
  zone.box.x0 = std::clamp<long long>(min_x, 0, size_x);
  zone.box.x1 = std::clamp<long long>(max_x + 1, 0, size_x);
  zone.box.y0 = std::clamp<long long>(min_y, 0, size_y);
  zone.box.y1 = std::clamp<long long>(max_y + 1, 0, size_y);
}

void LayerStack::stampZone(const TracedZone& zone, const Window& window) {
  const long long x0 = std::max(window.x0, zone.box.x0), x1 = std::min(window.x1, zone.box.x1);
  const long long y0 = std::max(window.y0, zone.box.y0), y1 = std::min(window.y1, zone.box.y1);
  if (x0 >= x1 || y0 >= y1) return;
  Kelgrid2D& grid = work();
  const size_t row_length = grid.getSizeInCellsX();
  const long long* low = zone.low.data() + (x0 - zone.first_column);
  const long long* high = zone.high.data() + (x0 - zone.first_column);
  const size_t width = static_cast<size_t>(x1 - x0);
  const unsigned char cost = zone.zone.cost;
  for (long long y = y0; y < y1; ++y) {
    unsigned char* row = grid.getCharMap() + static_cast<size_t>(y) * row_length + x0;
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
  syncGeometry();
  TracedZone traced;
  traced.zone = Zone{name, polygon, cost};
  trace(traced, zoneLattice(), apron_);  // may throw: nothing has changed yet
  join(pending_, traced.box);
  for (TracedZone& zone : zones_) {
    if (zone.zone.name == name) {
      join(pending_, zone.box);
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
      join(pending_, it->box);
      zones_.erase(it);
      return true;
    }
  }
  return false;
}

void LayerStack::clearZones() {
  Lock lock(*master_.getMutex());
  for (const TracedZone& zone : zones_) join(pending_, zone.box);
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
