#ifndef KELGRID_2D_SCENE_COMPOSE_H
#define KELGRID_2D_SCENE_COMPOSE_H

#include <geometry_msgs/Point.h>

#include <memory>
#include <string>
#include <vector>

#include "kelgrid_2d/cost_classes.h"
#include "kelgrid_2d/layer_setup.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/observation_taker.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/scene.h"

namespace kelgrid_2d {

// What one pose of the footprint finds on the composed grid, before any footprint is stamped.
struct PoseReport {
  std::vector<geometry_msgs::Point> footprint;  // world coordinates
  // Vertices of the placed footprint outside the grid. A pose with any is partly (or, with all,
  // wholly) outside the grid: the stamp would refuse it, so it is neither counted nor stamped;
  // only its zones are told.
  size_t vertices_outside = 0;
  size_t cell_count = 0;                      // cells the footprint covers
  ClassCounts counts{};                       // of those cells, per cost class
  std::vector<std::string> overlapped_zones;  // names of the zones it overlaps
};

struct SceneComposition {
  std::unique_ptr<LayerStack> stack;
  std::vector<SceneLayerHandle> layers;  // one per scene layer, in the stack's order
  std::vector<PoseReport> poses;
  // Per scene layer, what its observations did (all zero for a layer that takes none).
  std::vector<ObservationResult> observations;
};

// Composes a scene whose maps are files into a master grid, as kelgrid-compose and Python's
// compose() do:
//   1. reads every layer's map; each must have the first map's resolution and origin, yaw 0,
//      and be no larger than the first map (whose size the master takes);
//   2. sets the layers up (layer_setup.h) and sizes the master to the first map; sets the zones
//      (a zone reaching beyond the grid is stamped where it covers it); hands every map to its
//      layer and every observation to its layer; composes with one LayerStack update (the
//      layers merge, then the zones are stamped);
//   3. reports every pose of `poses` against the grid as it stands (footprintCost, the cells the
//      stamp writes), then stamps every footprint that lies wholly in the grid.
// The work of the pose checks is bounded first (kMaxZonePosePairs, kMaxOverlapEdgePairs).
// Throws SceneError naming the field at fault.
SceneComposition composeScene(const Scene& scene, const std::vector<ScenePose>& poses,
                              const PluginLoader& loader);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SCENE_COMPOSE_H
