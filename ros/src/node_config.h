#ifndef KELGRID_NODE_NODE_CONFIG_H
#define KELGRID_NODE_NODE_CONFIG_H

#include <geometry_msgs/Point.h>
#include <kelgrid_2d/cost_values.h>
#include <xmlrpcpp/XmlRpcValue.h>

#include <map>
#include <string>
#include <vector>

namespace kelgrid_node {

enum class MergeMode { kMax, kOverwrite, kZone, kOff };

// One entry of ~layers, as given; checked against the layer once it exists (layer_setup.h).
struct LayerEntry {
  std::string field;   // "/kelgrid/layers[2]", for messages
  std::string name;    // default: the plug-in name
  std::string plugin;  // static, ostrel, pemmet, umbrey, another plug-in name, or a path
  bool has_threshold = false;
  unsigned char threshold = 100;
  bool has_merge = false;
  MergeMode merge = MergeMode::kMax;
  std::string map_path;  // a map file, resolved against ~scene_dir; "" when none
  std::string topic;     // a latched OccupancyGrid topic; "" when none
  // Every other field, left for the layer's plug-in to take (layer_setup.h says which).
  std::map<std::string, XmlRpc::XmlRpcValue> extra;
};

struct ZoneEntry {
  std::string field;
  std::string name;
  unsigned char cost = 0;
  std::vector<geometry_msgs::Point> polygon;  // world metres, in ~frame
};

enum class GeometryMode {
  kFirstMap,      // the master takes the first map's geometry
  kGiven,         // ~width, ~height, ~resolution, ~origin
  kMovingWindow,  // ~width x ~height around the robot, following it
};

struct NodeConfig {
  std::string ns;  // the node's parameter namespace, "/kelgrid"
  std::vector<LayerEntry> layers;
  std::vector<ZoneEntry> zones;
  std::vector<geometry_msgs::Point> footprint;  // robot frame, metres; empty: none
  unsigned char footprint_cost = kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE;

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

// Reads and checks the node's private parameters, `params` being the whole namespace `ns` as
// the parameter server returns it (a struct, or invalid when nothing is set). Throws
// BadParameter naming the first parameter at fault. Map files are not read here.
NodeConfig readConfig(const XmlRpc::XmlRpcValue& params, const std::string& ns);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_NODE_CONFIG_H
