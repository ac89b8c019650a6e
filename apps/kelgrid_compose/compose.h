#ifndef KELGRID_COMPOSE_COMPOSE_H
#define KELGRID_COMPOSE_COMPOSE_H

#include <kelgrid_2d/cost_classes.h>
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/observation_layer.h>

#include <memory>
#include <string>
#include <vector>

#include "scene_file.h"

namespace kelgrid_compose {

// What one pose of the footprint finds on the composed grid, before any footprint is stamped.
struct PoseReport {
  std::vector<geometry_msgs::Point> footprint;  // world coordinates
  // Vertices of the placed footprint outside the grid. Such a pose is partly outside the grid:
  // the stamp would refuse it, so it is neither counted nor stamped; only its zones are told.
  size_t vertices_outside = 0;
  size_t cell_count = 0;                      // cells the footprint covers
  kelgrid_2d::ClassCounts counts{};           // of those cells, per cost class
  std::vector<std::string> overlapped_zones;  // names of the zones it overlaps
};

struct Composition {
  std::unique_ptr<kelgrid_2d::LayerStack> stack;
  std::vector<PoseReport> poses;
  // Per scene layer, what its observations did (all zero for a layer with a map).
  std::vector<kelgrid_2d::ObservationResult> observations;
};

// Composes the scene into a master grid:
//   1. reads every layer's map; each must have the first map's resolution and origin, yaw 0,
//      and be no larger than the first map (whose size the master takes); a layer without a map
//      takes its settings by name (clearance) and, for a sensor layer, its observations, after
//      the master is sized;
//   2. checks that every zone vertex lies in the grid;
//   3. creates the layers (`static` as a plain StaticLayer, any other through the plug-in
//      loader), sizes the master to the first map, hands each layer its map with its threshold
//      and merge, gives the stack the zones in scene order, and composes them all with one
//      LayerStack update (the layers merge, then the zones are stamped);
//   4. reports every pose against the grid as it stands (kelgrid_2d::footprintCost, the cells
//      the stamp writes), then stamps every footprint that lies wholly in the grid.
// All checks come before any output is written; bad input throws BadInput.
Composition compose(const Scene& scene, const std::vector<std::string>& plugin_folders);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_COMPOSE_H
