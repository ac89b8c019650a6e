#ifndef KELGRID_COMPOSE_SCENE_FILE_H
#define KELGRID_COMPOSE_SCENE_FILE_H

#include <geometry_msgs/Point.h>
#include <kelgrid_2d/cost_values.h>

#include <limits>
#include <string>
#include <vector>

namespace kelgrid_compose {

enum class MergeMode { kMax, kOverwrite, kZone, kOff };

// One observation of a sensor layer: beams from the origin to each point, world metres.
struct ObservationSpec {
  std::string where;
  double origin_x = 0.0;
  double origin_y = 0.0;
  bool has_z = false;  // points written [x, y, z]: the layer's obstacle heights select them
  std::vector<geometry_msgs::Point> points;
};

// Every item keeps `where` ("scene.yaml:12: layers[2]") so later checks can name it.
struct LayerSpec {
  std::string where;
  std::string name;
  std::string plugin;    // ostrel, pemmet, umbrey, static, clearance, or a path to a plug-in
                         // library, resolved against the scene file's folder
  std::string map_path;  // resolved against the scene file's folder; "" for a layer without one
  unsigned char threshold = 100;
  MergeMode merge = MergeMode::kMax;
  // A layer without a map. A sensor layer's own fields (NaN or -1: unset, the layer's default kept)
  // and its observations; `observes` when the entry gives any of them.
  bool observes = false;
  double mark_range = std::numeric_limits<double>::quiet_NaN();
  double clear_range = std::numeric_limits<double>::quiet_NaN();
  double min_obstacle_height = std::numeric_limits<double>::quiet_NaN();
  double max_obstacle_height = std::numeric_limits<double>::quiet_NaN();
  int start_unknown = -1;  // -1 unset, else 0 or 1
  std::vector<ObservationSpec> observations;
  // Any other field, each a number, handed to the layer's setParameter by name (clearance).
  struct Parameter {
    std::string where;  // "scene.yaml:30: layers[4].reach"
    std::string key;
    double value = 0.0;
  };
  std::vector<Parameter> parameters;
};

struct ZoneSpec {
  std::string where;
  std::string name;
  unsigned char cost = 0;
  std::vector<geometry_msgs::Point> polygon;  // world coordinates, metres
};

struct PoseSpec {
  std::string where;
  double x = 0.0;
  double y = 0.0;
  double yaw = 0.0;  // radians, counter-clockwise from world x
};

struct Scene {
  std::string path;
  std::vector<LayerSpec> layers;
  std::vector<ZoneSpec> zones;
  std::string footprint_text;                   // as written, for the summary
  std::vector<geometry_msgs::Point> footprint;  // robot frame, metres
  unsigned char footprint_cost = kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE;
  std::vector<PoseSpec> poses;
  std::string output;  // "" when the scene names none
};

// Reads and checks a scene file; the format is in kelgrid-compose --help and the README. Throws
// BadInput naming the file, line and field.
Scene readScene(const std::string& path);

// The text form of a merge mode, as the scene writes it.
const char* mergeName(MergeMode merge);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_SCENE_FILE_H
