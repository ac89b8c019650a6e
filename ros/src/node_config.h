#ifndef KELGRID_NODE_NODE_CONFIG_H
#define KELGRID_NODE_NODE_CONFIG_H

#include <kelgrid_2d/scene.h>
#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

namespace kelgrid_node {

enum class GeometryMode {
  kFirstMap,      // the master takes the first map's geometry
  kGiven,         // ~width, ~height, ~resolution, ~origin
  kMovingWindow,  // ~width x ~height around the robot, following it
};

// The node's own limits beyond the scene's (kelgrid_2d/scene_limits.h).
// Cycles and publications per second: a period from 1 ms to one day.
constexpr double kMinRate = 1.0 / 86400.0;
constexpr double kMaxRate = 1000.0;
// Seconds a transform may be old: up to one day.
constexpr double kMaxTfTolerance = 86400.0;
// Cells of a side of a given or moving master, and of the whole master: what a grid can index.
constexpr double kMaxSideCells = 1e6;
constexpr double kMaxMasterCells = 4294967295.0;

struct NodeConfig {
  std::string ns;           // the node's parameter namespace, "/kelgrid"
  kelgrid_2d::Scene scene;  // layers, zones, footprint: the scene reader's, as every host's

  std::string frame = "map";
  std::string robot_frame = "base_link";
  double tf_tolerance = 0.5;  // seconds
  double update_rate = 5.0;   // Hz
  double publish_rate = 2.0;  // Hz
  // True: ~master in the occupancy scale, the cost bytes on ~costs; false: the cost bytes on
  // ~master alone (the form before 0.3.0).
  bool occupancy_scale = true;
  double master_refresh_period = 10.0;  // seconds a latched grid may lag while updates flow
  std::vector<std::string> plugin_dirs;
  std::string scene_dir;  // "" when not given

  GeometryMode geometry = GeometryMode::kFirstMap;
  unsigned int size_x = 0;  // cells, for kGiven and kMovingWindow
  unsigned int size_y = 0;
  double resolution = 0.0;
  double origin_x = 0.0;  // kGiven only
  double origin_y = 0.0;

  // Scene fields that only kelgrid-compose uses (poses, output), present but ignored.
  std::vector<std::string> ignored;
};

// The node's own parameters, read beside the scene's.
const std::vector<std::string>& nodeKeys();

// Reads and checks the node's private parameters: `params` is the namespace `ns` as a YAML tree
// (param_tree.h makes it from the parameter server's values; a null node when nothing is set).
// The scene's keys go to the scene reader (kelgrid_2d/scene.h), relative paths resolved against
// scene_dir. Throws BadParameter naming the first parameter at fault. Map files are not read
// here.
NodeConfig readConfig(const YAML::Node& params, const std::string& ns);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_NODE_CONFIG_H
