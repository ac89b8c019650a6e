// The node's layers: the one layer set-up, then their map files.
#include "layer_setup.h"

#include <kelgrid_2d/column_observation_layer.h>
#include <kelgrid_2d/map_file.h>

#include <stdexcept>

#include "bad_parameter.h"

namespace kelgrid_node {

// Builds the scene's layers in a single call, then walks them in scene order, pairing each with
// its entry, checking its sources and reading its map file if it names one. The first fault ends
// the walk with a BadParameter, by which time the stack already holds layers. Maps are only parked
// in the result; MasterCore hands them over once the master has a geometry.
std::vector<NodeLayer> createLayers(const NodeConfig& config,
                                    const kelgrid_2d::PluginLoader& loader,
                                    kelgrid_2d::LayerStack& stack) {
  const kelgrid_2d::Scene& scene = config.scene;
  std::vector<kelgrid_2d::SceneLayerHandle> made;
  try {
    made = kelgrid_2d::setUpLayers(scene, loader, stack, kelgrid_2d::LayerSetupHost{true, true});
  } catch (const kelgrid_2d::SceneError& e) {
    // Rethrown as BadParameter so that main exits with 2, not the 1 of other start failures.
    throw BadParameter(e, config.ns);
  }
  std::vector<NodeLayer> layers(made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    NodeLayer& layer = layers[i];
    const kelgrid_2d::SceneLayer& entry = scene.layers[i];
    // Points into the caller's config, which must outlive the returned layers; MasterCore passes
    // its own member.
    layer.entry = &entry;
    layer.made = std::move(made[i]);
    const std::string field = config.ns + "/" + entry.where.field;
    // A layer that never hears of anything would only ever be empty.
    if (layer.made.observer && entry.sources.empty() && entry.observations.empty())
      throw BadParameter(field + ".sources: layer '" + entry.name +
                         "' takes observations but lists no sources (expected [{topic: ..., "
                         "type: LaserScan or PointCloud2}])");
    // A column layer places points by their height: a planar scan has none of its own.
    if (dynamic_cast<const kelgrid_2d::ColumnObservationLayer*>(layer.made.layer.get())) {
      // With sources PointCloud2 then LaserScan, the loop stops at j = 1 and the message names
      // sources[1].
      for (size_t j = 0; j < entry.sources.size(); ++j) {
        if (entry.sources[j].type == kelgrid_2d::SceneSource::Type::kLaserScan)
          throw BadParameter(field + ".sources[" + std::to_string(j) + "].type: layer '" +
                             entry.name + "' is a column layer: it takes PointCloud2 sources " +
                             "(points with their heights), not LaserScan");
      }
    }
    if (entry.map.empty()) continue;
    kelgrid_2d::MapDescription description;
    try {
      layer.file_map = kelgrid_2d::loadMap(entry.map, &description);
    } catch (const std::exception& e) {
      throw BadParameter(field + ".map: " + e.what());
    }
    // Checked here because MasterCore's later fit test compares only resolution, origin and size,
    // never rotation.
    if (description.origin_yaw != 0.0)
      throw BadParameter(field + ".map: map '" + description.yaml_path + "': origin yaw is " +
                         kelgrid_2d::shortNumber(description.origin_yaw) + ", only 0 is supported");
    layer.file_resolution = description.resolution;
    layer.file_origin_x = description.origin_x;
    layer.file_origin_y = description.origin_y;
  }
  return layers;
}

}  // namespace kelgrid_node
