// The one scene reader: a YAML tree, from a file or built by a host, into a checked Scene.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "file_read.h"
#include "kelgrid_2d/cost_classes.h"
#include "kelgrid_2d/float_list_parser.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/scene.h"
#include "kelgrid_2d/scene_limits.h"
#include "scene_tree.h"
#include "yaml_fields.h"

namespace kelgrid_2d {

// The base class is initialised before the members, so fieldMessage reads the strings while they
// are still whole; the moves that empty them come after.
SceneError::SceneError(std::string file, int line, std::string field, std::string problem)
    : std::runtime_error(detail::fieldMessage(file, line, field, problem)),
      file_(std::move(file)),
      line_(line),
      field_(std::move(field)),
      problem_(std::move(problem)) {}

SceneError::SceneError(const Scene& scene, const SceneWhere& where, std::string problem)
    : SceneError(scene.source, where.line, where.field, std::move(problem)) {}

// An error without a field, such as a MapFileError converted by asSceneErrors, gives its problem
// alone, with no leading colon.
std::string SceneError::fieldAndProblem() const {
  return field_.empty() ? problem_ : field_ + ": " + problem_;
}

// Six significant digits: 0.05 stays "0.05" and 1234567 becomes "1.23457e+06". Two values that
// differ further down print alike, so this is for messages and not for storing numbers.
std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

namespace {

using detail::excerpt;
using detail::fieldName;
using detail::itemName;
using detail::YamlFile;

// The fields of a layer entry that are the scene's own; every other is a setting of the layer.
const char* const kLayerFields[] = {"name",      "plugin", "map",          "topic",
                                    "threshold", "merge",  "observations", "sources"};

// The match is exact and case-sensitive, so "Threshold" is not a scene field and readLayer takes
// it as a setting of the layer. A field added to readLayer must be added to the list as well, or
// it would also be read as a setting.
bool isLayerField(const std::string& key) {
  return std::any_of(std::begin(kLayerFields), std::end(kLayerFields),
                     [&key](const char* field) { return key == field; });
}

// Walks the tree once, filling scene_ as it goes. Any problem leaves through file_.fail, which
// throws, so a half-filled Scene does not reach the caller. A Reader serves for one read(),
// because that call moves the scene out.
class Reader {
 public:
  // base_dir and base_hint matter just for a tree that came without a file path. The hint
  // completes the sentence "relative path 'x' needs ...", so it should read as its ending.
  Reader(const YamlFile& file, std::string base_dir, std::string base_hint)
      : file_(file), base_dir_(std::move(base_dir)), base_hint_(std::move(base_hint)) {}

  // Names are checked before values are read, so a misspelt "zone" is refused instead of quietly
  // giving a scene without zones. Fields in host_keys are passed over here and left to the host.
  Scene read(const std::vector<std::string>& host_keys) {
    const YAML::Node& root = file_.requireMap(file_.root(), "");
    for (const auto& entry : root) {
      // A key that is itself a list or mapping has no text; it becomes "" and is then treated like
      // any other name that must be known.
      const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
      if (std::find(host_keys.begin(), host_keys.end(), key) != host_keys.end()) continue;
      if (key != "layers" && key != "zones" && key != "footprint" && key != "footprint_cost" &&
          key != "poses" && key != "output") {
        std::string known = "layers, zones, footprint, footprint_cost, poses, output";
        for (const std::string& host_key : host_keys) known += ", " + host_key;
        file_.fail(entry.first, "", "unknown field " + excerpt(key) + " (known: " + known + ")");
      }
    }
    // Errors found after reading, such as composeScene's, are built from the Scene and take their
    // file name from here.
    scene_.source = file_.path();

    const YAML::Node layers = file_.member(root, "", "layers", true);
    file_.requireSequence(layers, "layers");
    // composeScene relies on this when it calls layers.front() to report that no layer has a map.
    if (layers.size() == 0) file_.fail(layers, "layers", "expected at least one layer");
    // The count is checked before the entries are read, so an oversized list costs no work per
    // entry. A count equal to the limit passes.
    checkCount(layers, "layers", layers.size(), kMaxLayers, "layers");
    for (size_t i = 0; i < layers.size(); ++i)
      scene_.layers.push_back(readLayer(layers[i], itemName("layers", i)));

    const YAML::Node zones = file_.member(root, "", "zones", false);
    // "zones:" with nothing after it is a YAML null and means no zones, the same as leaving the
    // field out.
    if (zones.IsDefined() && !zones.IsNull()) {
      file_.requireSequence(zones, "zones");
      checkCount(zones, "zones", zones.size(), kMaxZones, "zones");
      for (size_t i = 0; i < zones.size(); ++i)
        scene_.zones.push_back(readZone(zones[i], itemName("zones", i)));
    }

    const YAML::Node footprint = file_.member(root, "", "footprint", false);
    // No exception for null here, unlike zones and poses: an empty "footprint:" is neither scalar
    // nor list, so readFootprint refuses it.
    if (footprint.IsDefined()) readFootprint(footprint);
    const YAML::Node footprint_cost = file_.member(root, "", "footprint_cost", false);
    if (footprint_cost.IsDefined())
      scene_.footprint_cost = readCost(footprint_cost, "footprint_cost");

    const YAML::Node poses = file_.member(root, "", "poses", false);
    // Poses without a footprint are not refused at this point; checkPoseWork does that when the
    // scene is composed.
    if (poses.IsDefined() && !poses.IsNull()) readPoses(poses);

    const YAML::Node output = file_.member(root, "", "output", false);
    if (output.IsDefined()) {
      // The folder is kept as written: it does not go through resolve() as map and plug-in paths
      // do.
      scene_.output = readPath(output, "output");
      if (scene_.output.empty()) file_.fail(output, "output", "expected a folder name, got ''");
    }
    // scene_ is a member, so a plain return would copy it; the move hands over its vectors and
    // leaves this Reader spent.
    return std::move(scene_);
  }

 private:
  SceneWhere where(const YAML::Node& node, const std::string& field) const {
    return SceneWhere{field, file_.lineOf(node)};
  }

  void checkCount(const YAML::Node& node, const std::string& field, std::uint64_t count,
                  std::uint64_t limit, const std::string& what) const {
    if (count > limit)
      file_.fail(
          node, field,
          std::to_string(count) + " " + what + ", more than the limit of " + std::to_string(limit));
  }

  // A path from the scene; longer than any the system can open is refused here, before it is
  // echoed in later errors.
  std::string readPath(const YAML::Node& node, const std::string& field) const {
    std::string text = file_.asString(node, field);
    // The length is in bytes, so a name with accented or other multi-byte characters reaches the
    // limit with fewer characters.
    if (text.size() > kMaxPathBytes)
      file_.fail(node, field,
                 "a path of " + std::to_string(text.size()) + " bytes, more than the limit of " +
                     std::to_string(kMaxPathBytes) + ": " + excerpt(text));
    return text;
  }

  // A path made absolute: against the scene file's folder, or the host's base folder.
  std::string resolve(const YAML::Node& node, const std::string& field,
                      const std::string& text) const {
    if (std::filesystem::path(text).is_absolute()) return text;
    // A scene read from a file uses that file's folder, whatever base_dir holds.
    if (!file_.path().empty()) return detail::resolveBeside(file_.path(), text);
    if (base_dir_.empty())
      file_.fail(node, field, "relative path " + excerpt(text) + " needs " + base_hint_);
    // The normalising works on the text alone: "/maps/site" with "../a.yaml" gives "/maps/a.yaml".
    // No link is followed and the file need not exist.
    return (std::filesystem::path(base_dir_) / text).lexically_normal().string();
  }

  // A cost: a class name or a whole number 0..255.
  unsigned char readCost(const YAML::Node& node, const std::string& field) const {
    if (node.IsScalar()) {
      if (const auto named = costOfName(node.Scalar())) return *named;
      // Decoded into a wide signed type so that 256 or -1 is seen and refused; narrowed straight
      // to unsigned char, 256 would turn into 0. A fraction such as 3.5 does not decode as a whole
      // number and is refused too.
      long long value = 0;
      if (YAML::convert<long long>::decode(node, value) && value >= 0 && value <= 255)
        return static_cast<unsigned char>(value);
    }
    file_.fail(node, field,
               "expected a cost 0 to 255 or critical, preferred, free, unpreferred, inscribed, "
               "lethal or unknown, got " +
                   (node.IsScalar() ? excerpt(node.Scalar()) : std::string("a list or mapping")));
  }

  // [x, y] (or [x, y, z] where `z` allows it), each finite.
  geometry_msgs::Point readPoint(const YAML::Node& node, const std::string& field, bool z) const {
    if (!node.IsSequence() || node.size() < 2 || node.size() > (z ? 3u : 2u))
      file_.fail(node, field,
                 z ? "expected a point [x, y] or [x, y, z]" : "expected a point [x, y]");
    geometry_msgs::Point point;
    point.x = file_.asFiniteDouble(node[0], field + "[0]");
    point.y = file_.asFiniteDouble(node[1], field + "[1]");
    // With two numbers, z keeps the 0 that the message type starts with.
    if (node.size() == 3) point.z = file_.asFiniteDouble(node[2], field + "[2]");
    return point;
  }

  std::vector<geometry_msgs::Point> readPolygon(const YAML::Node& node,
                                                const std::string& field) const {
    file_.requireSequence(node, field);
    checkCount(node, field, node.size(), kMaxVertices, "vertices");
    std::vector<geometry_msgs::Point> points;
    for (size_t i = 0; i < node.size(); ++i)
      points.push_back(readPoint(node[i], itemName(field, i), false));
    // Tested after the points are read, so in a list of two points a malformed one is reported
    // first, with its own index.
    if (points.size() < 3)
      file_.fail(node, field, "expected at least 3 points, got " + std::to_string(points.size()));
    return points;
  }

  // A setting: a number (infinities kept, NaN refused) or true / false as 1 / 0.
  double readSetting(const YAML::Node& node, const std::string& field) const {
    double value = 0.0;
    // The number is tried before the boolean. ".inf" is returned as it is; ".nan" decodes but
    // fails the isnan test, then fails as a boolean as well and ends in the error below.
    if (node.IsScalar() && YAML::convert<double>::decode(node, value) && !std::isnan(value))
      return value;
    bool flag = false;
    if (node.IsScalar() && YAML::convert<bool>::decode(node, flag)) return flag ? 1.0 : 0.0;
    file_.fail(node, field,
               "expected a number or true or false (a setting of the layer), got " +
                   (node.IsScalar() ? excerpt(node.Scalar())
                                    : std::string(node.IsSequence() ? "a list" : "a mapping")));
  }

  SceneObservation readObservation(const YAML::Node& node, const std::string& field) const {
    file_.requireMap(node, field);
    file_.rejectUnknownKeys(node, field, {"origin", "points"});
    SceneObservation observation;
    observation.where = where(node, field);
    observation.origin =
        readPoint(file_.member(node, field, "origin", true), fieldName(field, "origin"), true);
    const std::string points_field = fieldName(field, "points");
    const YAML::Node points = file_.member(node, field, "points", true);
    file_.requireSequence(points, points_field);
    for (size_t i = 0; i < points.size(); ++i) {
      const YAML::Node& p = points[i];
      const std::string item = itemName(points_field, i);
      // The first point settles the form for the whole list: after [1, 2, 0.5], a later [1, 2] is
      // refused. A first point of any other length leaves has_z false, so the size test below
      // catches it.
      if (i == 0) observation.has_z = p.IsSequence() && p.size() == 3;
      const size_t want = observation.has_z ? 3 : 2;
      if (!p.IsSequence() || p.size() != want)
        file_.fail(p, item,
                   want == 3 ? "expected [x, y, z] like the first point"
                             : (i == 0 ? "expected a point [x, y] or [x, y, z]"
                                       : "expected [x, y] like the first point"));
      // Passing true for z is right for both forms, since the size has already been matched
      // against `want`.
      observation.points.push_back(readPoint(p, item, true));
    }
    return observation;
  }

  std::vector<SceneSource> readSources(const YAML::Node& node, const std::string& field) const {
    // Unlike observations, a null or empty list is an error here: a layer that names sources must
    // name at least one.
    if (!node.IsSequence() || node.size() == 0)
      file_.fail(node, field,
                 "expected a list of sources such as [{topic: scan, type: LaserScan}]");
    std::vector<SceneSource> sources;
    for (size_t i = 0; i < node.size(); ++i) {
      const std::string item = itemName(field, i);
      file_.requireMap(node[i], item);
      file_.rejectUnknownKeys(node[i], item, {"topic", "type", "expected_rate"});
      SceneSource source;
      source.where = where(node[i], item);
      source.topic =
          file_.asString(file_.member(node[i], item, "topic", true), fieldName(item, "topic"));
      if (source.topic.empty())
        file_.fail(node[i]["topic"], fieldName(item, "topic"), "expected a topic name, got ''");
      const YAML::Node type_node = file_.member(node[i], item, "type", true);
      const std::string type = file_.asString(type_node, fieldName(item, "type"));
      // Both the short name and the full ROS name are accepted, with exact case; the Scene keeps
      // the enum, so later code need not compare text.
      if (type == "LaserScan" || type == "sensor_msgs/LaserScan") {
        source.type = SceneSource::Type::kLaserScan;
      } else if (type == "PointCloud2" || type == "sensor_msgs/PointCloud2") {
        source.type = SceneSource::Type::kPointCloud2;
      } else {
        file_.fail(type_node, fieldName(item, "type"),
                   "expected LaserScan or PointCloud2, got " + excerpt(type));
      }
      if (const YAML::Node rate = file_.member(node[i], item, "expected_rate", false);
          rate.IsDefined()) {
        const std::string rate_field = fieldName(item, "expected_rate");
        source.expected_rate = file_.asFiniteDouble(rate, rate_field);
        // Written as "not above 0" so that zero and negative rates fail alike. Without the field,
        // the rate keeps the default of SceneSource.
        if (!(source.expected_rate > 0))
          file_.fail(rate, rate_field,
                     "expected messages per second (Hz) above 0, got " +
                         shortNumber(source.expected_rate));
      }
      sources.push_back(std::move(source));
    }
    return sources;
  }

  SceneLayer readLayer(const YAML::Node& node, const std::string& field) const {
    file_.requireMap(node, field);
    SceneLayer layer;
    layer.where = where(node, field);
    const std::string plugin_field = fieldName(field, "plugin");
    const YAML::Node plugin = file_.member(node, field, "plugin", true);
    layer.plugin = readPath(plugin, plugin_field);
    // Keeps the text of the scene, because layer.plugin may be replaced by a resolved path further
    // down.
    layer.plugin_written = layer.plugin;
    if (layer.plugin.empty()) file_.fail(plugin, plugin_field, "expected a plug-in name, got ''");
    const YAML::Node name = file_.member(node, field, "name", false);
    // The default name is taken before the path is resolved, so a layer with plugin
    // "extra/libwall.so" and no name is called just that, not by the longer path.
    layer.name = name.IsDefined() ? file_.asString(name, fieldName(field, "name")) : layer.plugin;
    // Like every path in a scene; whether the file may load is the loader's decision.
    if (PluginLoader::namesPath(layer.plugin))
      layer.plugin = resolve(plugin, plugin_field, layer.plugin);

    const YAML::Node map = file_.member(node, field, "map", false);
    const YAML::Node topic = file_.member(node, field, "topic", false);
    // Refused before either is read, so the error is about the pair and belongs to the layer
    // entry, not to one of the two fields.
    if (map.IsDefined() && topic.IsDefined())
      file_.fail(node, field, "has both map and topic; a layer reads one map file or one topic");
    if (map.IsDefined()) {
      const std::string text = readPath(map, fieldName(field, "map"));
      if (text.empty()) file_.fail(map, fieldName(field, "map"), "expected a file name, got ''");
      layer.map = resolve(map, fieldName(field, "map"), text);
    }
    if (topic.IsDefined()) {
      layer.topic = file_.asString(topic, fieldName(field, "topic"));
      if (layer.topic.empty())
        file_.fail(topic, fieldName(field, "topic"), "expected a topic name, got ''");
    }
    // A map layer's fields on a layer without a map, and an observing layer's on one with.
    for (const char* key : {"threshold", "merge"})
      if (!layer.readsMap() && node[key].IsDefined())
        file_.fail(node[key], fieldName(field, key),
                   "belongs to a layer with a map or topic; this one has neither");
    // Like the loop above, this asks readsMap(), so both must stay below the lines that set map
    // and topic. Looking up a key through a const node adds no entry to the tree.
    for (const char* key : {"observations", "sources"})
      if (layer.readsMap() && node[key].IsDefined())
        file_.fail(node[key], fieldName(field, key),
                   "belongs to a layer without a map (one that takes observations); this one "
                   "reads a map");

    if (const YAML::Node threshold = file_.member(node, field, "threshold", false);
        threshold.IsDefined()) {
      // asInteger is given the range 0 to 255, so the cast to one byte loses nothing.
      layer.threshold = static_cast<unsigned char>(
          file_.asInteger(threshold, fieldName(field, "threshold"), 0, 255));
    }
    if (const YAML::Node merge = file_.member(node, field, "merge", false); merge.IsDefined()) {
      const std::string text = file_.asString(merge, fieldName(field, "merge"));
      // An unknown name gives an empty result instead of an error; the message is made here, where
      // the field and line are known.
      const auto rule = mergeRuleOfName(text);
      if (!rule)
        file_.fail(merge, fieldName(field, "merge"),
                   "expected " + mergeRuleChoices() + ", got " + excerpt(text));
      layer.merge = *rule;
    }
    const YAML::Node observations = file_.member(node, field, "observations", false);
    if (observations.IsDefined() && !observations.IsNull()) {
      const std::string list = fieldName(field, "observations");
      file_.requireSequence(observations, list);
      for (size_t i = 0; i < observations.size(); ++i)
        layer.observations.push_back(readObservation(observations[i], itemName(list, i)));
    }
    if (const YAML::Node sources = file_.member(node, field, "sources", false); sources.IsDefined())
      layer.sources = readSources(sources, fieldName(field, "sources"));

    // Every other field is one of the layer's own settings, checked by the layer once made.
    for (const auto& item : node) {
      const std::string key = item.first.IsScalar() ? item.first.Scalar() : std::string();
      if (isLayerField(key)) continue;
      const std::string key_field = fieldName(field, key);
      // Since other names cannot be refused here as they are in a zone, a misspelt "treshold: 100"
      // is stored as a setting with value 100. The setting keeps its own line and field, so an
      // error raised later can point to it; "true" is stored as 1.0.
      layer.settings.push_back(
          SceneSetting{where(item.second, key_field), key, readSetting(item.second, key_field)});
    }
    return layer;
  }

  SceneZone readZone(const YAML::Node& node, const std::string& field) const {
    file_.requireMap(node, field);
    file_.rejectUnknownKeys(node, field, {"name", "cost", "polygon"});
    SceneZone zone;
    zone.where = where(node, field);
    const YAML::Node name = file_.member(node, field, "name", false);
    // An unnamed zone is called by its place in the list, so a pose report can still tell which
    // zone it overlaps. Names are not checked for duplicates.
    zone.name = name.IsDefined() ? file_.asString(name, fieldName(field, "name")) : field;
    zone.cost = readCost(file_.member(node, field, "cost", true), fieldName(field, "cost"));
    zone.polygon =
        readPolygon(file_.member(node, field, "polygon", true), fieldName(field, "polygon"));
    return zone;
  }

  // Where a parser message "... at offset N ..." points, or 0.
  static size_t offsetIn(const std::string& message) {
    const std::string mark = "at offset ";
    const size_t at = message.find(mark);
    // strtoull stops at the first character that is not a digit, so "at offset 17 in" gives 17.
    // Should the parser's wording change, the result is 0 and the excerpt is just taken from the
    // start.
    return at == std::string::npos ? 0
                                   : std::strtoull(message.c_str() + at + mark.size(), nullptr, 10);
  }

  // The footprint in bracket notation, "[[0.3, 0.2], [0.3, -0.2], [-0.3, -0.2]]", quoted or
  // not: unquoted, YAML reads it as a list, which is written back out as the same bracket text,
  // so both forms go through the one bracket parser.
  void readFootprint(const YAML::Node& node) {
    if (node.IsScalar()) {
      scene_.footprint_text = node.Scalar();
      // Every vertex opens a bracket: more brackets than the vertex limit allows are refused
      // before the parser builds a list for each.
      const auto brackets =
          std::count(scene_.footprint_text.begin(), scene_.footprint_text.end(), '[');
      // The extra one is the outer bracket: a triangle has 3 vertices and 4 opening brackets.
      if (static_cast<size_t>(brackets) > kMaxVertices + 1)
        file_.fail(node, "footprint",
                   excerpt(scene_.footprint_text) + ": " + std::to_string(brackets) +
                       " brackets, more than the " + std::to_string(kMaxVertices) +
                       " vertices a footprint may have");
    } else if (node.IsSequence()) {
      checkCount(node, "footprint", node.size(), kMaxVertices, "vertices");
      YAML::Emitter out;
      // Flow style writes the list in brackets; the default block style would give lines with
      // dashes, which the bracket parser does not read.
      out << YAML::Flow << node;
      scene_.footprint_text = out.c_str();
    } else {
      file_.fail(node, "footprint",
                 "expected bracket text such as \"[[0.3, 0.2], [0.3, -0.2], "
                 "[-0.3, -0.2], [-0.3, 0.2]]\"");
    }
    std::string error;
    // The parser yields floats, so 0.3 becomes about 0.300000012 once widened to the double
    // coordinates below. Both spellings of a footprint get the same rounding, as both pass through
    // here.
    const std::vector<std::vector<float>> lists = parseVVF(scene_.footprint_text, error);
    if (!error.empty())
      file_.fail(node, "footprint", excerpt(scene_.footprint_text, offsetIn(error)) + ": " + error);
    const std::string text = excerpt(scene_.footprint_text);
    for (size_t i = 0; i < lists.size(); ++i) {
      if (lists[i].size() != 2)
        file_.fail(node, "footprint",
                   text + ": point " + std::to_string(i) + " has " +
                       std::to_string(lists[i].size()) + " numbers, expected 2 (x, y)");
      if (!std::isfinite(lists[i][0]) || !std::isfinite(lists[i][1]))
        file_.fail(node, "footprint", text + ": point " + std::to_string(i) + " is not finite");
      geometry_msgs::Point point;
      point.x = lists[i][0];
      point.y = lists[i][1];
      scene_.footprint.push_back(point);
    }
    // Also reached by text that parses without error but holds no points at all.
    if (scene_.footprint.size() < 3)
      file_.fail(node, "footprint", text + ": expected at least 3 points");
  }

  void readPoses(const YAML::Node& poses) {
    file_.requireSequence(poses, "poses");
    // Their work is bounded where it is done (composeScene), against the poses given there.
    for (size_t i = 0; i < poses.size(); ++i) {
      const YAML::Node& node = poses[i];
      const std::string field = itemName("poses", i);
      file_.requireMap(node, field);
      file_.rejectUnknownKeys(node, field, {"x", "y", "yaw"});
      ScenePose pose;
      pose.where = where(node, field);
      pose.x = file_.asFiniteDouble(file_.member(node, field, "x", true), fieldName(field, "x"));
      pose.y = file_.asFiniteDouble(file_.member(node, field, "y", true), fieldName(field, "y"));
      const YAML::Node yaw = file_.member(node, field, "yaw", false);
      // yaw is optional and keeps the default of ScenePose when left out; x and y have none to
      // fall back on and are required.
      if (yaw.IsDefined()) pose.yaw = file_.asFiniteDouble(yaw, fieldName(field, "yaw"));
      scene_.poses.push_back(pose);
    }
  }

  // Held by reference: the YamlFile must outlive the Reader, as it does in both functions at the
  // end, where the two share a scope.
  const YamlFile& file_;
  std::string base_dir_;
  std::string base_hint_;
  Scene scene_;
};

// The YAML helpers report through the map reader's error types; here they are the scene's.
template <class Read>
Scene asSceneErrors(Read read) {
  try {
    return read();
  } catch (const detail::YamlFieldError& e) {
    throw SceneError(e.file(), e.line(), e.field(), e.problem());
  } catch (const MapFileError& e) {
    throw SceneError("", 0, "", e.what());
  }
}

}  // namespace

Scene readSceneFile(const std::string& path) {
  return asSceneErrors([&path] {
    // Opened inside the lambda, so a file that is missing, too large or malformed is also reported
    // as a SceneError. Base folder and hint stay empty because resolve() uses the folder of the
    // file.
    const YamlFile file(path, kMaxSceneBytes, "scene");
    return Reader(file, "", "").read({});
  });
}

namespace detail {

Scene readSceneTree(const YAML::Node& root, const SceneTreeSource& source) {
  return asSceneErrors([&] {
    const YamlFile file(root);
    // The base folder stands in for the scene file's folder when relative paths are resolved, and
    // host_keys names the extra top-level fields the host reads for itself.
    return Reader(file, source.base_dir, source.base_hint).read(source.host_keys);
  });
}

}  // namespace detail

}  // namespace kelgrid_2d
