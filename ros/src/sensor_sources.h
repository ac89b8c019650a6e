#ifndef KELGRID_NODE_SENSOR_SOURCES_H
#define KELGRID_NODE_SENSOR_SOURCES_H

#include <geometry_msgs/Point.h>
#include <geometry_msgs/Transform.h>
#include <kelgrid_2d/column_observation_layer.h>
#include <kelgrid_2d/observation_layer.h>
#include <kelgrid_2d/scene.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2_ros/buffer.h>

#include <boost/thread/recursive_mutex.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelgrid_node {

// One topic feeding a sensor layer, as the scene gives it (`sources:`), with its optional
// `expected_rate` against which diagnostics judge the source's age.
using SensorSource = kelgrid_2d::SceneSource;

// What a source's messages met, since the node started.
struct SourceStats {
  SensorSource source;
  std::string resolved_topic;
  std::string layer_name;
  uint64_t received = 0;      // messages that reached the callback
  uint64_t taken = 0;         // fed to the layer
  uint64_t no_transform = 0;  // dropped: no transform within tf_tolerance
  uint64_t refused = 0;       // dropped: a message the layer cannot read
  // Dropped before the callback (the subscriber's queue was full, or the network lost them):
  // the gaps in the publisher's header.seq.
  uint64_t lost = 0;
  std::string last_problem;       // why the last refused message was refused
  double last_receipt = 0.0;      // ros::Time seconds of the last message's arrival; 0 for none
  double busy_seconds = 0.0;      // time spent on taken messages, transform wait excluded
  double busy_max_seconds = 0.0;  // the longest of them
};

// A scan in the global frame: the sensor's position and the beam ends. Beams with an echo (a
// range in [range_min, range_max)) mark; beams without one (range_max or beyond, +inf) clear to
// the clear range, but never beyond range_max, where the sensor saw nothing, and mark nothing.
// NaN, -inf and ranges below range_min are no measurement and are counted as invalid.
struct ScanBeams {
  double origin_x = 0.0, origin_y = 0.0;
  std::vector<double> hits;    // x, y pairs
  std::vector<double> misses;  // x, y pairs
  std::size_t invalid = 0;
};
ScanBeams scanBeams(const sensor_msgs::LaserScan& scan, const geometry_msgs::Transform& to_global,
                    double clear_range);

// The cloud's x, y, z fields (FLOAT32, little-endian) in the global frame; throws
// std::runtime_error naming the fault for a cloud without them or whose data is shorter than
// its layout announces.
std::vector<geometry_msgs::Point> cloudPoints(const sensor_msgs::PointCloud2& cloud,
                                              const geometry_msgs::Transform& to_global);

// Subscribes the sources of the sensor layers and feeds each message, transformed into the
// global frame at its stamp, to its layer under the master's mutex. The callbacks run on a
// queue and thread of their own: waiting up to tf_tolerance for a message's transform delays
// neither the maps nor the cycle. A message without a transform in that time is dropped with a
// throttled warning.
class SensorFeeds {
 public:
  SensorFeeds(tf2_ros::Buffer& tf, boost::recursive_mutex& mutex, std::string global_frame,
              double tf_tolerance);
  ~SensorFeeds();
  SensorFeeds(const SensorFeeds&) = delete;
  SensorFeeds& operator=(const SensorFeeds&) = delete;

  // `layer` is a sensor layer (ObservationLayer) or a column layer (ColumnObservationLayer,
  // PointCloud2 sources only: it takes points with their heights, from the sensor's origin with
  // its height).
  void add(const SensorSource& source, const std::shared_ptr<kelgrid_2d::Layer>& layer,
           const std::string& layer_name);
  void start();
  // Unsubscribes and joins the thread; a callback running finishes first.
  void stop();
  // A copy of every source's counts, in the order they were added.
  std::vector<SourceStats> stats() const;

 private:
  struct Feed {
    SensorSource source;
    std::shared_ptr<kelgrid_2d::ObservationLayer> layer;          // a sensor layer, or
    std::shared_ptr<kelgrid_2d::ColumnObservationLayer> columns;  // a column layer
    std::string layer_name;
    SourceStats stats;  // under stats_mutex_
    bool seen = false;  // stats.received > 0, so last_seq holds a number
    uint32_t last_seq = 0;
  };
  // Counts the arrival; false (counted as a drop) without a transform.
  bool arrive(Feed& feed, const std_msgs::Header& header, geometry_msgs::Transform& out);
  bool transform(const Feed& feed, const std_msgs::Header& header,
                 geometry_msgs::Transform& out) const;
  void refuse(Feed& feed, const std::string& problem);
  void taken(Feed& feed, double seconds);
  void onScan(Feed& feed, const sensor_msgs::LaserScanConstPtr& scan);
  void onCloud(Feed& feed, const sensor_msgs::PointCloud2ConstPtr& cloud);

  tf2_ros::Buffer& tf_;
  boost::recursive_mutex& mutex_;
  const std::string global_frame_;
  const double tf_tolerance_;
  ros::CallbackQueue queue_;
  ros::NodeHandle nh_;
  std::vector<std::unique_ptr<Feed>> feeds_;
  mutable std::mutex stats_mutex_;  // the feeds' stats: read by diagnostics on another thread
  std::vector<ros::Subscriber> subscribers_;
  std::unique_ptr<ros::AsyncSpinner> spinner_;
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_SENSOR_SOURCES_H
