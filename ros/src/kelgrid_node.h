#ifndef KELGRID_NODE_KELGRID_NODE_H
#define KELGRID_NODE_KELGRID_NODE_H

#include <map_msgs/OccupancyGridUpdate.h>
#include <nav_msgs/GetMap.h>
#include <nav_msgs/OccupancyGrid.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <std_srvs/Trigger.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/transform_listener.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "column_cloud.h"
#include "master_core.h"
#include "node_diagnostics.h"
#include "sensor_sources.h"
#include "value_mapping.h"

namespace kelgrid_node {

// The master grid on the ROS graph. Threads: map subscriptions, services and new-subscriber
// callbacks on the global queue's spinner; the cycle on a timer of its own queue and thread;
// publication and diagnostics on a third; scans and clouds on a fourth; tf2's listener on its
// own. Every access to the master and the layers holds the master's mutex.
class KelgridNode {
 public:
  // Throws BadParameter (from the layers and map files).
  explicit KelgridNode(const NodeConfig& config);
  ~KelgridNode();

  // Subscribes, advertises and starts the timers and spinners.
  void start();
  // Stops the timers and joins the threads; callbacks running finish first.
  void stop();

  // The core, for tests and benchmarks that drive it without a graph.
  MasterCore& core() { return core_; }

 private:
  // One way the grid goes out: a latched whole grid and its update windows, in one scale.
  // ~master (the occupancy scale, or the cost bytes when occupancy_scale is false) is always
  // published; ~costs (the cost bytes) only while someone subscribes.
  struct Channel {
    ValueMapping mapping;
    bool always = true;  // published with no subscriber, so the latch holds the grid
    ros::Publisher grid, updates;
    bool full_owed = true;     // the geometry or a map changed, or changes passed unpublished
    bool stale = false;        // windows went out since the latched grid
    ros::WallTime latched_at;  // when the latched grid went out
    bool window_ready = false;
    map_msgs::OccupancyGridUpdate update;  // its buffer reused between publications
  };

  void advertise(Channel& channel, const std::string& name);
  // Takes the map message's frame: "" when it is the node's (an empty frame_id is taken as the
  // node's, with a warning once per topic), else the problem.
  std::string frameProblem(const std::string& topic, const std::string& frame_id);
  void refuse(const std::string& topic, const std::string& what, const std::string& problem,
              size_t index);
  void onMap(size_t index, const nav_msgs::OccupancyGridConstPtr& map);
  void onUpdate(size_t index, const map_msgs::OccupancyGridUpdateConstPtr& update);
  void onCycle(const ros::TimerEvent& event);
  void onPublish(const ros::TimerEvent& event);
  void onDiagnostics(const ros::TimerEvent& event);
  void onSubscriber(Channel& channel);
  bool onGetMaster(nav_msgs::GetMap::Request& request, nav_msgs::GetMap::Response& response);
  bool onClearSensors(std_srvs::Trigger::Request& request, std_srvs::Trigger::Response& response);
  bool lookupPose(Pose& pose, CycleSkip& why);

  MasterCore core_;
  std::vector<Channel> channels_;  // ~master first, then ~costs
  ros::NodeHandle nh_;             // topics of the maps, on the global queue
  ros::NodeHandle private_nh_;     // ~master, ~costs, ~footprint, the services
  ros::CallbackQueue cycle_queue_;
  ros::CallbackQueue publish_queue_;
  std::unique_ptr<ros::AsyncSpinner> map_spinner_, cycle_spinner_, publish_spinner_;
  tf2_ros::Buffer tf_buffer_;
  std::unique_ptr<tf2_ros::TransformListener> tf_listener_;
  std::unique_ptr<SensorFeeds> sensor_feeds_;  // scans and clouds, on a thread of their own
  std::vector<ros::Subscriber> subscribers_;
  ros::Publisher footprint_pub_, diagnostics_pub_;
  ColumnsPublisher columns_pub_;  // ~columns, with column layers only
  ros::ServiceServer get_master_, clear_sensors_;
  ros::Timer cycle_timer_, publish_timer_, diagnostics_timer_;
  CycleStats cycle_stats_;
  RefusedMessages refused_;
  std::set<std::string> frameless_topics_;  // warned once each; on the global queue only
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_KELGRID_NODE_H
