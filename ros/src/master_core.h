#ifndef KELGRID_NODE_MASTER_CORE_H
#define KELGRID_NODE_MASTER_CORE_H

#include <geometry_msgs/Point.h>
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/plugin_loader.h>
#include <map_msgs/OccupancyGridUpdate.h>
#include <nav_msgs/OccupancyGrid.h>

#include <boost/thread/recursive_mutex.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cell_window.h"
#include "layer_setup.h"
#include "node_config.h"

namespace kelgrid_node {

struct Pose {
  double x = 0.0, y = 0.0, yaw = 0.0;  // metres, radians, in the master's frame
};

// What clearSensors put back: the cells that held something else than their start value.
struct ClearedCells {
  size_t cells = 0;
  std::vector<std::string> layers;  // the sensor layers, cleared or not
};

// The master grid and its layers, without ROS (it builds and is tested without roscpp): what the
// node does with parameters, maps and poses. The node's threads share one MasterCore; every
// call below except the constructor and mutex() needs the master's mutex held
// (boost::unique_lock on mutex()).
class MasterCore {
 public:
  // Creates the layers, fixes the geometry when the parameters or a map file give it, sets the
  // zones and footprint, hands the map files to their layers and, once the master has its
  // geometry, the scene's observations to theirs. Throws BadParameter; std::runtime_error
  // naming the master's size when memory runs out for it.
  explicit MasterCore(const NodeConfig& config);
  MasterCore(const MasterCore&) = delete;
  MasterCore& operator=(const MasterCore&) = delete;

  boost::recursive_mutex& mutex() { return *stack_.master().getMutex(); }
  const NodeConfig& config() const { return config_; }
  const std::vector<NodeLayer>& layers() const { return layers_; }
  const kelgrid_2d::Kelgrid2D& master() const { return stack_.master(); }
  kelgrid_2d::LayerStack& stack() { return stack_; }

  // False until the master has cells (first-map mode before the first map).
  bool hasGeometry() const { return has_geometry_; }
  // True once a cycle has composed the master and no map has arrived since: what is published
  // is then a composition, never a half-made grid.
  bool upToDate() const { return composed_once_ && !recompose_; }
  // Whether a cycle needs the robot's pose: to place the footprint or move the window.
  bool needsPose() const;
  // The layer whose first map gives the master its geometry (first-map mode), else -1.
  int definingLayer() const { return defining_layer_; }

  // One cycle at the pose: a moving window follows the robot, then the master is what a fresh
  // composition of the layers, zones and footprint at this pose gives. Does nothing before the
  // master has its geometry.
  void cycle(const Pose& pose);

  // A map or map update from the topic of layer `index`. Returns "" when taken; otherwise what
  // is wrong, and nothing has changed. A map that arrives before the master has its geometry
  // (from another layer's first map) is kept and taken then; problems found then come back
  // from the call that gave the geometry, one line per topic.
  std::string incomingMap(size_t index, const nav_msgs::OccupancyGrid& map,
                          std::vector<std::string>* deferred_problems);
  std::string incomingUpdate(size_t index, const map_msgs::OccupancyGridUpdate& update);

  // What to publish. takeFullGrid: true once after the geometry changed or a map arrived;
  // takeChangedWindow: the cells changed since the last take, empty when none. Taking a full
  // grid also drops the changed window.
  bool takeFullGrid();
  CellWindow takeChangedWindow();

  // The master's origin as published: for a moving window the first origin plus the whole cells
  // it moved, one product and one sum, so published origins never drift.
  double originX() const;
  double originY() const;
  // Whether layer `index` holds a map, or one waits for the geometry; false for a layer that
  // takes no map.
  bool mapArrived(size_t index) const;
  // Puts every sensor layer back to its start state; the next cycle composes the master
  // without their marks.
  ClearedCells clearSensors();

  // The footprint at the last cycle's pose, in world metres; empty without a footprint.
  std::vector<geometry_msgs::Point> placedFootprint() const { return stack_.getPlacedFootprint(); }
  // True when the last cycle's footprint reached outside the master and was not stamped.
  bool footprintRefused() const { return stack_.isFootprintRefused(); }

 private:
  void defineGeometry(unsigned int size_x, unsigned int size_y, double resolution, double origin_x,
                      double origin_y);
  // The scene's observations, once: throws SceneError.
  void takeObservations();
  // "" when a map of this geometry can merge into the master, else the problem.
  std::string fitProblem(double resolution, double origin_x, double origin_y, unsigned int width,
                         unsigned int height) const;
  std::string takeMap(size_t index, const nav_msgs::OccupancyGrid& map);
  // The parameter of a layer's map file, for messages.
  std::string mapField(const NodeLayer& layer) const;
  // Hands the layer its map file; "" when taken, else the problem.
  std::string takeFileMap(NodeLayer& layer);
  // The maps that waited for the geometry: map files and early topic maps.
  void takeWaitingMaps(std::vector<std::string>* problems);

  NodeConfig config_;
  kelgrid_2d::PluginLoader loader_;
  kelgrid_2d::LayerStack stack_;
  std::vector<NodeLayer> layers_;
  int defining_layer_ = -1;
  bool has_geometry_ = false;
  std::vector<std::optional<nav_msgs::OccupancyGrid>> waiting_maps_;  // before the geometry

  bool recompose_ = true;  // a map or the geometry changed since the last cycle
  bool full_due_ = false;
  double first_origin_x_ = 0.0, first_origin_y_ = 0.0;
  long long moved_x_ = 0, moved_y_ = 0;  // whole cells a moving window moved since then
  CellWindow changed_;                   // joined from the cycles since the last take
  bool composed_once_ = false;
  bool observations_taken_ = false;
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_MASTER_CORE_H
