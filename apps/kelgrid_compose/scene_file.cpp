/*
 * Reads a YAML scene file into a Scene, checking shapes, ranges and counts on the way. readScene
 * is the way in: readSceneFile opens the file and hands the sections to readers that take the
 * file, a node and the node's field name, which ends up in error messages. Zones and the footprint
 * are read before the poses, because the limits on poses are computed from them. The first problem
 * ends the read through file.fail, and readScene turns a MapFileError into BadInput, so no partly
 * filled Scene is returned.
 */
#include "scene_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <kelgrid_2d/cost_classes.h>
#include <kelgrid_2d/cost_values.h>
#include <kelgrid_2d/float_list_parser.h>
#include <kelgrid_2d/map_file.h>
#include <kelgrid_2d/plugin_loader.h>

#include "bad_input.h"
#include "file_read.h"
#include "input_limits.h"
#include "yaml_fields.h"

namespace kelgrid_compose {

namespace {

using kelgrid_2d::detail::excerpt;
using kelgrid_2d::detail::fieldName;
using kelgrid_2d::detail::itemName;
using kelgrid_2d::detail::resolveBeside;
using kelgrid_2d::detail::YamlFile;

// A scene is written by hand: far below this. The limit keeps a file named by mistake (a log, a
// disk image) from being read whole.
constexpr std::uint64_t kMaxSceneBytes = std::uint64_t{16} << 20;

// fail must not return: no return follows it, here or in parseCost, so control would run off the
// end of a non-void function. A new mode needs its name here, in the message and in mergeName,
// which maps the other way.
MergeMode parseMerge(const YamlFile& file, const YAML::Node& node, const std::string& field) {
  const std::string text = file.asString(node, field);
  if (text == "max") return MergeMode::kMax;
  if (text == "overwrite") return MergeMode::kOverwrite;
  if (text == "zone") return MergeMode::kZone;
  if (text == "off") return MergeMode::kOff;
  file.fail(node, field, "expected max, overwrite, zone or off, got " + excerpt(text));
}

// A cost: a class name (critical, preferred, free, unpreferred, inscribed, lethal, unknown) or a
// whole number 0..255.
unsigned char parseCost(const YamlFile& file, const YAML::Node& node, const std::string& field) {
  if (node.IsScalar()) {
    // Names are tried before numbers. A number is decoded as long long and range-checked before
    // the cast, so 254 stays 254 while 256 and -1 are refused rather than wrapped to 0 and 255.
    if (const auto named = kelgrid_2d::costOfName(node.Scalar())) return *named;
    long long value = 0;
    if (YAML::convert<long long>::decode(node, value) && value >= 0 && value <= 255)
      return static_cast<unsigned char>(value);
  }
  file.fail(node, field,
            "expected a cost 0 to 255 or critical, preferred, free, unpreferred, inscribed, "
            "lethal or unknown, got " +
                (node.IsScalar() ? excerpt(node.Scalar()) : std::string("a list or mapping")));
}

// Gives a label such as `site.yaml:12: footprint`. Marks count lines from 0, hence the + 1; a node
// without a mark gets the label without a line number.
std::string where(const YamlFile& file, const YAML::Node& node, const std::string& field) {
  std::string text = file.path();
  if (!node.Mark().is_null()) text += ":" + std::to_string(node.Mark().line + 1);
  return text + ": " + field;
}

// A path from the scene; longer than any the system can open is refused here, before it is
// echoed in later errors.
std::string readPath(const YamlFile& file, const YAML::Node& node, const std::string& field) {
  // An empty path passes here; callers that need a name check for it themselves, each with its own
  // message.
  std::string text = file.asString(node, field);
  if (text.size() > kMaxPathBytes)
    file.fail(node, field,
              "a path of " + std::to_string(text.size()) + " bytes, more than the limit of " +
                  std::to_string(kMaxPathBytes) + ": " + excerpt(text));
  return text;
}

// A count equal to the limit is accepted. Call it before the loop that reads the items, so that an
// oversized list is refused without building its specs.
void checkCount(const YamlFile& file, const YAML::Node& node, const std::string& field,
                std::uint64_t count, std::uint64_t limit, const std::string& what) {
  if (count > limit)
    file.fail(
        node, field,
        std::to_string(count) + " " + what + ", more than the limit of " + std::to_string(limit));
}

// A distance in metres: 0 or more, .inf allowed.
double readRange(const YamlFile& file, const YAML::Node& node, const std::string& field) {
  double value = 0.0;
  // Written as !(value >= 0.0) so that NaN fails as well: an ordered comparison with NaN is false,
  // and a test for value < 0.0 would let it through.
  if (!node.IsScalar() || !YAML::convert<double>::decode(node, value) || !(value >= 0.0))
    file.fail(node, field,
              "expected a distance of 0 or more metres (or .inf), got " +
                  (node.IsScalar() ? "'" + node.Scalar() + "'" : std::string("a list or mapping")));
  return value;
}

// The first point decides for the whole observation whether points carry a height. No minimum is
// set here on the number of points; with none, has_z keeps its default.
ObservationSpec readObservation(const YamlFile& file, const YAML::Node& node,
                                const std::string& field) {
  file.requireMap(node, field);
  file.rejectUnknownKeys(node, field, {"origin", "points"});
  ObservationSpec observation;
  observation.where = where(file, node, field);
  const std::string origin_field = fieldName(field, "origin");
  const YAML::Node origin = file.member(node, field, "origin", true);
  if (!origin.IsSequence() || origin.size() != 2)
    file.fail(origin, origin_field, "expected the sensor's position [x, y]");
  observation.origin_x = file.asFiniteDouble(origin[0], origin_field + "[0]");
  observation.origin_y = file.asFiniteDouble(origin[1], origin_field + "[1]");
  const std::string points_field = fieldName(field, "points");
  const YAML::Node points = file.member(node, field, "points", true);
  file.requireSequence(points, points_field);
  for (size_t i = 0; i < points.size(); ++i) {
    const YAML::Node& p = points[i];
    const std::string item = itemName(points_field, i);
    // Point 0 is measured against its own size: a list of three asks for 3, anything else for 2.
    // Later points must match has_z. With [1, 2, 0.5] first, a following [1, 2] is refused; a
    // first point of four numbers wants 2 and fails too.
    const size_t want =
        i == 0 ? (p.IsSequence() && p.size() == 3 ? 3 : 2) : (observation.has_z ? 3 : 2);
    if (!p.IsSequence() || p.size() != want)
      file.fail(p, item,
                want == 3 ? "expected [x, y, z] like the first point"
                          : (i == 0 ? "expected a point [x, y] or [x, y, z]"
                                    : "expected [x, y] like the first point"));
    observation.has_z = want == 3;
    geometry_msgs::Point point;
    point.x = file.asFiniteDouble(p[0], item + "[0]");
    point.y = file.asFiniteDouble(p[1], item + "[1]");
    if (observation.has_z) point.z = file.asFiniteDouble(p[2], item + "[2]");
    observation.points.push_back(point);
  }
  return observation;
}

// Splits on the presence of `map`: a map layer returns early with its threshold and merge, while
// any other layer goes on to the sensor fields and free numeric settings. Optional settings left
// out keep the defaults of LayerSpec.
LayerSpec readLayer(const YamlFile& file, const YAML::Node& node, const std::string& field) {
  file.requireMap(node, field);
  LayerSpec layer;
  layer.where = where(file, node, field);
  layer.plugin =
      readPath(file, file.member(node, field, "plugin", true), fieldName(field, "plugin"));
  if (layer.plugin.empty())
    file.fail(node["plugin"], fieldName(field, "plugin"), "expected a plug-in name, got ''");
  const YAML::Node name = file.member(node, field, "name", false);
  // The default name is the plug-in text as written, so it has to be taken before layer.plugin is
  // resolved below; otherwise an unnamed layer would go by its resolved path.
  layer.name = name.IsDefined() ? file.asString(name, fieldName(field, "name")) : layer.plugin;
  // Like every path in a scene; whether the file may load is the loader's decision.
  if (kelgrid_2d::PluginLoader::namesPath(layer.plugin))
    layer.plugin = resolveBeside(file.path(), layer.plugin);
  // A layer reads a map, or takes no map: then its fields are a sensor layer's (observations and
  // their settings) or, any other, numeric settings handed to the layer by name (clearance). The
  // fields of a map layer are refused on a layer without one and the other way round; whether
  // the plug-in reads a map is checked once it is loaded.
  const YAML::Node map = file.member(node, field, "map", false);
  const char* const map_keys[] = {"threshold", "merge"};
  // Used three times below: to refuse these keys on a map layer, to set observes, and to keep them
  // out of parameters. A new sensor field must be added here, or the last loop takes it for a
  // numeric setting.
  const char* const sensor_keys[] = {"mark_range",          "clear_range",   "min_obstacle_height",
                                     "max_obstacle_height", "start_unknown", "observations"};
  if (map.IsDefined()) {
    // Runs before rejectUnknownKeys, so that these known fields get a message saying why they do
    // not fit. node is const, so node[key] only looks and adds no key.
    for (const char* key : sensor_keys)
      if (node[key].IsDefined())
        file.fail(node[key], fieldName(field, key),
                  "belongs to a layer without a map (plugin: sensor); this one reads a map");
    file.rejectUnknownKeys(node, field, {"name", "plugin", "map", "threshold", "merge"});
    const std::string map_text = readPath(file, map, fieldName(field, "map"));
    if (map_text.empty()) file.fail(map, fieldName(field, "map"), "expected a file name, got ''");
    layer.map_path = resolveBeside(file.path(), map_text);
    const YAML::Node threshold = file.member(node, field, "threshold", false);
    if (threshold.IsDefined())
      layer.threshold = static_cast<unsigned char>(
          file.asInteger(threshold, fieldName(field, "threshold"), 0, 255));
    const YAML::Node merge = file.member(node, field, "merge", false);
    if (merge.IsDefined()) layer.merge = parseMerge(file, merge, fieldName(field, "merge"));
    return layer;
  }

  for (const char* key : map_keys) {
    if (!node[key].IsDefined()) continue;
    // Both keys are errors without a map; the plug-in name only picks the message. `sensor` is
    // told that the field does not belong, any other plug-in that its map is missing.
    if (layer.plugin == "sensor")
      file.fail(node[key], fieldName(field, key),
                "belongs to a layer with a map; this layer has none (it takes observations)");
    file.fail(node, field,
              std::string("missing field 'map' (only a layer with a map has a ") + key + ")");
  }
  // One sensor key is enough, so a layer with nothing but mark_range still counts as observing.
  for (const char* key : sensor_keys) layer.observes = layer.observes || node[key].IsDefined();
  if (node["mark_range"].IsDefined())
    layer.mark_range = readRange(file, node["mark_range"], fieldName(field, "mark_range"));
  if (node["clear_range"].IsDefined())
    layer.clear_range = readRange(file, node["clear_range"], fieldName(field, "clear_range"));
  if (node["min_obstacle_height"].IsDefined())
    layer.min_obstacle_height =
        file.asFiniteDouble(node["min_obstacle_height"], fieldName(field, "min_obstacle_height"));
  if (node["max_obstacle_height"].IsDefined())
    layer.max_obstacle_height =
        file.asFiniteDouble(node["max_obstacle_height"], fieldName(field, "max_obstacle_height"));
  if (node["start_unknown"].IsDefined())
    layer.start_unknown =
        file.asBool(node["start_unknown"], fieldName(field, "start_unknown")) ? 1 : 0;
  const YAML::Node observations = file.member(node, field, "observations", false);
  // A bare `observations:` is null and adds no observations, though it has already set observes.
  if (observations.IsDefined() && !observations.IsNull()) {
    const std::string list = fieldName(field, "observations");
    file.requireSequence(observations, list);
    for (size_t i = 0; i < observations.size(); ++i)
      layer.observations.push_back(readObservation(file, observations[i], itemName(list, i)));
  }
  // Every other field is one of the layer's own settings, checked by the layer once loaded.
  for (const auto& item : node) {
    // threshold and merge cannot reach this loop, having been refused above. A misspelt sensor key
    // can: `mark_rnge: 2` becomes a parameter for the layer to judge, while a value that is not a
    // finite number fails here.
    const std::string key = item.first.Scalar();
    if (key == "name" || key == "plugin" || key == "map") continue;
    bool sensor_key = false;
    for (const char* k : sensor_keys) sensor_key = sensor_key || key == k;
    if (sensor_key) continue;
    const std::string key_field = fieldName(field, key);
    layer.parameters.push_back(LayerSpec::Parameter{where(file, item.second, key_field), key,
                                                    file.asFiniteDouble(item.second, key_field)});
  }
  return layer;
}

// Reads a polygon of at least 3 and at most kMaxVertices points, kept in file order. The upper
// limit is checked before any point is read.
std::vector<geometry_msgs::Point> readPointList(const YamlFile& file, const YAML::Node& node,
                                                const std::string& field) {
  file.requireSequence(node, field);
  checkCount(file, node, field, node.size(), kMaxVertices, "vertices");
  std::vector<geometry_msgs::Point> points;
  for (size_t i = 0; i < node.size(); ++i) {
    const YAML::Node& pair = node[i];
    const std::string item = itemName(field, i);
    if (!pair.IsSequence() || pair.size() != 2) file.fail(pair, item, "expected a point [x, y]");
    geometry_msgs::Point point;
    point.x = file.asFiniteDouble(pair[0], item + "[0]");
    point.y = file.asFiniteDouble(pair[1], item + "[1]");
    points.push_back(point);
  }
  if (points.size() < 3)
    file.fail(node, field, "expected at least 3 points, got " + std::to_string(points.size()));
  return points;
}

// The last argument of member says whether the key is required. Required ones, cost and polygon
// here, are used without an IsDefined check; an unnamed zone goes by its field name.
ZoneSpec readZone(const YamlFile& file, const YAML::Node& node, const std::string& field) {
  file.requireMap(node, field);
  file.rejectUnknownKeys(node, field, {"name", "cost", "polygon"});
  ZoneSpec zone;
  zone.where = where(file, node, field);
  const YAML::Node name = file.member(node, field, "name", false);
  zone.name = name.IsDefined() ? file.asString(name, fieldName(field, "name")) : field;
  zone.cost = parseCost(file, file.member(node, field, "cost", true), fieldName(field, "cost"));
  zone.polygon =
      readPointList(file, file.member(node, field, "polygon", true), fieldName(field, "polygon"));
  return zone;
}

// The footprint in bracket notation, "[[0.3, 0.2], [0.3, -0.2], [-0.3, -0.2]]", quoted or not:
// unquoted, YAML reads it as a list, which is written back out as the same bracket text, so
// both forms go through the one bracket parser.
// Where a parser message "... at offset N ..." points, or 0.
size_t offsetIn(const std::string& message) {
  // A message with `at offset 17` gives 17, as strtoull stops at the first character that is not a
  // digit. With no digits after the mark the result is 0 too.
  const std::string mark = "at offset ";
  const size_t at = message.find(mark);
  return at == std::string::npos ? 0
                                 : std::strtoull(message.c_str() + at + mark.size(), nullptr, 10);
}

// Brings both forms to one text in scene.footprint_text, parses it and fills scene.footprint.
// Points are appended, so scene.footprint must be empty on entry; readSceneFile makes the call at
// most once per scene. A null footprint is neither scalar nor sequence and is refused.
void readFootprint(const YamlFile& file, const YAML::Node& node, Scene& scene) {
  if (node.IsScalar()) {
    scene.footprint_text = node.Scalar();
    // Every vertex opens a bracket: more brackets than the vertex limit allows are refused
    // before the parser builds a list for each.
    const auto brackets = std::count(scene.footprint_text.begin(), scene.footprint_text.end(), '[');
    // The + 1 is for the outer bracket: a triangle has three vertices and four brackets. This only
    // bounds the parser's work; the shape is checked after parsing.
    if (static_cast<size_t>(brackets) > kMaxVertices + 1)
      file.fail(node, "footprint",
                excerpt(scene.footprint_text) + ": " + std::to_string(brackets) +
                    " brackets, more than the " + std::to_string(kMaxVertices) +
                    " vertices a footprint may have");
  } else if (node.IsSequence()) {
    checkCount(file, node, "footprint", node.size(), kMaxVertices, "vertices");
    YAML::Emitter out;
    out << YAML::Flow << node;
    // The emitter owns this text, so it is copied into the scene before out goes out of scope.
    scene.footprint_text = out.c_str();
  } else {
    file.fail(node, "footprint",
              "expected bracket text such as \"[[0.3, 0.2], [0.3, -0.2], "
              "[-0.3, -0.2], [-0.3, 0.2]]\"");
  }
  std::string error;
  const std::vector<std::vector<float>> lists = kelgrid_2d::parseVVF(scene.footprint_text, error);
  // The offset named by the parser is handed to excerpt, so that the message can show the place of
  // the error in a long text.
  if (!error.empty())
    file.fail(node, "footprint", excerpt(scene.footprint_text, offsetIn(error)) + ": " + error);
  const std::string text = excerpt(scene.footprint_text);
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].size() != 2)
      file.fail(node, "footprint",
                text + ": point " + std::to_string(i) + " has " + std::to_string(lists[i].size()) +
                    " numbers, expected 2 (x, y)");
    geometry_msgs::Point point;
    // The parser yields floats, so a footprint's 0.1 is stored as about 0.1000000015, whereas zone
    // vertices are read as doubles.
    point.x = lists[i][0];
    point.y = lists[i][1];
    scene.footprint.push_back(point);
  }
  if (scene.footprint.size() < 3)
    file.fail(node, "footprint", text + ": expected at least 3 points");
}

// x and y are required; without a yaw the pose keeps the default of PoseSpec.
PoseSpec readPose(const YamlFile& file, const YAML::Node& node, const std::string& field) {
  file.requireMap(node, field);
  file.rejectUnknownKeys(node, field, {"x", "y", "yaw"});
  PoseSpec pose;
  pose.where = where(file, node, field);
  pose.x = file.asFiniteDouble(file.member(node, field, "x", true), fieldName(field, "x"));
  pose.y = file.asFiniteDouble(file.member(node, field, "y", true), fieldName(field, "y"));
  const YAML::Node yaw = file.member(node, field, "yaw", false);
  if (yaw.IsDefined()) pose.yaw = file.asFiniteDouble(yaw, fieldName(field, "yaw"));
  return pose;
}

}  // namespace

// The reverse of parseMerge. There is no default label, so a compiler that checks switches over
// enums can point out a mode added without a name; a value outside the enum comes out as `off`.
const char* mergeName(MergeMode merge) {
  switch (merge) {
    case MergeMode::kMax:
      return "max";
    case MergeMode::kOverwrite:
      return "overwrite";
    case MergeMode::kZone:
      return "zone";
    case MergeMode::kOff:
      break;
  }
  return "off";
}

namespace {

Scene readSceneFile(const std::string& path) {
  const YamlFile file(path, kMaxSceneBytes, "scene");
  const YAML::Node& root = file.requireMap(file.root(), "");
  // A misspelt section such as `zone` is refused here. Without this check it would be passed over
  // in silence, as the code below asks only for the names it knows.
  file.rejectUnknownKeys(root, "",
                         {"layers", "zones", "footprint", "footprint_cost", "poses", "output"});
  Scene scene;
  scene.path = path;

  const YAML::Node layers = file.member(root, "", "layers", true);
  file.requireSequence(layers, "layers");
  // An empty list needs its own check, since the count check that follows only sets an upper
  // limit.
  if (layers.size() == 0) file.fail(layers, "layers", "expected at least one layer");
  checkCount(file, layers, "layers", layers.size(), kMaxLayers, "layers");
  for (size_t i = 0; i < layers.size(); ++i)
    scene.layers.push_back(readLayer(file, layers[i], itemName("layers", i)));

  const YAML::Node zones = file.member(root, "", "zones", false);
  // A bare `zones:` is null and counts as no zones, as it does for poses below; footprint has no
  // such exception.
  if (zones.IsDefined() && !zones.IsNull()) {
    file.requireSequence(zones, "zones");
    for (size_t i = 0; i < zones.size(); ++i)
      scene.zones.push_back(readZone(file, zones[i], itemName("zones", i)));
  }

  const YAML::Node footprint = file.member(root, "", "footprint", false);
  if (footprint.IsDefined()) readFootprint(file, footprint, scene);
  const YAML::Node footprint_cost = file.member(root, "", "footprint_cost", false);
  if (footprint_cost.IsDefined())
    scene.footprint_cost = parseCost(file, footprint_cost, "footprint_cost");

  const YAML::Node poses = file.member(root, "", "poses", false);
  if (poses.IsDefined() && !poses.IsNull()) {
    file.requireSequence(poses, "poses");
    // readFootprint either leaves at least 3 points or fails, so an empty footprint here means
    // that the key was absent. An empty poses list passes without one.
    if (poses.size() > 0 && scene.footprint.empty())
      file.fail(poses, "poses", "poses need a footprint to place");
    // Every pose is checked against every zone, each edge of the footprint against each edge of
    // the zone: both counts are known before a pose is read.
    std::uint64_t zone_vertices = 0;
    for (const ZoneSpec& zone : scene.zones) zone_vertices += zone.polygon.size();
    const std::uint64_t count = poses.size();
    // With 10 poses, 2 zones of 4 vertices each and a footprint of 4, this counts 20 pairs and the
    // next check 10 x 4 x 8 = 320. A scene without zones gives 0 for both, whatever the number of
    // poses.
    checkCount(file, poses, "poses", count * scene.zones.size(), kMaxZonePosePairs,
               "zone-pose pairs to check (" + std::to_string(scene.zones.size()) + " zones x " +
                   std::to_string(count) + " poses)");
    checkCount(file, poses, "poses", count * scene.footprint.size() * zone_vertices,
               kMaxOverlapEdgePairs,
               "edge pairs to check (" + std::to_string(count) + " poses x " +
                   std::to_string(scene.footprint.size()) + " footprint vertices x " +
                   std::to_string(zone_vertices) + " zone vertices)");
    for (size_t i = 0; i < poses.size(); ++i)
      scene.poses.push_back(readPose(file, poses[i], itemName("poses", i)));
  }

  const YAML::Node output = file.member(root, "", "output", false);
  if (output.IsDefined()) {
    // Kept as written: unlike a map path it is not resolved beside the scene file. An empty value
    // is refused, so an empty scene.output means that the key was left out.
    scene.output = readPath(file, output, "output");
    if (scene.output.empty()) file.fail(output, "output", "expected a folder name, got ''");
  }
  return scene;
}

}  // namespace

// Only MapFileError is translated, with its text unchanged. Other exceptions, such as
// std::bad_alloc, pass through, so a caller can tell bad input from lack of memory.
Scene readScene(const std::string& path) {
  // The YAML reader reports through the map reader's error type; here it is the user's input.
  try {
    return readSceneFile(path);
  } catch (const kelgrid_2d::MapFileError& e) {
    throw BadInput(e.what());
  }
}

}  // namespace kelgrid_compose
