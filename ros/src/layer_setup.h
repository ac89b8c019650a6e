#ifndef KELGRID_NODE_LAYER_SETUP_H
#define KELGRID_NODE_LAYER_SETUP_H

#include <kelgrid_2d/layer.h>
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/static_layer.h>
#include <nav_msgs/OccupancyGrid.h>

#include <memory>
#include <vector>

#include "node_config.h"
#include "sensor_sources.h"

namespace kelgrid_node {

// A layer of the node with the entry it came from.
struct NodeLayer {
  LayerEntry entry;
  std::shared_ptr<kelgrid_2d::Layer> layer;
  std::shared_ptr<kelgrid_2d::StaticLayer> map_layer;  // null for a layer that takes no map
  // The map file, read at start (empty data for a topic layer); its double resolution and
  // origin as the file gives them, before the message's float rounds the resolution.
  nav_msgs::OccupancyGrid file_map;
  double file_resolution = 0.0;
  double file_origin_x = 0.0, file_origin_y = 0.0;
  // The topics of a sensor layer (plugin: sensor); empty for every other layer.
  std::vector<SensorSource> sources;
};

// Creates every layer of the configuration, in order: `static` as the host's StaticLayer, any
// other plug-in through the loader, after the trust rule (plugin_trust.h). Sets thresholds and
// merges, hands the entry's other fields to the layer (each number to Layer::setParameter; a
// plug-in that takes other kinds of fields adds its reader in layer_setup.cpp) and reads the
// map files. Throws BadParameter naming the field at fault. Maps are not handed to the layers
// yet: that needs the master's geometry (master_core.h).
std::vector<NodeLayer> createLayers(const NodeConfig& config,
                                    const kelgrid_2d::PluginLoader& loader);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_LAYER_SETUP_H
