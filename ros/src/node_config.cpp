// The node's private parameters: its own settings here, the scene through the one scene reader.
#include "node_config.h"

#include <kelgrid_2d/scene.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "bad_parameter.h"
#include "scene_tree.h"
#include "yaml_fields.h"

namespace kelgrid_node {

namespace {

using kelgrid_2d::shortNumber;
using kelgrid_2d::detail::YamlFile;

// kelgrid-compose's own scene fields: a scene file loaded as it is carries them.
const char* const kComposeOnlyKeys[] = {"poses", "output"};

// Reads single parameters from the node's tree and checks them. Each fault names its key and
// leaves as a YamlFieldError, which readConfig turns into a BadParameter.
class NodeFields {
 public:
  explicit NodeFields(const YAML::Node& params) : file_(params) {}

  // An absent key is no fault here: the node returned is then undefined, and callers test
  // IsDefined() before they convert it.
  const YAML::Node member(const std::string& key) const {
    return file_.member(file_.root(), "", key, false);
  }
  // The empty node has no position in a file, so the key alone tells the user where the fault is.
  // Never returns, so callers go on as if the value had passed.
  [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
    file_.fail(YAML::Node(), key, problem);
  }
  const YamlFile& file() const { return file_; }

  double number(const YAML::Node& node, const std::string& key) const {
    return file_.asFiniteDouble(node, key);
  }
  // A number from `min` to `max`, both included.
  double within(const YAML::Node& node, const std::string& key, double min, double max,
                const std::string& what) const {
    const double value = number(node, key);
    // Negated, so that a NaN, for which every comparison is false, would be refused too.
    if (!(value >= min && value <= max))
      fail(key, "expected " + what + " from " + shortNumber(min) + " to " + shortNumber(max) +
                    ", got " + shortNumber(value));
    return value;
  }
  double positive(const YAML::Node& node, const std::string& key) const {
    const double value = number(node, key);
    if (!(value > 0)) fail(key, "expected a number above 0, got " + shortNumber(value));
    return value;
  }
  // Checks only that the path is written as absolute, not that the folder exists; plugin_dirs adds
  // that test itself.
  std::string folder(const YAML::Node& node, const std::string& key) const {
    const std::string text = file_.asString(node, key);
    if (!std::filesystem::path(text).is_absolute())
      fail(key, "expected an absolute folder, got '" + text + "'");
    return text;
  }

 private:
  YamlFile file_;
};

// The side in whole cells, rounded to the nearest: 0.3 m at 0.1 m divides to just below 3 in
// doubles and still gives 3, where truncation would give 2. A side under half a cell rounds to 0
// and is refused.
unsigned int cellsOf(const NodeFields& fields, double metres, double resolution,
                     const std::string& key) {
  const double cells = std::round(metres / resolution);
  // Must come before the cast: converting a double that unsigned int cannot hold is undefined
  // behaviour.
  if (!(cells >= 1 && cells <= kMaxSideCells))
    fields.fail(key, "gives " + shortNumber(cells) + " cells at this resolution, expected 1 to " +
                         shortNumber(kMaxSideCells));
  return static_cast<unsigned int>(cells);
}

// Fills config key by key; a key that is absent leaves the default from NodeConfig. The geometry
// comes last because its part returns early, so a setting read after it would be skipped for some
// configurations.
void readNodeKeys(const NodeFields& fields, NodeConfig& config) {
  const YamlFile& file = fields.file();
  if (const YAML::Node v = fields.member("frame"); v.IsDefined())
    config.frame = file.asString(v, "frame");
  if (const YAML::Node v = fields.member("robot_frame"); v.IsDefined())
    config.robot_frame = file.asString(v, "robot_frame");
  if (config.frame.empty()) fields.fail("frame", "expected a frame name, got ''");
  if (config.robot_frame.empty()) fields.fail("robot_frame", "expected a frame name, got ''");
  // Each becomes a ros::Duration, which holds whole seconds in 32 bits: a period beyond them
  // would abort the node at its first cycle or message rather than be refused here.
  if (const YAML::Node v = fields.member("tf_tolerance"); v.IsDefined())
    config.tf_tolerance = fields.within(v, "tf_tolerance", 0.0, kMaxTfTolerance, "seconds");
  if (const YAML::Node v = fields.member("update_rate"); v.IsDefined())
    config.update_rate = fields.within(v, "update_rate", kMinRate, kMaxRate, "cycles per second");
  if (const YAML::Node v = fields.member("publish_rate"); v.IsDefined())
    config.publish_rate =
        fields.within(v, "publish_rate", kMinRate, kMaxRate, "publications per second");
  if (const YAML::Node v = fields.member("occupancy_scale"); v.IsDefined())
    config.occupancy_scale = file.asBool(v, "occupancy_scale");
  // A period, unlike the two rates above, so its lower bound is the inverse of the highest rate: 1
  // / 1000 = 0.001 s, up to one day.
  if (const YAML::Node v = fields.member("master_refresh_period"); v.IsDefined())
    config.master_refresh_period =
        fields.within(v, "master_refresh_period", 1.0 / kMaxRate, kMaxTfTolerance, "seconds");
  if (const YAML::Node v = fields.member("plugin_dirs"); v.IsDefined()) {
    file.requireSequence(v, "plugin_dirs");
    for (size_t i = 0; i < v.size(); ++i) {
      const std::string key = kelgrid_2d::detail::itemName("plugin_dirs", i);
      const std::string folder = fields.folder(v[i], key);
      // The loader refuses it too, but here the message names the parameter.
      std::error_code ec;
      // With an error_code the test returns false instead of throwing, so a folder whose status
      // cannot be read is refused here as well.
      if (!std::filesystem::is_directory(folder, ec))
        fields.fail(key,
                    "trusted plug-in folder '" + folder + "' does not exist or is not a folder");
      config.plugin_dirs.push_back(folder);
    }
  }
  if (const YAML::Node v = fields.member("scene_dir"); v.IsDefined())
    config.scene_dir = fields.folder(v, "scene_dir");

  // Master geometry.
  bool moving = false;
  if (const YAML::Node v = fields.member("moving_window"); v.IsDefined())
    moving = file.asBool(v, "moving_window");
  const YAML::Node width = fields.member("width");
  const YAML::Node height = fields.member("height");
  const YAML::Node resolution = fields.member("resolution");
  const YAML::Node origin = fields.member("origin");
  // With none of these keys the geometry stays kFirstMap, also when moving_window is given as
  // false. Any one of them, even origin alone, selects a given geometry, and width, height and
  // resolution are then all required.
  if (!moving && !width.IsDefined() && !height.IsDefined() && !resolution.IsDefined() &&
      !origin.IsDefined())
    return;
  config.geometry = moving ? GeometryMode::kMovingWindow : GeometryMode::kGiven;
  // The first absent key in this order, or an empty text when all three are there. The origin is
  // not among them because it has a default.
  const char* missing = !width.IsDefined()        ? "width"
                        : !height.IsDefined()     ? "height"
                        : !resolution.IsDefined() ? "resolution"
                                                  : "";
  if (*missing)
    fields.fail(missing, std::string("missing: ") +
                             (moving ? "a moving window" : "a given master geometry") +
                             " needs width, height and resolution");
  // Read before the sides, which are divided by it; being above 0 is what keeps that division
  // finite in cellsOf.
  config.resolution = fields.positive(resolution, "resolution");
  config.size_x = cellsOf(fields, fields.positive(width, "width"), config.resolution, "width");
  config.size_y = cellsOf(fields, fields.positive(height, "height"), config.resolution, "height");
  // Each side is checked above; their product is the master's array, and each layer's.
  const double cells = static_cast<double>(config.size_x) * config.size_y;
  // The product is taken in doubles because 32 bits would wrap: 65536 x 65536 is 4294967296, one
  // above the limit, and would become 0. Both sides pass their own limit of a million, so only
  // this test catches it.
  if (cells > kMaxMasterCells)
    fields.fail("width", std::to_string(config.size_x) + " x " + std::to_string(config.size_y) +
                             " cells (width x height at this resolution), more than the limit of " +
                             shortNumber(kMaxMasterCells) + " a grid can index");
  // A given master without an origin keeps 0, 0 from NodeConfig.
  if (!origin.IsDefined()) return;
  // Any origin is refused for a moving window, [0, 0] included, rather than silently ignored.
  if (moving) fields.fail("origin", "a moving window is centred on the robot; drop origin");
  if (!origin.IsSequence() || origin.size() < 2 || origin.size() > 3)
    fields.fail("origin", "expected [x, y] in metres");
  config.origin_x = fields.number(origin[0], "origin[0]");
  config.origin_y = fields.number(origin[1], "origin[1]");
  // [x, y, yaw] as map files write it; the grid cannot turn.
  if (origin.size() == 3) {
    const double yaw = fields.number(origin[2], "origin[2]");
    // An exact comparison, with no tolerance: a yaw of 0.001 is refused like a quarter turn.
    if (yaw != 0.0) fields.fail("origin[2]", "the master's yaw must be 0, got " + shortNumber(yaw));
  }
}

}  // namespace

// Has to list the same keys as readNodeKeys reads: readConfig passes it to the scene reader as the
// host's keys, since both read the same tree. Built once, at the first call, so the reference
// stays valid.
const std::vector<std::string>& nodeKeys() {
  static const std::vector<std::string> keys = {
      "frame",           "robot_frame", "tf_tolerance", "update_rate",          "publish_rate",
      "occupancy_scale", "plugin_dirs", "scene_dir",    "moving_window",        "width",
      "height",          "resolution",  "origin",       "master_refresh_period"};
  return keys;
}

// Two readers go over the same tree, first the node's, then the scene's. The first fault ends the
// call by an exception, so a caller never gets a half-filled config.
NodeConfig readConfig(const YAML::Node& params, const std::string& ns) {
  NodeConfig config;
  config.ns = ns;
  // Also catches the null node of a namespace with nothing set, before any key is looked up in it.
  if (!params.IsMap())
    throw BadParameter(ns + "/layers: missing: no parameters under " + ns +
                       " (load a scene with `rosparam load scene.yaml " + ns + "`)");
  try {
    // The node's own settings first: paths in the scene need scene_dir.
    readNodeKeys(NodeFields(params), config);
  } catch (const kelgrid_2d::detail::YamlFieldError& e) {
    // Repacked as a SceneError so that faults of the node's keys and of the scene's reach the
    // caller in one form, with the namespace added.
    throw BadParameter(kelgrid_2d::SceneError(e.file(), e.line(), e.field(), e.problem()), ns);
  }
  kelgrid_2d::detail::SceneTreeSource source;
  source.base_dir = config.scene_dir;
  source.base_hint = ns + "/scene_dir, the folder it is relative to (a scene file's folder)";
  source.host_keys = nodeKeys();
  try {
    config.scene = kelgrid_2d::detail::readSceneTree(params, source);
  } catch (const kelgrid_2d::SceneError& e) {
    throw BadParameter(e, ns);
  }
  // Reached only once the scene has been accepted. Presence is all that counts: the values are not
  // looked at, and the full parameter names are kept for the caller to report.
  for (const char* key : kComposeOnlyKeys)
    if (params[key].IsDefined()) config.ignored.push_back(ns + "/" + key);
  return config;
}

}  // namespace kelgrid_node
