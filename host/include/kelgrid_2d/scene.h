#ifndef KELGRID_2D_SCENE_H
#define KELGRID_2D_SCENE_H

#include <geometry_msgs/Point.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kelgrid_2d/cost_values.h"
#include "kelgrid_2d/merge_rule.h"

namespace kelgrid_2d {

// A scene: the layers of a master grid (their plug-in, map or topic, threshold, merge rule and
// settings), the zones stamped over them, the robot's footprint and the poses to report. Every
// host reads it with the one reader (readSceneFile; kelgrid_node turns its parameter tree into
// the same YAML tree first), so all accept and refuse the same scenes with the same messages.
// The format is docs/scene-format.md; the limits are in scene_limits.h.

// Where an item came from, for messages: its field ("layers[2].observations[0]") and, read from
// a file, its line (0: none).
struct SceneWhere {
  std::string field;
  int line = 0;
};

// A number handed to the layer by name (Layer::setParameter): any field of a layer entry that
// is not one of the scene's own. true and false are 1 and 0; infinities are kept.
struct SceneSetting {
  SceneWhere where;
  std::string key;
  double value = 0.0;
};

// One observation of a layer that takes them: beams from the origin to each point, world metres.
struct SceneObservation {
  SceneWhere where;
  geometry_msgs::Point origin;  // [x, y] or [x, y, z]
  bool has_z = false;           // points written [x, y, z]
  std::vector<geometry_msgs::Point> points;
};

// A topic feeding a layer that takes observations, for a host that subscribes (kelgrid_node).
struct SceneSource {
  enum class Type { kLaserScan, kPointCloud2 };
  SceneWhere where;
  std::string topic;
  Type type = Type::kLaserScan;
  double expected_rate = 0.0;  // messages per second the host may expect (Hz); 0: not given
};

struct SceneLayer {
  SceneWhere where;            // "layers[2]"
  std::string name;            // default: the plug-in
  std::string plugin;          // static, a plug-in name, or a path (made absolute against the base)
  std::string plugin_written;  // as the scene wrote it, for messages
  std::string map;             // a map file, absolute; "" for none
  std::string topic;           // a map topic, for a host that subscribes; "" for none
  unsigned char threshold = 100;
  MergeRule merge = MergeRule::kMax;
  std::vector<SceneSetting> settings;
  std::vector<SceneObservation> observations;
  std::vector<SceneSource> sources;

  // A layer that reads a map, from a file or a topic.
  bool readsMap() const { return !map.empty() || !topic.empty(); }
};

struct SceneZone {
  SceneWhere where;
  std::string name;  // default: the field, "zones[1]"
  unsigned char cost = 0;
  std::vector<geometry_msgs::Point> polygon;  // world metres
};

struct ScenePose {
  SceneWhere where;
  double x = 0.0, y = 0.0, yaw = 0.0;  // metres, radians
};

struct Scene {
  std::string source;  // the file read, "" for a tree without one
  std::vector<SceneLayer> layers;
  std::vector<SceneZone> zones;
  std::string footprint_text;                   // as written
  std::vector<geometry_msgs::Point> footprint;  // robot frame, metres; empty: none
  unsigned char footprint_cost = INSCRIBED_INFLATED_OBSTACLE;
  std::vector<ScenePose> poses;
  std::string output;  // as written, "" when none
};

// A scene the user can fix: the file and line where there is a file, the field's path and the
// problem. what() is "<file>:<line>: <field>: <problem>", each part left out when empty; a host
// without a file puts its own prefix before field() (kelgrid_node: "/kelgrid/layers[1].threshold").
class SceneError : public std::runtime_error {
 public:
  SceneError(std::string file, int line, std::string field, std::string problem);
  // Names an item: its field and line, in the scene `scene` came from.
  SceneError(const Scene& scene, const SceneWhere& where, std::string problem);

  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& field() const { return field_; }
  const std::string& problem() const { return problem_; }
  // "<field>: <problem>", the part every host words the same.
  std::string fieldAndProblem() const;

 private:
  std::string file_;
  int line_;
  std::string field_;
  std::string problem_;
};

// Reads and checks a scene file: paths in it are relative to its folder. Throws SceneError.
Scene readSceneFile(const std::string& path);

// A number for a message: six significant digits ("%.6g"), so a value of 300 digits stays short.
std::string shortNumber(double value);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SCENE_H
