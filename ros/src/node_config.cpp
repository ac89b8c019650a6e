// The node's private parameters: the scene vocabulary of kelgrid-compose (layers, zones,
// footprint) plus the node's own settings.
#include "node_config.h"

#include <kelgrid_2d/cost_classes.h>
#include <kelgrid_2d/cost_values.h>
#include <kelgrid_2d/float_list_parser.h>
#include <kelgrid_2d/footprint.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "bad_parameter.h"
#include "param_fields.h"

namespace kelgrid_node {

namespace {

using XmlRpc::XmlRpcValue;

[[noreturn]] void fail(const std::string& field, const std::string& problem) {
  throw BadParameter(field + ": " + problem);
}

// The node's own parameters, then the scene's. A misspelt name is refused, not ignored.
const std::set<std::string> kNodeKeys = {
    "frame",           "robot_frame", "tf_tolerance", "update_rate",          "publish_rate",
    "occupancy_scale", "plugin_dirs", "scene_dir",    "moving_window",        "width",
    "height",          "resolution",  "origin",       "master_refresh_period"};
const std::set<std::string> kSceneKeys = {"layers", "zones", "footprint", "footprint_cost"};
// kelgrid-compose's own scene fields: a scene file loaded as it is carries them.
const std::set<std::string> kComposeOnlyKeys = {"poses", "output"};

const std::set<std::string> kLayerKeys = {"name", "plugin", "threshold", "merge", "map", "topic"};

const XmlRpcValue* member(const XmlRpcValue& map, const std::string& key) {
  if (map.getType() != XmlRpcValue::TypeStruct || !map.hasMember(key)) return nullptr;
  return &map[key];
}

MergeMode parseMerge(const XmlRpcValue& value, const std::string& field) {
  const std::string text =
      value.getType() == XmlRpcValue::TypeString ? asString(value, field) : std::string();
  if (text == "max") return MergeMode::kMax;
  if (text == "overwrite") return MergeMode::kOverwrite;
  if (text == "zone") return MergeMode::kZone;
  if (text == "off") return MergeMode::kOff;
  fail(field, "expected max, overwrite, zone or off, got " + describeValue(value));
}

// A cost: a class name or a whole number 0..255.
unsigned char parseCost(const XmlRpcValue& value, const std::string& field) {
  if (value.getType() == XmlRpcValue::TypeString) {
    if (const auto named = kelgrid_2d::costOfName(static_cast<const std::string&>(value)))
      return *named;
  } else if (isNumber(value)) {
    const double number = asNumber(value, field);
    if (number == std::floor(number) && number >= 0 && number <= 255)
      return static_cast<unsigned char>(number);
  }
  fail(field,
       "expected a cost 0 to 255 or critical, preferred, free, unpreferred, inscribed, lethal "
       "or unknown, got " +
           describeValue(value));
}

std::string resolveMapPath(const std::string& path, const std::string& scene_dir,
                           const std::string& field, const std::string& ns) {
  const std::filesystem::path p(path);
  if (p.is_absolute()) return path;
  if (scene_dir.empty())
    fail(field, "relative map path '" + path + "' needs " + ns +
                    "/scene_dir, the folder it is relative to (a scene file's folder)");
  return (std::filesystem::path(scene_dir) / p).lexically_normal().string();
}

LayerEntry readLayer(const XmlRpcValue& node, const std::string& field, const NodeConfig& config) {
  if (node.getType() != XmlRpcValue::TypeStruct)
    fail(field, "expected a mapping with plugin and map or topic, got " + describeValue(node));
  LayerEntry layer;
  layer.field = field;
  for (const auto& [key, value] : node)
    if (!kLayerKeys.count(key)) layer.extra.emplace(key, value);

  const XmlRpcValue* plugin = member(node, "plugin");
  if (!plugin)
    fail(fieldName(field, "plugin"), "missing (static, ostrel, pemmet, umbrey or a path)");
  layer.plugin = asString(*plugin, fieldName(field, "plugin"));
  if (layer.plugin.empty()) fail(fieldName(field, "plugin"), "expected a plug-in name, got ''");
  const XmlRpcValue* name = member(node, "name");
  layer.name = name ? asString(*name, fieldName(field, "name")) : layer.plugin;

  if (const XmlRpcValue* threshold = member(node, "threshold")) {
    layer.has_threshold = true;
    layer.threshold =
        static_cast<unsigned char>(asInteger(*threshold, fieldName(field, "threshold"), 0, 255));
  }
  if (const XmlRpcValue* merge = member(node, "merge")) {
    layer.has_merge = true;
    layer.merge = parseMerge(*merge, fieldName(field, "merge"));
  }
  const XmlRpcValue* map = member(node, "map");
  const XmlRpcValue* topic = member(node, "topic");
  if (map && topic) fail(field, "has both map and topic; a layer reads one map file or one topic");
  if (map) {
    const std::string text = asString(*map, fieldName(field, "map"));
    if (text.empty()) fail(fieldName(field, "map"), "expected a file name, got ''");
    layer.map_path = resolveMapPath(text, config.scene_dir, fieldName(field, "map"), config.ns);
  }
  if (topic) {
    layer.topic = asString(*topic, fieldName(field, "topic"));
    if (layer.topic.empty()) fail(fieldName(field, "topic"), "expected a topic name, got ''");
  }
  return layer;
}

ZoneEntry readZone(const XmlRpcValue& node, const std::string& field) {
  if (node.getType() != XmlRpcValue::TypeStruct)
    fail(field, "expected a mapping with cost and polygon, got " + describeValue(node));
  for (const auto& entry : node)
    if (entry.first != "name" && entry.first != "cost" && entry.first != "polygon")
      fail(fieldName(field, entry.first), "unknown field (a zone has name, cost and polygon)");
  ZoneEntry zone;
  zone.field = field;
  const XmlRpcValue* name = member(node, "name");
  zone.name = name ? asString(*name, fieldName(field, "name")) : field;
  const XmlRpcValue* cost = member(node, "cost");
  if (!cost) fail(fieldName(field, "cost"), "missing");
  zone.cost = parseCost(*cost, fieldName(field, "cost"));
  const XmlRpcValue* polygon = member(node, "polygon");
  if (!polygon) fail(fieldName(field, "polygon"), "missing");
  zone.polygon = asPointList(*polygon, fieldName(field, "polygon"), 3);
  return zone;
}

// Bracket text read by parseVVF, or a list of points (what rosparam makes of unquoted brackets).
std::vector<geometry_msgs::Point> readFootprint(const XmlRpcValue& value,
                                                const std::string& field) {
  if (value.getType() == XmlRpcValue::TypeArray) return asPointList(value, field, 3);
  const std::string text = asString(value, field);
  const std::string quoted = describeValue(value);
  std::string error;
  const std::vector<std::vector<float>> lists = kelgrid_2d::parseVVF(text, error);
  if (!error.empty()) fail(field, quoted + ": " + error);
  std::vector<geometry_msgs::Point> points;
  if (!kelgrid_2d::footprintFromVVF(lists, points, error)) fail(field, quoted + ": " + error);
  if (points.size() < 3)
    fail(field, quoted + ": expected at least 3 points, got " + std::to_string(points.size()));
  return points;
}

double positive(const XmlRpcValue& value, const std::string& field) {
  const double number = asNumber(value, field);
  if (!(number > 0)) fail(field, "expected a number above 0, got " + describeValue(value));
  return number;
}

unsigned int cellsOf(double metres, double resolution, const std::string& field) {
  const double cells = std::round(metres / resolution);
  if (cells < 1 || cells > 1e6)
    fail(field, "gives " + std::to_string(static_cast<long long>(cells)) +
                    " cells at this resolution, expected 1 to 1000000");
  return static_cast<unsigned int>(cells);
}

}  // namespace

NodeConfig readConfig(const XmlRpcValue& params, const std::string& ns) {
  NodeConfig config;
  config.ns = ns;
  const auto name = [&ns](const std::string& key) { return ns + "/" + key; };
  if (params.getType() != XmlRpcValue::TypeStruct)
    fail(name("layers"), "missing: no parameters under " + ns +
                             " (load a scene with `rosparam load scene.yaml " + ns + "`)");
  for (const auto& entry : params) {
    const std::string& key = entry.first;
    if (kComposeOnlyKeys.count(key)) {
      config.ignored.push_back(name(key));
    } else if (!kNodeKeys.count(key) && !kSceneKeys.count(key)) {
      fail(name(key), "unknown parameter");
    }
  }

  // The node's own settings first: map paths need scene_dir.
  if (const XmlRpcValue* v = member(params, "frame")) config.frame = asString(*v, name("frame"));
  if (const XmlRpcValue* v = member(params, "robot_frame"))
    config.robot_frame = asString(*v, name("robot_frame"));
  if (config.frame.empty()) fail(name("frame"), "expected a frame name, got ''");
  if (config.robot_frame.empty()) fail(name("robot_frame"), "expected a frame name, got ''");
  if (const XmlRpcValue* v = member(params, "tf_tolerance")) {
    config.tf_tolerance = asNumber(*v, name("tf_tolerance"));
    if (config.tf_tolerance < 0)
      fail(name("tf_tolerance"), "expected seconds, 0 or more, got " + describeValue(*v));
  }
  if (const XmlRpcValue* v = member(params, "update_rate"))
    config.update_rate = positive(*v, name("update_rate"));
  if (const XmlRpcValue* v = member(params, "publish_rate"))
    config.publish_rate = positive(*v, name("publish_rate"));
  if (const XmlRpcValue* v = member(params, "master_refresh_period"))
    config.master_refresh_period = positive(*v, name("master_refresh_period"));
  if (const XmlRpcValue* v = member(params, "occupancy_scale"))
    config.occupancy_scale = asBool(*v, name("occupancy_scale"));
  if (const XmlRpcValue* v = member(params, "plugin_dirs")) {
    if (v->getType() != XmlRpcValue::TypeArray)
      fail(name("plugin_dirs"), "expected a list of folders, got " + describeValue(*v));
    for (int i = 0; i < v->size(); ++i) {
      const std::string field = itemName(name("plugin_dirs"), static_cast<size_t>(i));
      const std::string folder = asString((*v)[i], field);
      if (!std::filesystem::path(folder).is_absolute())
        fail(field, "expected an absolute folder, got '" + folder + "'");
      config.plugin_dirs.push_back(folder);
    }
  }
  if (const XmlRpcValue* v = member(params, "scene_dir")) {
    config.scene_dir = asString(*v, name("scene_dir"));
    if (!std::filesystem::path(config.scene_dir).is_absolute())
      fail(name("scene_dir"), "expected an absolute folder, got '" + config.scene_dir + "'");
  }

  // Master geometry.
  bool moving = false;
  if (const XmlRpcValue* v = member(params, "moving_window"))
    moving = asBool(*v, name("moving_window"));
  const XmlRpcValue* width = member(params, "width");
  const XmlRpcValue* height = member(params, "height");
  const XmlRpcValue* resolution = member(params, "resolution");
  const XmlRpcValue* origin = member(params, "origin");
  if (moving || width || height || resolution || origin) {
    config.geometry = moving ? GeometryMode::kMovingWindow : GeometryMode::kGiven;
    const char* missing = !width ? "width" : !height ? "height" : !resolution ? "resolution" : "";
    if (*missing)
      fail(name(missing), std::string("missing: ") +
                              (moving ? "a moving window" : "a given master geometry") +
                              " needs width, height and resolution");
    config.resolution = positive(*resolution, name("resolution"));
    config.size_x = cellsOf(positive(*width, name("width")), config.resolution, name("width"));
    config.size_y = cellsOf(positive(*height, name("height")), config.resolution, name("height"));
    if (origin) {
      if (moving) fail(name("origin"), "a moving window is centred on the robot; drop origin");
      if (origin->getType() != XmlRpcValue::TypeArray || origin->size() < 2 || origin->size() > 3)
        fail(name("origin"), "expected [x, y] in metres, got " + describeValue(*origin));
      config.origin_x = asNumber((*origin)[0], name("origin") + "[0]");
      config.origin_y = asNumber((*origin)[1], name("origin") + "[1]");
      // [x, y, yaw] as map files write it; the grid cannot turn.
      if (origin->size() == 3 && asNumber((*origin)[2], name("origin") + "[2]") != 0.0)
        fail(name("origin") + "[2]",
             "the master's yaw must be 0, got " + describeValue((*origin)[2]));
    }
  }

  // The scene.
  const XmlRpcValue* layers = member(params, "layers");
  if (!layers) fail(name("layers"), "missing: at least one layer is needed");
  if (layers->getType() != XmlRpcValue::TypeArray || layers->size() == 0)
    fail(name("layers"), "expected a list of at least one layer, got " + describeValue(*layers));
  for (int i = 0; i < layers->size(); ++i)
    config.layers.push_back(
        readLayer((*layers)[i], itemName(name("layers"), static_cast<size_t>(i)), config));

  if (const XmlRpcValue* zones = member(params, "zones")) {
    if (zones->getType() != XmlRpcValue::TypeArray)
      fail(name("zones"), "expected a list of zones, got " + describeValue(*zones));
    for (int i = 0; i < zones->size(); ++i)
      config.zones.push_back(
          readZone((*zones)[i], itemName(name("zones"), static_cast<size_t>(i))));
  }
  if (const XmlRpcValue* v = member(params, "footprint"))
    config.footprint = readFootprint(*v, name("footprint"));
  if (const XmlRpcValue* v = member(params, "footprint_cost"))
    config.footprint_cost = parseCost(*v, name("footprint_cost"));
  return config;
}

}  // namespace kelgrid_node
