#ifndef KELGRID_NODE_KELGRID_NODE_H
#define KELGRID_NODE_KELGRID_NODE_H

#include <map_msgs/OccupancyGridUpdate.h>
#include <nav_msgs/OccupancyGrid.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <tf2_ros/buffer.h>
#include <tf2_ros/transform_listener.h>

#include <memory>
#include <vector>

#include "master_core.h"
#include "sensor_sources.h"
#include "value_mapping.h"

namespace kelgrid_node {

// The master grid on the ROS graph. Threads: map subscriptions and new-subscriber callbacks on
// the global queue's spinner; the cycle on a timer of its own queue and thread; publication on
// a third; tf2's listener on its own. Every access to the master and the layers holds the
// master's mutex.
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
  void onMap(size_t index, const nav_msgs::OccupancyGridConstPtr& map);
  void onUpdate(size_t index, const map_msgs::OccupancyGridUpdateConstPtr& update);
  void onCycle(const ros::TimerEvent& event);
  void onPublish(const ros::TimerEvent& event);
  void onMasterSubscriber(const ros::SingleSubscriberPublisher& subscriber);
  bool lookupPose(Pose& pose);

  MasterCore core_;
  ValueMapping mapping_;
  ros::NodeHandle nh_;          // topics of the maps, on the global queue
  ros::NodeHandle private_nh_;  // ~master, ~master_updates, ~footprint
  ros::CallbackQueue cycle_queue_;
  ros::CallbackQueue publish_queue_;
  std::unique_ptr<ros::AsyncSpinner> map_spinner_, cycle_spinner_, publish_spinner_;
  tf2_ros::Buffer tf_buffer_;
  std::unique_ptr<tf2_ros::TransformListener> tf_listener_;
  std::unique_ptr<SensorFeeds> sensor_feeds_;  // scans and clouds, on a thread of their own
  std::vector<ros::Subscriber> subscribers_;
  ros::Publisher master_pub_, updates_pub_, footprint_pub_;
  ros::Timer cycle_timer_, publish_timer_;
  map_msgs::OccupancyGridUpdate update_message_;  // its buffer reused between publications
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_KELGRID_NODE_H
