// Layers from the configuration: plug-ins, their settings and their map files.
#include "layer_setup.h"

#include <stdexcept>

#include <kelgrid_2d/map_file.h>
#include "bad_parameter.h"
#include "param_fields.h"
#include "plugin_trust.h"

namespace kelgrid_node {

namespace {

std::shared_ptr<kelgrid_2d::Layer> createLayer(const NodeConfig& config, const LayerEntry& entry,
                                               const kelgrid_2d::PluginLoader& loader) {
  if (entry.plugin == "static") return std::make_shared<kelgrid_2d::StaticLayer>();
  const std::string field = fieldName(entry.field, "plugin");
  const std::string plugin = pluginToLoad(entry.plugin, config.scene_dir, field);
  try {
    return loader.createLayer(plugin);
  } catch (const std::exception& e) {
    throw BadParameter(field + ": " + e.what());
  }
}

// The fields beyond the common ones. Numbers are the plug-in's named settings
// (Layer::setParameter); a plug-in that takes lists or mappings (a sensor layer's sources) reads
// them here before the catch-all below refuses them.
void applyExtraFields(NodeLayer& layer) {
  for (const auto& [key, value] : layer.entry.extra) {
    const std::string field = fieldName(layer.entry.field, key);
    if (applySensorField(*layer.layer, key, value, field, layer.entry.extra, layer.sources))
      continue;
    if (isNumber(value)) {
      bool known = false;
      try {
        known = layer.layer->setParameter(key, asNumber(value, field));
      } catch (const std::invalid_argument& e) {
        throw BadParameter(field + ": " + e.what());
      }
      if (known) continue;
    }
    throw BadParameter(field + ": unknown field for plug-in '" + layer.entry.plugin +
                       "' (a layer has name, plugin, threshold, merge, map or topic, and the "
                       "numeric settings its plug-in takes)");
  }
}

}  // namespace

std::vector<NodeLayer> createLayers(const NodeConfig& config,
                                    const kelgrid_2d::PluginLoader& loader) {
  std::vector<NodeLayer> layers;
  for (const LayerEntry& entry : config.layers) {
    NodeLayer layer;
    layer.entry = entry;
    layer.layer = createLayer(config, entry, loader);
    layer.map_layer = std::dynamic_pointer_cast<kelgrid_2d::StaticLayer>(layer.layer);
    if (layer.map_layer) {
      if (entry.map_path.empty() && entry.topic.empty())
        throw BadParameter(entry.field + ": layer '" + entry.name +
                           "' needs a map (a map file) or a topic");
      layer.map_layer->setRegionThreshold(entry.threshold);
      layer.map_layer->setMergeEnabled(entry.merge != MergeMode::kOff);
      using Mode = kelgrid_2d::StaticLayer::MergeMode;
      layer.map_layer->setMergeMode(entry.merge == MergeMode::kOverwrite ? Mode::kOverwrite
                                    : entry.merge == MergeMode::kZone    ? Mode::kZone
                                                                         : Mode::kMax);
    } else {
      const char* field = !entry.map_path.empty() ? "map"
                          : !entry.topic.empty()  ? "topic"
                          : entry.has_threshold   ? "threshold"
                          : entry.has_merge       ? "merge"
                                                  : nullptr;
      if (field)
        throw BadParameter(fieldName(entry.field, field) + ": plug-in '" + entry.plugin +
                           "' makes a layer that takes no map");
    }
    applyExtraFields(layer);
    if (std::dynamic_pointer_cast<kelgrid_2d::ObservationLayer>(layer.layer) &&
        layer.sources.empty())
      throw BadParameter(fieldName(entry.field, "sources") + ": sensor layer '" + entry.name +
                         "' lists no sources (expected [{topic: ..., type: LaserScan or " +
                         "PointCloud2}])");
    if (!entry.map_path.empty()) {
      kelgrid_2d::MapDescription description;
      try {
        layer.file_map = kelgrid_2d::loadMap(entry.map_path, &description);
      } catch (const std::exception& e) {
        throw BadParameter(fieldName(entry.field, "map") + ": " + e.what());
      }
      if (description.origin_yaw != 0.0)
        throw BadParameter(fieldName(entry.field, "map") + ": map '" + entry.map_path +
                           "' has origin yaw " + std::to_string(description.origin_yaw) +
                           ", only 0 is supported");
      layer.file_resolution = description.resolution;
      layer.file_origin_x = description.origin_x;
      layer.file_origin_y = description.origin_y;
    }
    layers.push_back(std::move(layer));
  }
  return layers;
}

}  // namespace kelgrid_node
