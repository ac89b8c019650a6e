/*
 * Turns a scene into one composed grid and a report for each pose. Maps are loaded and compared
 * with the first one, then layers are created, configured and added to the stack, which is sized
 * from that first map. Zones and poses are placed against the sized master before maps,
 * observations and zones are handed over and a single update merges them. Poses are measured on
 * that result, and only then are footprints stamped into it. The vectors of maps, layers and
 * observations share the index of scene.layers, so their order must stay the same.
 */
#include "compose.h"

#include <kelgrid_2d/footprint.h>
#include <kelgrid_2d/footprint_cost.h>
#include <kelgrid_2d/geometry.h>
#include <kelgrid_2d/map_file.h>
#include <kelgrid_2d/observation_layer.h>
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/static_layer.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "bad_input.h"

namespace kelgrid_compose {

namespace {

namespace kg = kelgrid_2d;
using kg::MapDescription;

// The stream's default format gives up to six significant digits and no padding, so 0.05 reads
// "0.05" where std::to_string would give "0.050000".
std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string point(double x, double y) { return "(" + number(x) + ", " + number(y) + ")"; }

// The description supplies resolution, origin and paths for the checks and their messages; the
// grid supplies the size and the cells.
struct LoadedMap {
  MapDescription description;
  nav_msgs::OccupancyGrid grid;
};

// The tolerance is relative for large values and absolute below 1: two resolutions near 0.05 may
// differ by 1e-9, two origins near 5000 by 5e-6. This absorbs rounding in values that were meant
// to be equal.
bool sameLength(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Every map is merged cell for cell into the master, so all must lie on the first map's cells.
void checkGeometry(const LayerSpec& layer, const LoadedMap& map, const LoadedMap& first) {
  const MapDescription& d = map.description;
  const MapDescription& f = first.description;
  const std::string at = layer.where + ": map '" + d.yaml_path + "'";
  // Tested before the early return below, because the first map is also passed here as its own
  // reference and must have yaw 0 too.
  if (d.origin_yaw != 0.0)
    throw BadInput(at + ": origin yaw is " + number(d.origin_yaw) + ", only 0 is supported");
  if (&map == &first) return;
  if (!sameLength(d.resolution, f.resolution))
    throw BadInput(at + ": resolution " + number(d.resolution) + " differs from the first map's " +
                   number(f.resolution) + " ('" + f.yaml_path + "')");
  if (!sameLength(d.origin_x, f.origin_x) || !sameLength(d.origin_y, f.origin_y))
    throw BadInput(at + ": origin " + point(d.origin_x, d.origin_y) +
                   " differs from the first map's " + point(f.origin_x, f.origin_y) + " ('" +
                   f.yaml_path + "')");
  // A smaller map is accepted; one that is wider or higher would have cells with no place in the
  // master.
  if (map.grid.info.width > first.grid.info.width || map.grid.info.height > first.grid.info.height)
    throw BadInput(at + ": image '" + d.image_path + "' is " + std::to_string(map.grid.info.width) +
                   " x " + std::to_string(map.grid.info.height) +
                   " pixels, larger than the first map's " + std::to_string(first.grid.info.width) +
                   " x " + std::to_string(first.grid.info.height));
}

std::string gridExtent(const kg::Kelgrid2D& grid) {
  // The far edge, not the last cell's centre: origin -10 with 400 cells of 0.05 ends at -10 + 20 =
  // 10.
  const double x1 = grid.getOriginX() + grid.getSizeInCellsX() * grid.getResolution();
  const double y1 = grid.getOriginY() + grid.getSizeInCellsY() * grid.getResolution();
  return "x " + number(grid.getOriginX()) + " to " + number(x1) + ", y " +
         number(grid.getOriginY()) + " to " + number(y1);
}

void checkInside(const kg::Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& polygon,
                 const std::string& what) {
  for (const geometry_msgs::Point& p : polygon) {
    // worldToMap needs somewhere to put the cell indices; only its verdict is used.
    unsigned int mx = 0;
    unsigned int my = 0;
    if (!grid.worldToMap(p.x, p.y, mx, my))
      throw BadInput(what + ": vertex " + point(p.x, p.y) + " lies outside the grid (" +
                     gridExtent(grid) + ")");
  }
}

// Creates the layer and checks that its real type fits what the scene entry gives it. compose()
// relies on this: an entry with a map path has a StaticLayer, which makes its later static_cast
// valid.
std::shared_ptr<kg::Layer> createLayer(const kg::PluginLoader& loader, const LayerSpec& entry) {
  std::shared_ptr<kg::Layer> layer;
  if (entry.plugin == "static") {
    layer = std::make_shared<kg::StaticLayer>();
  } else {
    try {
      layer = loader.createLayer(entry.plugin);
    } catch (const std::exception& e) {
      throw BadInput(entry.where + ".plugin: " + e.what());
    }
  }
  // The casts go by type and not by plug-in name, so a plug-in whose class derives from
  // StaticLayer or ObservationLayer is treated as one.
  const bool reads_map = std::dynamic_pointer_cast<kg::StaticLayer>(layer) != nullptr;
  const bool observes = std::dynamic_pointer_cast<kg::ObservationLayer>(layer) != nullptr;
  if (!entry.map_path.empty() && !reads_map)
    throw BadInput(entry.where + ".plugin: '" + entry.plugin +
                   "' makes a layer that takes no map (not a StaticLayer)" +
                   (observes ? "; it takes observations: leave out map, threshold and merge" : ""));
  if (entry.map_path.empty() && reads_map)
    throw BadInput(entry.where + ": '" + entry.plugin +
                   "' makes a layer that reads a map: give it one with map:");
  if (entry.observes && !observes)
    throw BadInput(entry.where + ".plugin: '" + entry.plugin +
                   "' makes a layer that takes no observations (not an ObservationLayer)");
  return layer;
}

// A map-less layer's settings, by name; and for one that knows "inscribed_radius" and was not
// given it, the footprint's, so that a clearance layer keeps paths clear by the robot's size.
void configure(kg::Layer& layer, const LayerSpec& entry,
               const std::vector<geometry_msgs::Point>& footprint) {
  // Stays false until the scene itself names the radius, so that the footprint's value never
  // replaces one given explicitly.
  bool has_radius = false;
  for (const LayerSpec::Parameter& p : entry.parameters) {
    try {
      // A false return means the layer does not know the key, while invalid_argument means it
      // rejects the value. The BadInput thrown here passes the handler below, being a
      // runtime_error.
      if (!layer.setParameter(p.key, p.value))
        throw BadInput(p.where + ": not a setting of the '" + entry.plugin + "' layer");
    } catch (const std::invalid_argument& e) {
      throw BadInput(p.where + ": " + e.what());
    }
    has_radius = has_radius || p.key == "inscribed_radius";
  }
  // Fewer than three vertices enclose no area to take a radius from. The result of setParameter is
  // ignored on purpose: a layer without this setting just declines it.
  if (!has_radius && footprint.size() >= 3)
    layer.setParameter("inscribed_radius", kg::inscribedRadius(footprint));
}

// The scene's settings of an observation layer, before the stack sizes it (the start value
// fills its cells then).
void configure(kg::ObservationLayer& layer, const LayerSpec& entry) {
  try {
    // NaN marks a setting the scene left out, so the layer keeps its own default.
    if (!std::isnan(entry.mark_range)) layer.setMarkRange(entry.mark_range);
    if (!std::isnan(entry.clear_range)) layer.setClearRange(entry.clear_range);
    // Both heights are set in one call, so when only one is given the other is filled in from the
    // layer's present value.
    if (!std::isnan(entry.min_obstacle_height) || !std::isnan(entry.max_obstacle_height))
      layer.setObstacleHeights(std::isnan(entry.min_obstacle_height) ? layer.getMinObstacleHeight()
                                                                     : entry.min_obstacle_height,
                               std::isnan(entry.max_obstacle_height) ? layer.getMaxObstacleHeight()
                                                                     : entry.max_obstacle_height);
    // A negative value means not given; otherwise 1 turns it on and any other value turns it off.
    if (entry.start_unknown >= 0) layer.setStartUnknown(entry.start_unknown == 1);
  } catch (const std::invalid_argument& e) {
    throw BadInput(entry.where + ": " + e.what());
  }
}

}  // namespace

Composition compose(const Scene& scene, const std::vector<std::string>& plugin_folders) {
  // One loaded map per layer entry; a layer without a map keeps an empty one.
  std::vector<LoadedMap> maps(scene.layers.size());
  // Points into `maps`, which has its full size already and must not grow while this pointer is in
  // use.
  const LoadedMap* first_map = nullptr;
  for (size_t i = 0; i < scene.layers.size(); ++i) {
    const LayerSpec& layer = scene.layers[i];
    if (layer.map_path.empty()) continue;
    try {
      maps[i].grid = kg::loadMap(layer.map_path, &maps[i].description);
    } catch (const kg::MapFileError& e) {
      throw BadInput(layer.where + ".map: " + e.what());
    }
    // Set before the check, so the first map found is compared with itself and only its yaw is
    // tested.
    if (first_map == nullptr) first_map = &maps[i];
    checkGeometry(layer, maps[i], *first_map);
  }
  if (first_map == nullptr)
    throw BadInput(scene.layers.front().where +
                   ": no layer has a map, and the master takes the first map's size");

  Composition result;
  result.stack = std::make_unique<kg::LayerStack>();
  kg::LayerStack& stack = *result.stack;
  result.observations.resize(scene.layers.size());
  const MapDescription& first = first_map->description;

  // Plug-ins are code: they come from the folders named on the command line, never from
  // wherever the scene points.
  const kg::PluginLoader loader(plugin_folders, "pass -p FOLDER");
  std::vector<std::shared_ptr<kg::Layer>> layers;
  for (const LayerSpec& entry : scene.layers) {
    layers.push_back(createLayer(loader, entry));
    if (entry.map_path.empty()) {
      configure(*layers.back(), entry, scene.footprint);
      // The overload is picked by static type: the call above takes the general Layer version,
      // this one the ObservationLayer version. A sensor layer goes through both.
      if (auto* observer = dynamic_cast<kg::ObservationLayer*>(layers.back().get()))
        configure(*observer, entry);
    }
    stack.add(layers.back(), entry.name);
  }
  stack.resize(first_map->grid.info.width, first_map->grid.info.height, first.resolution,
               first.origin_x, first.origin_y);
  // Refers into the stack that `result` owns through a pointer, so what is stamped here is
  // returned with it.
  kg::Kelgrid2D& master = stack.master();

  // Needs the resized master, since the bounds come from its size and origin.
  for (const ZoneSpec& zone : scene.zones) checkInside(master, zone.polygon, zone.where);
  for (const PoseSpec& pose : scene.poses) {
    PoseReport report;
    report.footprint = kg::placeFootprint(scene.footprint, pose.x, pose.y, pose.yaw);
    // A robot parked at a door on the map's edge is worth reporting, not a reason to refuse the
    // scene: such a pose is told as partly outside and left unstamped.
    for (const geometry_msgs::Point& p : report.footprint) {
      unsigned int mx = 0, my = 0;
      if (!master.worldToMap(p.x, p.y, mx, my)) ++report.vertices_outside;
    }
    result.poses.push_back(std::move(report));
  }

  for (size_t i = 0; i < layers.size(); ++i) {
    const LayerSpec& entry = scene.layers[i];
    if (entry.map_path.empty()) {
      // Observations can be added only now that the master has its size. The results of several
      // observations add up in the layer's one entry.
      if (auto* observer = dynamic_cast<kg::ObservationLayer*>(layers[i].get()))
        for (const ObservationSpec& o : entry.observations)
          result.observations[i] +=
              observer->addObservation(o.origin_x, o.origin_y, o.points, o.has_z);
      continue;
    }
    kg::StaticLayer& map_layer = static_cast<kg::StaticLayer&>(*layers[i]);
    map_layer.setRegionThreshold(entry.threshold);
    // With kOff the merge is disabled here, and the mode chosen below falls through to kOverwrite.
    map_layer.setMergeEnabled(entry.merge != MergeMode::kOff);
    map_layer.setMergeMode(entry.merge == MergeMode::kMax ? kg::StaticLayer::MergeMode::kMax
                           : entry.merge == MergeMode::kZone
                               ? kg::StaticLayer::MergeMode::kZone
                               : kg::StaticLayer::MergeMode::kOverwrite);
    map_layer.incomingMap(maps[i].grid);
    std::vector<int8_t>().swap(maps[i].grid.data);  // the layer holds its own copy now
  }
  // Zones by their place in the scene, which is unique where their names need not be.
  for (const ZoneSpec& zone : scene.zones) stack.setZone(zone.where, zone.polygon, zone.cost);
  // One update for everything: maps, observations and zones must all have been handed over by this
  // point.
  stack.update(0.0, 0.0, 0.0);

  // All poses are measured before any is stamped; otherwise a pose would count the footprint of
  // another one it overlaps as part of the map.
  for (PoseReport& report : result.poses) {
    const kg::FootprintCost covered = kg::footprintCost(master, report.footprint);
    report.cell_count = covered.cells;
    // Folds the 256 counts per cost value into counts per class: 3 cells of cost 254 add 3 to the
    // class that classOf(254) returns.
    for (unsigned int cost = 0; cost < 256; ++cost)
      report.counts[static_cast<size_t>(kelgrid_2d::classOf(static_cast<unsigned char>(cost)))] +=
          covered.count[cost];
    // Done for poses partly outside the grid as well, since the overlap is tested between polygons
    // and not on cells.
    for (const ZoneSpec& zone : scene.zones)
      if (polygonsOverlap(report.footprint, zone.polygon))
        report.overlapped_zones.push_back(zone.name);
  }
  // Every pose at once: the stack's footprint is one robot at one pose, so these are stamped here.
  for (const PoseReport& report : result.poses)
    if (report.vertices_outside == 0)
      master.setConvexPolygonCost(report.footprint, scene.footprint_cost);
  return result;
}

}  // namespace kelgrid_compose
