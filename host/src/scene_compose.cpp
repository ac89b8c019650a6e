// A scene of map files composed into a master grid, with what each pose finds on it.
#include "kelgrid_2d/scene_compose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/footprint_cost.h"
#include "kelgrid_2d/geometry.h"
#include "kelgrid_2d/map_file.h"
#include "kelgrid_2d/scene_limits.h"

namespace kelgrid_2d {

namespace {

std::string point(double x, double y) { return "(" + shortNumber(x) + ", " + shortNumber(y) + ")"; }

// One loadMap call fills both parts: checkGeometry compares the description's resolution and
// origin with the first map's, and the grid's size and cells later go to the layer through
// incomingMap.
struct LoadedMap {
  MapDescription description;
  nav_msgs::OccupancyGrid grid;
};

// The tolerance is absolute up to magnitude 1 and relative above it: resolutions near 0.05 may
// differ by 1e-9, origins near -200 by 2e-7. A NaN on either side compares false and so counts as
// different.
bool sameLength(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// SceneLayer::where belongs to the whole entry, so the error names the map field but gives the
// line of the layer.
SceneWhere mapField(const SceneLayer& layer) {
  return SceneWhere{layer.where.field + ".map", layer.where.line};
}

// Every map is merged cell for cell into the master, so all must lie on the first map's cells.
void checkGeometry(const Scene& scene, const SceneLayer& layer, const LoadedMap& map,
                   const LoadedMap& first) {
  const MapDescription& d = map.description;
  const MapDescription& f = first.description;
  const std::string at = "map '" + d.yaml_path + "'";
  // This test stands before the early return below because the first map has to pass it too; the
  // comparison is exact, so even a tiny rotation is refused.
  if (d.origin_yaw != 0.0)
    throw SceneError(scene, mapField(layer),
                     at + ": origin yaw is " + shortNumber(d.origin_yaw) + ", only 0 is supported");
  // Identity is tested by address: composeScene passes the first map as its own reference, and
  // there is nothing further to compare it with.
  if (&map == &first) return;
  if (!sameLength(d.resolution, f.resolution))
    throw SceneError(scene, mapField(layer),
                     at + ": resolution " + shortNumber(d.resolution) + " differs from the first " +
                         "map's " + shortNumber(f.resolution) + " ('" + f.yaml_path + "')");
  if (!sameLength(d.origin_x, f.origin_x) || !sameLength(d.origin_y, f.origin_y))
    throw SceneError(scene, mapField(layer),
                     at + ": origin " + point(d.origin_x, d.origin_y) +
                         " differs from the first map's " + point(f.origin_x, f.origin_y) + " ('" +
                         f.yaml_path + "')");
  // A smaller map is accepted, since with equal origin and resolution its cells match a part of
  // the first map's. After a first map of 200 x 100, one of 150 x 100 passes and one of 150 x 101
  // does not.
  if (map.grid.info.width > first.grid.info.width || map.grid.info.height > first.grid.info.height)
    throw SceneError(
        scene, mapField(layer),
        at + ": image '" + d.image_path + "' is " + std::to_string(map.grid.info.width) + " x " +
            std::to_string(map.grid.info.height) + " pixels, larger than the first map's " +
            std::to_string(first.grid.info.width) + " x " + std::to_string(first.grid.info.height));
}

// Every pose is checked against every zone, each edge of the footprint against each edge of the
// zone: bounded before any is.
void checkPoseWork(const Scene& scene, const std::vector<ScenePose>& poses) {
  if (poses.empty()) return;
  // The limits concern the list as a whole, so the error names "poses" and takes the line of the
  // first one.
  const SceneWhere where{"poses", poses.front().where.line};
  if (scene.footprint.empty()) throw SceneError(scene, where, "poses need a footprint to place");
  std::uint64_t zone_vertices = 0;
  for (const SceneZone& zone : scene.zones) zone_vertices += zone.polygon.size();
  const std::uint64_t count = poses.size();
  const auto check = [&](std::uint64_t work, std::uint64_t limit, const std::string& what) {
    if (work > limit)
      throw SceneError(
          scene, where,
          std::to_string(work) + " " + what + ", more than the limit of " + std::to_string(limit));
  };
  check(count * scene.zones.size(), kMaxZonePosePairs,
        "zone-pose pairs to check (" + std::to_string(scene.zones.size()) + " zones x " +
            std::to_string(count) + " poses)");
  // `count` is 64 bits wide, which makes the whole product 64-bit. With 3 poses, a footprint of 4
  // vertices and zones totalling 10 vertices, the work is 3 x 4 x 10 = 120 edge pairs.
  check(count * scene.footprint.size() * zone_vertices, kMaxOverlapEdgePairs,
        "edge pairs to check (" + std::to_string(count) + " poses x " +
            std::to_string(scene.footprint.size()) + " footprint vertices x " +
            std::to_string(zone_vertices) + " zone vertices)");
}

}  // namespace

SceneComposition composeScene(const Scene& scene, const std::vector<ScenePose>& poses,
                              const PluginLoader& loader) {
  // Comes before the maps are read, so a scene with too much pose work is refused without that
  // cost.
  checkPoseWork(scene, poses);
  // One loaded map per layer entry; a layer without a map keeps an empty one.
  std::vector<LoadedMap> maps(scene.layers.size());
  // Points into `maps`, which must therefore not grow or be reallocated after this.
  const LoadedMap* first_map = nullptr;
  for (size_t i = 0; i < scene.layers.size(); ++i) {
    const SceneLayer& layer = scene.layers[i];
    if (layer.map.empty()) continue;
    try {
      maps[i].grid = loadMap(layer.map, &maps[i].description);
    } catch (const MapFileError& e) {
      throw SceneError(scene, mapField(layer), e.what());
    }
    if (first_map == nullptr) first_map = &maps[i];
    checkGeometry(scene, layer, maps[i], *first_map);
  }
  // The front() below needs at least one layer; the scene reader refuses an empty list, and a
  // Scene made by hand has to keep the same rule.
  if (first_map == nullptr)
    throw SceneError(scene, scene.layers.front().where,
                     "no layer has a map, and the master takes the first map's size");

  SceneComposition result;
  result.stack = std::make_unique<LayerStack>();
  LayerStack& stack = *result.stack;
  result.layers = setUpLayers(scene, loader, stack, LayerSetupHost{});
  const std::vector<SceneLayerHandle>& layers = result.layers;
  const MapDescription& first = first_map->description;
  const unsigned int width = first_map->grid.info.width, height = first_map->grid.info.height;
  try {
    stack.resize(width, height, first.resolution, first.origin_x, first.origin_y);
  } catch (const std::bad_alloc&) {
    // The pointer difference is the index of the layer that owns the first map: 1 if layer 0 has
    // no map file and layer 1 does. The cell count is multiplied in 64 bits, as 70000 x 70000
    // would not fit in 32.
    throw SceneError(scene, mapField(scene.layers[first_map - maps.data()]),
                     "out of memory for the master of " + std::to_string(width) + " x " +
                         std::to_string(height) + " cells (" +
                         std::to_string(std::uint64_t{width} * height) + " bytes per grid)");
  }
  setUpZones(scene, stack);
  Kelgrid2D& master = stack.master();

  for (const ScenePose& pose : poses) {
    PoseReport report;
    report.footprint = placeFootprint(scene.footprint, pose.x, pose.y, pose.yaw);
    // A robot parked at a door on the map's edge is worth reporting, not a reason to refuse the
    // scene: such a pose is told as outside and left unstamped.
    for (const geometry_msgs::Point& p : report.footprint) {
      // The cell indices are required by the call but not used; its result alone tells whether the
      // vertex lies on the master.
      unsigned int mx = 0, my = 0;
      if (!master.worldToMap(p.x, p.y, mx, my)) ++report.vertices_outside;
    }
    result.poses.push_back(std::move(report));
  }

  for (size_t i = 0; i < layers.size(); ++i) {
    if (!layers[i].map_layer) continue;
    try {
      // The index i is shared by `layers`, `maps` and `scene.layers`, so setUpLayers must return
      // its handles in scene order, one for each entry.
      layers[i].map_layer->incomingMap(maps[i].grid);
    } catch (const std::invalid_argument& e) {
      throw SceneError(scene, mapField(scene.layers[i]), e.what());
    }
    // Swapping with an empty vector releases the memory at once, which clear() would not do, so
    // the source grids do not pile up beside the layers' copies.
    std::vector<int8_t>().swap(maps[i].grid.data);  // the layer holds its own copy now
  }
  result.observations = takeSceneObservations(scene, layers, master);
  stack.update(0.0, 0.0, 0.0);

  // All poses are measured before the first is stamped; in a single loop, a pose overlapping an
  // earlier one would count that robot's footprint_cost instead of the map beneath it.
  for (PoseReport& report : result.poses) {
    const FootprintCost covered = footprintCost(master, report.footprint);
    report.cell_count = covered.cells;
    // The counter is wider than a cost on purpose: an unsigned char would wrap from 255 to 0 and
    // the loop would not end.
    for (unsigned int cost = 0; cost < 256; ++cost)
      report.counts[static_cast<size_t>(classOf(static_cast<unsigned char>(cost)))] +=
          covered.count[cost];
    for (const SceneZone& zone : scene.zones)
      if (polygonsOverlap(report.footprint, zone.polygon))
        report.overlapped_zones.push_back(zone.name);
  }
  // Every pose at once: the stack's footprint is one robot at one pose, so these are stamped here.
  for (const PoseReport& report : result.poses)
    if (report.vertices_outside == 0)
      master.setConvexPolygonCost(report.footprint, scene.footprint_cost);
  return result;
}

}  // namespace kelgrid_2d
