// The node's master grid: geometry, maps from files and topics, and the cycle.
#include "master_core.h"

#include <kelgrid_2d/cost_values.h>
#include <kelgrid_2d/layer_setup.h>
#include <kelgrid_2d/observation_layer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "bad_parameter.h"
#include "map_resolution.h"
#include "plugin_trust.h"

namespace kelgrid_node {

namespace {

using kelgrid_2d::shortNumber;

bool sameResolution(double a, double b) {
  // A message carries the resolution as a float: 0.05 arrives as 0.0500000007.
  return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

// A map's orientation must be none: a zero rotation, or the all-zero quaternion that a
// publisher leaving the field unset sends.
bool unrotated(const geometry_msgs::Quaternion& q) {
  const bool zero = q.x == 0.0 && q.y == 0.0 && q.z == 0.0;
  return zero && (q.w == 0.0 || std::fabs(std::fabs(q.w) - 1.0) < 1e-9);
}

// A map's resolution as the master can take it. A subnormal float (below 1.2e-38 m) holds too few
// digits for its shortest decimal to read back within the lattice's tolerance: taken as the
// master's size, the map itself would then be refused off the lattice.
std::string resolutionProblem(float resolution) {
  if (!(resolution > 0.0f) || !std::isfinite(resolution))
    return "resolution " + shortNumber(resolution) + " is not above 0";
  if (!std::isnormal(resolution))
    return "resolution " + shortNumber(resolution) + " is below the smallest normal float (" +
           shortNumber(std::numeric_limits<float>::min()) + ")";
  return "";
}

// A grid places cell edges at origin + i * resolution: where doubles are spaced more than a small
// part of a cell apart across the map's extent, its cells merge into one and the map would
// compose into nothing. Refused as a map file of that geometry is.
std::string extentProblem(const nav_msgs::MapMetaData& info, double resolution) {
  const auto fits = [resolution](double origin, unsigned int cells) {
    const double far = origin + static_cast<double>(cells) * resolution;
    const double largest = std::max(std::fabs(origin), std::fabs(far));
    const double spacing =
        std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
    return std::isfinite(far) && spacing <= resolution / 1024.0;
  };
  if (fits(info.origin.position.x, info.width) && fits(info.origin.position.y, info.height))
    return "";
  return "origin (" + shortNumber(info.origin.position.x) + ", " +
         shortNumber(info.origin.position.y) + ") with " + std::to_string(info.width) + " x " +
         std::to_string(info.height) + " cells of " + shortNumber(resolution) +
         " m: cells so far out cannot be told apart in double precision";
}

}  // namespace

MasterCore::MasterCore(const NodeConfig& config)
    : config_(config), loader_(config.plugin_dirs, pluginTrustHint(config.ns)) {
  const kelgrid_2d::Scene& scene = config_.scene;
  layers_ = createLayers(config_, loader_, stack_);
  waiting_maps_.resize(layers_.size());
  try {
    if (!scene.footprint.empty()) kelgrid_2d::setUpFootprint(scene, stack_);

    switch (config_.geometry) {
      case GeometryMode::kGiven:
        defineGeometry(config_.size_x, config_.size_y, config_.resolution, config_.origin_x,
                       config_.origin_y);
        break;
      case GeometryMode::kMovingWindow:
        // Centred on the world origin until the first pose.
        defineGeometry(config_.size_x, config_.size_y, config_.resolution,
                       -0.5 * config_.size_x * config_.resolution,
                       -0.5 * config_.size_y * config_.resolution);
        break;
      case GeometryMode::kFirstMap:
        for (size_t i = 0; i < layers_.size(); ++i) {
          if (layers_[i].made.map_layer) {
            defining_layer_ = static_cast<int>(i);
            break;
          }
        }
        if (defining_layer_ < 0)
          throw BadParameter(config_.ns + "/layers: no layer takes a map, so nothing gives the " +
                             "master its size; give width, height and resolution");
        if (const NodeLayer& first = layers_[defining_layer_]; !first.entry->map.empty())
          defineGeometry(first.file_map.info.width, first.file_map.info.height,
                         first.file_resolution, first.file_origin_x, first.file_origin_y);
        break;
    }
    // Traced on the master's lattice when it has one; else at the first map that gives it.
    kelgrid_2d::setUpZones(scene, stack_);
  } catch (const kelgrid_2d::SceneError& e) {
    throw BadParameter(e, config_.ns);
  }

  // Map files wait for the geometry when a topic's first map gives it, as topic maps do; they
  // are checked then (takeWaitingMaps).
  if (!has_geometry_) return;
  for (NodeLayer& layer : layers_) {
    if (layer.entry->map.empty()) continue;
    const std::string problem = takeFileMap(layer);
    if (!problem.empty())
      throw BadParameter(mapField(layer) + ": map '" + layer.entry->map + "': " + problem);
  }
  try {
    takeObservations();
  } catch (const kelgrid_2d::SceneError& e) {
    throw BadParameter(e, config_.ns);
  }
}

std::string MasterCore::mapField(const NodeLayer& layer) const {
  return config_.ns + "/" + layer.entry->where.field + ".map";
}

std::string MasterCore::takeFileMap(NodeLayer& layer) {
  std::string problem = fitProblem(layer.file_resolution, layer.file_origin_x, layer.file_origin_y,
                                   layer.file_map.info.width, layer.file_map.info.height);
  if (problem.empty()) {
    try {
      layer.made.map_layer->incomingMap(layer.file_map);
    } catch (const std::invalid_argument& e) {
      problem = e.what();
    }
  }
  // The layer holds its own copy now, or refused the map for good.
  std::vector<int8_t>().swap(layer.file_map.data);
  return problem;
}

void MasterCore::takeWaitingMaps(std::vector<std::string>* problems) {
  for (size_t i = 0; i < layers_.size(); ++i) {
    NodeLayer& layer = layers_[i];
    std::string late;
    if (!layer.entry->map.empty()) {
      if (const std::string problem = takeFileMap(layer); !problem.empty())
        late = mapField(layer) + ": map '" + layer.entry->map + "': " + problem + "; layer '" +
               layer.entry->name + "' left empty";
    } else if (waiting_maps_[i]) {
      if (const std::string problem = takeMap(i, *waiting_maps_[i]); !problem.empty())
        late = layer.entry->topic + ": map ignored: " + problem;
      waiting_maps_[i].reset();
    }
    if (!late.empty() && problems) problems->push_back(late);
  }
}

void MasterCore::takeObservations() {
  if (observations_taken_) return;
  observations_taken_ = true;
  std::vector<kelgrid_2d::SceneLayerHandle> made;
  for (const NodeLayer& layer : layers_) made.push_back(layer.made);
  kelgrid_2d::takeSceneObservations(config_.scene, made, stack_.master());
}

bool MasterCore::needsPose() const {
  return !config_.scene.footprint.empty() || config_.geometry == GeometryMode::kMovingWindow;
}

void MasterCore::defineGeometry(unsigned int size_x, unsigned int size_y, double resolution,
                                double origin_x, double origin_y) {
  try {
    stack_.resize(size_x, size_y, resolution, origin_x, origin_y);
    first_origin_x_ = origin_x;
    first_origin_y_ = origin_y;
    moved_x_ = moved_y_ = 0;
  } catch (const std::bad_alloc&) {
    const std::uint64_t cells = std::uint64_t{size_x} * size_y;
    throw std::runtime_error("out of memory allocating the master of " + std::to_string(size_x) +
                             " x " + std::to_string(size_y) + " cells (" + std::to_string(cells) +
                             " bytes, and as many again for each layer that keeps a grid)");
  }
  has_geometry_ = true;
  recompose_ = true;
  full_due_ = true;
}

std::string MasterCore::fitProblem(double resolution, double origin_x, double origin_y,
                                   unsigned int width, unsigned int height) const {
  const kelgrid_2d::Kelgrid2D& master = stack_.master();
  if (!sameResolution(resolution, master.getResolution()))
    return "resolution " + shortNumber(resolution) + " differs from the master's " +
           shortNumber(master.getResolution());
  const double cells_x = (origin_x - master.getOriginX()) / master.getResolution();
  const double cells_y = (origin_y - master.getOriginY()) / master.getResolution();
  const double offset_x = std::round(cells_x);
  const double offset_y = std::round(cells_y);
  if (std::fabs(cells_x - offset_x) > 1e-3 || std::fabs(cells_y - offset_y) > 1e-3)
    return "origin (" + shortNumber(origin_x) + ", " + shortNumber(origin_y) +
           ") is not a whole number of cells from the master's (" +
           shortNumber(master.getOriginX()) + ", " + shortNumber(master.getOriginY()) + ")";
  // A moving window passes over maps of any extent; a fixed master would lose the excess.
  if (config_.geometry != GeometryMode::kMovingWindow &&
      (offset_x < 0 || offset_y < 0 || offset_x + width > master.getSizeInCellsX() ||
       offset_y + height > master.getSizeInCellsY()))
    return "its " + std::to_string(width) + " x " + std::to_string(height) + " cells at (" +
           shortNumber(origin_x) + ", " + shortNumber(origin_y) + ") reach outside the master's " +
           std::to_string(master.getSizeInCellsX()) + " x " +
           std::to_string(master.getSizeInCellsY()) + " cells at (" +
           shortNumber(master.getOriginX()) + ", " + shortNumber(master.getOriginY()) + ")";
  return "";
}

std::string MasterCore::takeMap(size_t index, const nav_msgs::OccupancyGrid& map) {
  const nav_msgs::MapMetaData& info = map.info;
  const unsigned long long cells = static_cast<unsigned long long>(info.width) * info.height;
  if (map.data.size() != cells)
    return "data holds " + std::to_string(map.data.size()) + " values, not " +
           std::to_string(info.width) + " x " + std::to_string(info.height) + " = " +
           std::to_string(cells);
  if (!unrotated(info.origin.orientation)) return "the map's origin is rotated; only yaw 0 merges";
  if (std::string bad = resolutionProblem(info.resolution); !bad.empty()) return bad;
  if (!std::isfinite(info.origin.position.x) || !std::isfinite(info.origin.position.y))
    return "origin is not finite";
  if (std::string far = extentProblem(info, authoredResolution(info.resolution)); !far.empty())
    return far;
  const std::string problem =
      fitProblem(authoredResolution(info.resolution), info.origin.position.x,
                 info.origin.position.y, info.width, info.height);
  if (!problem.empty()) return problem;
  try {
    layers_[index].made.map_layer->incomingMap(map);
  } catch (const std::exception& e) {
    return e.what();
  }
  recompose_ = true;
  full_due_ = true;
  return "";
}

std::string MasterCore::incomingMap(size_t index, const nav_msgs::OccupancyGrid& map,
                                    std::vector<std::string>* deferred_problems) {
  if (!has_geometry_) {
    if (static_cast<int>(index) != defining_layer_) {
      const unsigned long long cells =
          static_cast<unsigned long long>(map.info.width) * map.info.height;
      if (map.data.size() != cells)
        return "data holds " + std::to_string(map.data.size()) + " values, not " +
               std::to_string(map.info.width) + " x " + std::to_string(map.info.height) + " = " +
               std::to_string(cells);
      // Refused as the layer itself refuses it, so a waiting map never holds a window of no cells.
      if (cells == 0)
        return "an empty map (" + std::to_string(map.info.width) + " x " +
               std::to_string(map.info.height) + " cells) holds nothing to merge";
      waiting_maps_[index] = map;
      return "";
    }
    const nav_msgs::MapMetaData& info = map.info;
    if (info.width == 0 || info.height == 0)
      return "an empty map (" + std::to_string(info.width) + " x " + std::to_string(info.height) +
             ") cannot give the master its size";
    if (map.data.size() != static_cast<unsigned long long>(info.width) * info.height ||
        !unrotated(info.origin.orientation) || !resolutionProblem(info.resolution).empty() ||
        !std::isfinite(info.origin.position.x) || !std::isfinite(info.origin.position.y) ||
        !extentProblem(info, authoredResolution(info.resolution)).empty())
      return takeMap(index, map);  // names the fault; the geometry stays undefined
    try {
      defineGeometry(info.width, info.height, authoredResolution(info.resolution),
                     info.origin.position.x, info.origin.position.y);
    } catch (const std::invalid_argument& e) {  // a zone too large to trace on this lattice
      return e.what();
    }
    const std::string problem = takeMap(index, map);
    if (!problem.empty()) return problem;
    takeWaitingMaps(deferred_problems);
    try {
      takeObservations();
    } catch (const kelgrid_2d::SceneError& e) {
      if (deferred_problems) deferred_problems->push_back("observations: " + e.fieldAndProblem());
    }
    return "";
  }
  return takeMap(index, map);
}

std::string MasterCore::incomingUpdate(size_t index, const map_msgs::OccupancyGridUpdate& update) {
  // A map still waiting for the master's geometry takes its updates itself, so none is lost.
  if (std::optional<nav_msgs::OccupancyGrid>& waiting = waiting_maps_[index]) {
    const long long x = update.x, y = update.y, w = update.width, h = update.height;
    if (x < 0 || y < 0 || x + w > waiting->info.width || y + h > waiting->info.height)
      return "update window [" + std::to_string(x) + ", " + std::to_string(x + w) + ") x [" +
             std::to_string(y) + ", " + std::to_string(y + h) + ") does not lie inside the " +
             std::to_string(waiting->info.width) + " x " + std::to_string(waiting->info.height) +
             " cells of the map";
    if (update.data.size() != static_cast<unsigned long long>(w) * h)
      return "update window holds " + std::to_string(update.data.size()) + " values, not " +
             std::to_string(w * h);
    if (w == 0 || h == 0) return "";  // rows of nothing: not a loop over every row of the map
    for (long long r = 0; r < h; ++r)
      std::copy_n(update.data.begin() + r * w, w,
                  waiting->data.begin() + (y + r) * waiting->info.width + x);
    return "";
  }
  kelgrid_2d::StaticLayer& layer = *layers_[index].made.map_layer;
  if (layer.getSizeInCellsX() == 0 || layer.getSizeInCellsY() == 0)
    return "no map yet on " + layers_[index].entry->topic + " to update";
  try {
    layer.incomingUpdate(update);
  } catch (const std::exception& e) {
    return e.what();
  }
  recompose_ = true;
  return "";
}

void MasterCore::cycle(const Pose& pose) {
  if (!has_geometry_) return;
  const kelgrid_2d::Kelgrid2D& master = stack_.master();
  if (config_.geometry == GeometryMode::kMovingWindow) {
    // Whole cells toward the robot, truncated toward zero as Kelgrid2D::updateOrigin does, from
    // the window's origin counted in cells from the first one: a sum of moves would drift.
    const double resolution = master.getResolution();
    const auto cells = [resolution](double want, double origin) {
      return static_cast<long long>(std::trunc((want - origin) / resolution));
    };
    const long long shift_x =
        cells(pose.x - 0.5 * master.getSizeInCellsX() * resolution, originX());
    const long long shift_y =
        cells(pose.y - 0.5 * master.getSizeInCellsY() * resolution, originY());
    if (shift_x != 0 || shift_y != 0) {
      // Asked half a cell beyond the whole cells, so the grid's truncation moves it by exactly
      // these; a target on a cell boundary could truncate one short.
      const auto target = [resolution](double origin, long long shift) {
        return shift == 0
                   ? origin
                   : origin + (static_cast<double>(shift) + (shift > 0 ? 0.5 : -0.5)) * resolution;
      };
      stack_.updateOrigin(target(master.getOriginX(), shift_x),
                          target(master.getOriginY(), shift_y));
      moved_x_ += shift_x;
      moved_y_ += shift_y;
      full_due_ = true;
    }
  }
  stack_.update(pose.x, pose.y, pose.yaw);
  int x0, y0, x1, y1;
  stack_.getUpdatedBounds(x0, y0, x1, y1);
  if (x0 < x1 && y0 < y1)
    changed_.join({static_cast<unsigned int>(x0), static_cast<unsigned int>(y0),
                   static_cast<unsigned int>(x1), static_cast<unsigned int>(y1)});
  composed_once_ = true;
  recompose_ = false;
}

bool MasterCore::takeFullGrid() {
  if (!full_due_) return false;
  full_due_ = false;
  changed_ = CellWindow();
  return true;
}

CellWindow MasterCore::takeChangedWindow() {
  CellWindow window = changed_;
  changed_ = CellWindow();
  return window;
}

double MasterCore::originX() const {
  if (config_.geometry != GeometryMode::kMovingWindow) return stack_.master().getOriginX();
  return first_origin_x_ + static_cast<double>(moved_x_) * stack_.master().getResolution();
}

double MasterCore::originY() const {
  if (config_.geometry != GeometryMode::kMovingWindow) return stack_.master().getOriginY();
  return first_origin_y_ + static_cast<double>(moved_y_) * stack_.master().getResolution();
}

bool MasterCore::mapArrived(size_t index) const {
  const NodeLayer& layer = layers_[index];
  if (!layer.made.map_layer) return false;
  return waiting_maps_[index].has_value() || layer.made.map_layer->getCharMap() != nullptr;
}

ClearedCells MasterCore::clearSensors() {
  ClearedCells cleared;
  for (const NodeLayer& layer : layers_) {
    // Every layer fed by observations that keeps a grid: the sensor and the column layers.
    auto* sensor = dynamic_cast<kelgrid_2d::KelgridLayer*>(layer.made.layer.get());
    if (sensor == nullptr || layer.made.observer == nullptr) continue;
    cleared.layers.push_back(layer.entry->name);
    const unsigned char start = sensor->getDefaultValue();  // its start value
    if (const unsigned char* cells = sensor->getCharMap()) {
      const size_t n = static_cast<size_t>(sensor->getSizeInCellsX()) * sensor->getSizeInCellsY();
      cleared.cells += static_cast<size_t>(n - std::count(cells, cells + n, start));
    }
    sensor->reset();  // its changed extent makes the next cycle compose it away
  }
  return cleared;
}

}  // namespace kelgrid_node
