#ifndef KELGRID_NODE_SENSOR_SOURCES_H
#define KELGRID_NODE_SENSOR_SOURCES_H

#include <geometry_msgs/Point.h>
#include <geometry_msgs/Transform.h>
#include <kelgrid_2d/observation_layer.h>
#include <kelgrid_2d/scene.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/LaserScan.h>
#include <sensor_msgs/PointCloud2.h>
#include <tf2_ros/buffer.h>

#include <boost/thread/recursive_mutex.hpp>
#include <memory>
#include <string>
#include <vector>

namespace kelgrid_node {

// One topic feeding a sensor layer, as the scene gives it (`sources:`).
using SensorSource = kelgrid_2d::SceneSource;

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

  void add(const SensorSource& source, std::shared_ptr<kelgrid_2d::ObservationLayer> layer,
           const std::string& layer_name);
  void start();
  // Unsubscribes and joins the thread; a callback running finishes first.
  void stop();

 private:
  struct Feed {
    SensorSource source;
    std::shared_ptr<kelgrid_2d::ObservationLayer> layer;
    std::string layer_name;
  };
  bool transform(const Feed& feed, const std_msgs::Header& header,
                 geometry_msgs::Transform& out) const;
  void onScan(const Feed& feed, const sensor_msgs::LaserScanConstPtr& scan);
  void onCloud(const Feed& feed, const sensor_msgs::PointCloud2ConstPtr& cloud);

  tf2_ros::Buffer& tf_;
  boost::recursive_mutex& mutex_;
  const std::string global_frame_;
  const double tf_tolerance_;
  ros::CallbackQueue queue_;
  ros::NodeHandle nh_;
  std::vector<std::unique_ptr<Feed>> feeds_;
  std::vector<ros::Subscriber> subscribers_;
  std::unique_ptr<ros::AsyncSpinner> spinner_;
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_SENSOR_SOURCES_H
