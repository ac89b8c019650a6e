#ifndef KELGRID_NODE_LAYER_SETUP_H
#define KELGRID_NODE_LAYER_SETUP_H

#include <kelgrid_2d/layer_setup.h>
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/scene.h>
#include <nav_msgs/OccupancyGrid.h>

#include <memory>
#include <vector>

#include "node_config.h"

namespace kelgrid_node {

// A layer of the node with the scene entry it came from.
struct NodeLayer {
  const kelgrid_2d::SceneLayer* entry = nullptr;  // in the NodeConfig's scene
  kelgrid_2d::SceneLayerHandle made;
  // The map file, read at start (empty data for a topic layer); its double resolution and
  // origin as the file gives them, before the message's float rounds the resolution.
  nav_msgs::OccupancyGrid file_map;
  double file_resolution = 0.0;
  double file_origin_x = 0.0, file_origin_y = 0.0;
};

// The node's layers through the one layer set-up (kelgrid_2d/layer_setup.h: plug-ins under the
// trust rule, settings, checks), added to `stack` in order; then what the node adds: a layer that
// takes observations needs sources or observations, and map files are read. Throws BadParameter
// naming the field at fault. Maps are not handed to the layers yet: that needs the master's
// geometry (master_core.h).
std::vector<NodeLayer> createLayers(const NodeConfig& config,
                                    const kelgrid_2d::PluginLoader& loader,
                                    kelgrid_2d::LayerStack& stack);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_LAYER_SETUP_H
