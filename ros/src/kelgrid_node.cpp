// The node's ROS side: topics, tf2, timers and threads around the MasterCore.
#include "kelgrid_node.h"

#include <geometry_msgs/PolygonStamped.h>

#include <boost/thread/locks.hpp>
#include <cmath>

#include "grid_messages.h"
#include "grid_view_message.h"

namespace kelgrid_node {

namespace {

using Lock = boost::unique_lock<boost::recursive_mutex>;

// Maps are latched and large: the newest is all that matters. Updates are small and each one
// changes cells, so a burst of them is queued rather than dropped.
constexpr uint32_t kMapQueue = 1;
constexpr uint32_t kUpdateQueue = 100;
constexpr double kWarnPeriod = 5.0;  // seconds between repeats of a throttled warning

double yawOf(const geometry_msgs::Quaternion& q) {
  return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

}  // namespace

KelgridNode::KelgridNode(const NodeConfig& config)
    : core_(config),
      mapping_(config.occupancy_scale ? occupancyScale() : costBytes()),
      private_nh_("~") {}

KelgridNode::~KelgridNode() { stop(); }

void KelgridNode::start() {
  const NodeConfig& config = core_.config();
  tf_listener_ = std::make_unique<tf2_ros::TransformListener>(tf_buffer_);

  master_pub_ = private_nh_.advertise<nav_msgs::OccupancyGrid>(
      "master", 1,
      [this](const ros::SingleSubscriberPublisher& subscriber) { onMasterSubscriber(subscriber); },
      ros::SubscriberStatusCallback(), ros::VoidConstPtr(), true);
  updates_pub_ = private_nh_.advertise<map_msgs::OccupancyGridUpdate>("master_updates", 10);
  footprint_pub_ = private_nh_.advertise<geometry_msgs::PolygonStamped>("footprint", 1);

  for (size_t i = 0; i < core_.layers().size(); ++i) {
    const std::string& topic = core_.layers()[i].entry->topic;
    if (topic.empty()) continue;
    subscribers_.push_back(nh_.subscribe<nav_msgs::OccupancyGrid>(
        topic, kMapQueue,
        boost::function<void(const nav_msgs::OccupancyGridConstPtr&)>(
            [this, i](const nav_msgs::OccupancyGridConstPtr& map) { onMap(i, map); })));
    subscribers_.push_back(nh_.subscribe<map_msgs::OccupancyGridUpdate>(
        topic + "_updates", kUpdateQueue,
        boost::function<void(const map_msgs::OccupancyGridUpdateConstPtr&)>(
            [this, i](const map_msgs::OccupancyGridUpdateConstPtr& update) {
              onUpdate(i, update);
            })));
  }

  sensor_feeds_ =
      std::make_unique<SensorFeeds>(tf_buffer_, core_.mutex(), config.frame, config.tf_tolerance);
  for (const NodeLayer& layer : core_.layers()) {
    for (const SensorSource& source : layer.entry->sources)
      sensor_feeds_->add(source,
                         std::dynamic_pointer_cast<kelgrid_2d::ObservationLayer>(layer.made.layer),
                         layer.entry->name);
  }

  ros::NodeHandle cycle_nh;
  cycle_nh.setCallbackQueue(&cycle_queue_);
  cycle_timer_ =
      cycle_nh.createTimer(ros::Duration(1.0 / config.update_rate), &KelgridNode::onCycle, this);
  ros::NodeHandle publish_nh;
  publish_nh.setCallbackQueue(&publish_queue_);
  publish_timer_ = publish_nh.createTimer(ros::Duration(1.0 / config.publish_rate),
                                          &KelgridNode::onPublish, this);

  map_spinner_ = std::make_unique<ros::AsyncSpinner>(1);
  cycle_spinner_ = std::make_unique<ros::AsyncSpinner>(1, &cycle_queue_);
  publish_spinner_ = std::make_unique<ros::AsyncSpinner>(1, &publish_queue_);
  map_spinner_->start();
  cycle_spinner_->start();
  publish_spinner_->start();
  sensor_feeds_->start();
}

void KelgridNode::stop() {
  cycle_timer_.stop();
  publish_timer_.stop();
  for (auto* spinner : {&map_spinner_, &cycle_spinner_, &publish_spinner_})
    if (*spinner) (*spinner)->stop();
  if (sensor_feeds_) sensor_feeds_->stop();
  subscribers_.clear();
  tf_listener_.reset();
}

void KelgridNode::onMap(size_t index, const nav_msgs::OccupancyGridConstPtr& map) {
  const std::string topic = nh_.resolveName(core_.layers()[index].entry->topic);
  std::vector<std::string> late;
  std::string problem;
  {
    Lock lock(core_.mutex());
    try {
      problem = core_.incomingMap(index, *map, &late);
    } catch (const std::exception& e) {  // an allocation failure for a huge map
      problem = e.what();
    }
  }
  if (!problem.empty())
    ROS_ERROR("%s: map ignored: %s; layer '%s' keeps its previous map", topic.c_str(),
              problem.c_str(), core_.layers()[index].entry->name.c_str());
  for (const std::string& line : late) ROS_ERROR("%s", line.c_str());
}

void KelgridNode::onUpdate(size_t index, const map_msgs::OccupancyGridUpdateConstPtr& update) {
  const std::string topic = nh_.resolveName(core_.layers()[index].entry->topic + "_updates");
  std::string problem;
  {
    Lock lock(core_.mutex());
    try {
      problem = core_.incomingUpdate(index, *update);
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  if (!problem.empty())
    ROS_ERROR("%s: update ignored: %s; layer '%s' keeps its previous map", topic.c_str(),
              problem.c_str(), core_.layers()[index].entry->name.c_str());
}

bool KelgridNode::lookupPose(Pose& pose) {
  const NodeConfig& config = core_.config();
  geometry_msgs::TransformStamped transform;
  try {
    transform = tf_buffer_.lookupTransform(config.frame, config.robot_frame, ros::Time(0));
  } catch (const tf2::TransformException& e) {
    ROS_WARN_THROTTLE(kWarnPeriod, "no transform %s -> %s, cycle skipped: %s", config.frame.c_str(),
                      config.robot_frame.c_str(), e.what());
    return false;
  }
  // A static transform carries no time and never grows old.
  if (!transform.header.stamp.isZero()) {
    const double age = (ros::Time::now() - transform.header.stamp).toSec();
    if (age > config.tf_tolerance) {
      ROS_WARN_THROTTLE(kWarnPeriod,
                        "transform %s -> %s is %.3f s old, more than tf_tolerance %.3f s; "
                        "cycle skipped",
                        config.frame.c_str(), config.robot_frame.c_str(), age, config.tf_tolerance);
      return false;
    }
  }
  pose.x = transform.transform.translation.x;
  pose.y = transform.transform.translation.y;
  pose.yaw = yawOf(transform.transform.rotation);
  return true;
}

void KelgridNode::onCycle(const ros::TimerEvent& /*event*/) {
  Pose pose;
  if (core_.needsPose() && !lookupPose(pose)) return;
  // Logged after the mutex is released: a log line is I/O, and the other threads wait for it.
  bool waiting = false;
  bool refused = false;
  std::string failure;
  {
    Lock lock(core_.mutex());
    if (!core_.hasGeometry()) {
      waiting = true;
    } else {
      try {
        core_.cycle(pose);
        refused = core_.footprintRefused();
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
  }
  if (waiting)
    ROS_INFO_THROTTLE(kWarnPeriod * 2, "waiting for the first map on %s",
                      nh_.resolveName(core_.layers()[core_.definingLayer()].entry->topic).c_str());
  if (!failure.empty()) ROS_ERROR_THROTTLE(kWarnPeriod, "cycle failed: %s", failure.c_str());
  if (refused)
    ROS_WARN_THROTTLE(kWarnPeriod,
                      "the footprint at (%.6g, %.6g) reaches outside the master and is not "
                      "stamped",
                      pose.x, pose.y);
}

void KelgridNode::onPublish(const ros::TimerEvent& /*event*/) {
  const NodeConfig& config = core_.config();
  bool window = false;
  geometry_msgs::PolygonStamped footprint;
  {
    Lock lock(core_.mutex());
    if (!core_.upToDate()) return;
    const ros::Time now = ros::Time::now();
    if (core_.takeFullGrid()) {
      // Serialised straight from the master, so under its mutex: one copy of the grid, the
      // same as copying it into a message first would take under the mutex.
      master_pub_.publish(masterGridView(core_.master(), config.frame, now, mapping_));
    } else if (const CellWindow changed = core_.takeChangedWindow(); !changed.empty()) {
      fillUpdateMessage(core_.master(), changed, config.frame, now, mapping_, update_message_);
      window = true;
    }
    footprint.header.frame_id = config.frame;
    footprint.header.stamp = now;
    for (const geometry_msgs::Point& p : core_.placedFootprint()) {
      geometry_msgs::Point32 point;
      point.x = static_cast<float>(p.x);
      point.y = static_cast<float>(p.y);
      footprint.polygon.points.push_back(point);
    }
  }
  // Publishing only queues the bytes for each subscriber's connection: a slow one stalls
  // nothing here, and so no cycle.
  if (window) updates_pub_.publish(update_message_);
  if (!footprint.polygon.points.empty()) footprint_pub_.publish(footprint);
}

void KelgridNode::onMasterSubscriber(const ros::SingleSubscriberPublisher& /*subscriber*/) {
  // The latched grid reaches the newcomer at once; when updates have changed the master since,
  // a fresh full grid follows at the next publication, so it never keeps a stale picture.
  Lock lock(core_.mutex());
  if (core_.fullGridStale()) core_.requestFullGrid();
}

}  // namespace kelgrid_node
