// Sensor layers on the graph: scans and clouds into the global frame, and the subscriptions that
// feed them.
#include "sensor_sources.h"

#include <algorithm>
#include <boost/thread/locks.hpp>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kelgrid_node {

namespace {

using Lock = boost::unique_lock<boost::recursive_mutex>;
// Moves laser scans and point clouds from ROS topics into costmap layers, expressed in the global
// frame. A callback first goes through arrive, which counts the message and looks up its
// transform; the message is then converted by scanBeams or cloudPoints and handed to the layer,
// and ends in taken or refuse. Two mutexes are involved: the master's guards the layers,
// stats_mutex_ the counters. Sources are added first and start comes after, because start does
// nothing without feeds and add changes the list of feeds without a lock.
constexpr double kWarnPeriod = 5.0;  // seconds between repeats of a throttled warning
constexpr uint32_t kQueue = 5;       // scans and clouds: the newest matter, a short backlog is kept

struct Vec {
  double x, y, z;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// v rotated by the unit quaternion q and moved by t.
Vec toGlobal(const geometry_msgs::Transform& tf, const Vec& v) {
  const auto& q = tf.rotation;
  const Vec u{q.x, q.y, q.z};
  const auto cross = [](const Vec& a, const Vec& b) {
    return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  // Computes v + w*t + u x t with t = 2(u x v), which avoids building a matrix. For a quarter turn
  // about z, u = (0, 0, 0.707) and w = 0.707, v = (1, 0, 0) gives t = (0, 1.414, 0) and the result
  // (0, 1, 0) before the translation.
  const Vec c = cross(u, v);
  const Vec t{2 * c.x, 2 * c.y, 2 * c.z};
  const Vec ut = cross(u, t);
  return {v.x + q.w * t.x + ut.x + tf.translation.x, v.y + q.w * t.y + ut.y + tf.translation.y,
          v.z + q.w * t.z + ut.z + tf.translation.z};
}

}  // namespace

ScanBeams scanBeams(const sensor_msgs::LaserScan& scan, const geometry_msgs::Transform& to_global,
                    double clear_range) {
  ScanBeams beams;
  beams.origin_x = to_global.translation.x;
  beams.origin_y = to_global.translation.y;
  // A range_max that is zero, negative or not finite sets no limit; then only a reading of +inf
  // counts as a miss.
  const double range_max = scan.range_max > 0.0f && std::isfinite(scan.range_max)
                               ? static_cast<double>(scan.range_max)
                               : std::numeric_limits<double>::infinity();
  // With range_max 10, a clear range of 6 ends misses at 6 and a clear range of 15 ends them at
  // 10.
  const double miss_range = std::min(clear_range, range_max);
  for (size_t i = 0; i < scan.ranges.size(); ++i) {
    const double r = scan.ranges[i];
    // The angle comes from the beam's index, so skipped beams do not shift later ones and rounding
    // does not add up.
    const double a = scan.angle_min + static_cast<double>(i) * scan.angle_increment;
    const bool miss = r >= range_max;  // +inf included
    // The negated comparison also catches NaN and -inf. A miss with neither a finite clear range
    // nor a finite range_max has no end point to compute, so it counts as invalid.
    if (!(r >= scan.range_min) || std::isnan(r) || (miss && !std::isfinite(miss_range))) {
      ++beams.invalid;
      continue;
    }
    const double d = miss ? miss_range : r;
    const Vec p = toGlobal(to_global, Vec{d * std::cos(a), d * std::sin(a), 0.0});
    std::vector<double>& list = miss ? beams.misses : beams.hits;
    list.push_back(p.x);
    list.push_back(p.y);
  }
  return beams;
}

std::vector<geometry_msgs::Point> cloudPoints(const sensor_msgs::PointCloud2& cloud,
                                              const geometry_msgs::Transform& to_global) {
  // Every read is checked against the announced layout first: a cloud is bytes from the wire.
  uint32_t offset[3] = {0, 0, 0};
  const char* const names[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    bool found = false;
    for (const sensor_msgs::PointField& f : cloud.fields) {
      if (f.name != names[k]) continue;
      if (f.datatype != sensor_msgs::PointField::FLOAT32)
        throw std::runtime_error(std::string("field ") + names[k] + " is not FLOAT32");
      // Widened to 64 bits so that an offset near the top of uint32_t cannot wrap round and pass.
      // The 4 is the size of a FLOAT32.
      if (static_cast<uint64_t>(f.offset) + 4 > cloud.point_step)
        throw std::runtime_error(std::string("field ") + names[k] + " at offset " +
                                 std::to_string(f.offset) + " lies beyond point_step " +
                                 std::to_string(cloud.point_step));
      offset[k] = f.offset;
      found = true;
    }
    if (!found) throw std::runtime_error(std::string("the cloud has no field ") + names[k]);
  }
  // Rows may carry padding, so row_step may exceed width x point_step: 100 points of 16 bytes need
  // a row_step of at least 1600. The products are taken in 64 bits, where two 32-bit factors
  // cannot overflow.
  if (static_cast<uint64_t>(cloud.point_step) * cloud.width > cloud.row_step ||
      static_cast<uint64_t>(cloud.row_step) * cloud.height > cloud.data.size())
    throw std::runtime_error("data holds " + std::to_string(cloud.data.size()) + " bytes, less " +
                             "than height " + std::to_string(cloud.height) + " x row_step " +
                             std::to_string(cloud.row_step) + " (width " +
                             std::to_string(cloud.width) + " x point_step " +
                             std::to_string(cloud.point_step) + ")");
  if (cloud.is_bigendian)
    throw std::runtime_error("big-endian clouds are not read (is_bigendian is set)");
  std::vector<geometry_msgs::Point> points;
  // Bounded by the checks above: point_step is at least 4, so there are at most a quarter as many
  // points as data bytes.
  points.reserve(static_cast<size_t>(cloud.width) * cloud.height);
  for (uint32_t row = 0; row < cloud.height; ++row) {
    // Each row starts at a multiple of row_step, which skips any padding after the last point of
    // the row before.
    const uint8_t* p = cloud.data.data() + static_cast<size_t>(row) * cloud.row_step;
    for (uint32_t i = 0; i < cloud.width; ++i, p += cloud.point_step) {
      float v[3];
      // Copied bytewise because the offsets need not be aligned for a float. NaN coordinates are
      // not filtered out here.
      for (int k = 0; k < 3; ++k) std::memcpy(&v[k], p + offset[k], sizeof(float));
      const Vec w = toGlobal(to_global, Vec{v[0], v[1], v[2]});
      geometry_msgs::Point point;
      point.x = w.x;
      point.y = w.y;
      point.z = w.z;
      points.push_back(point);
    }
  }
  return points;
}

SensorFeeds::SensorFeeds(tf2_ros::Buffer& tf, boost::recursive_mutex& mutex,
                         std::string global_frame, double tf_tolerance)
    : tf_(tf), mutex_(mutex), global_frame_(std::move(global_frame)), tf_tolerance_(tf_tolerance) {
  // Must come before any subscribe: a subscription takes the node handle's queue at that moment,
  // and on the global queue the callbacks would run on other threads.
  nh_.setCallbackQueue(&queue_);
}

// The callbacks hold this and references to feeds, so the thread must have ended before any member
// is destroyed.
SensorFeeds::~SensorFeeds() { stop(); }

void SensorFeeds::add(const SensorSource& source, const std::shared_ptr<kelgrid_2d::Layer>& layer,
                      const std::string& layer_name) {
  // Held by pointer so that a Feed keeps its address when the vector grows; the callbacks below
  // capture a reference to it.
  feeds_.push_back(std::make_unique<Feed>());
  Feed& feed = *feeds_.back();
  feed.source = source;
  feed.layer = std::dynamic_pointer_cast<kelgrid_2d::ObservationLayer>(layer);
  feed.columns = std::dynamic_pointer_cast<kelgrid_2d::ColumnObservationLayer>(layer);
  // A null layer ends here too, since both casts then give null.
  if (!feed.layer && !feed.columns)
    throw std::invalid_argument("layer '" + layer_name + "' takes no sensor messages");
  feed.layer_name = layer_name;
  feed.stats.source = source;
  feed.stats.resolved_topic = nh_.resolveName(source.topic);
  feed.stats.layer_name = layer_name;
  if (source.type == SensorSource::Type::kLaserScan) {
    subscribers_.push_back(nh_.subscribe<sensor_msgs::LaserScan>(
        source.topic, kQueue,
        boost::function<void(const sensor_msgs::LaserScanConstPtr&)>(
            [this, &feed](const sensor_msgs::LaserScanConstPtr& scan) { onScan(feed, scan); })));
  } else {
    subscribers_.push_back(nh_.subscribe<sensor_msgs::PointCloud2>(
        source.topic, kQueue,
        boost::function<void(const sensor_msgs::PointCloud2ConstPtr&)>(
            [this, &feed](const sensor_msgs::PointCloud2ConstPtr& cloud) {
              onCloud(feed, cloud);
            })));
  }
}

void SensorFeeds::start() {
  // A second call while running changes nothing, and without sources no thread is made.
  if (feeds_.empty() || spinner_) return;
  // One thread, so callbacks of all sources run one after another, and a wait for one message's
  // transform holds back the rest.
  spinner_ = std::make_unique<ros::AsyncSpinner>(1, &queue_);
  spinner_->start();
}

void SensorFeeds::stop() {
  // Do not call this while holding mutex_: it waits for a running callback, which may itself be
  // waiting for that mutex. The feeds stay, so stats() still answers afterwards.
  if (spinner_) spinner_->stop();
  spinner_.reset();
  subscribers_.clear();
}

std::vector<SourceStats> SensorFeeds::stats() const {
  std::lock_guard<std::mutex> lock(stats_mutex_);
  std::vector<SourceStats> all;
  for (const std::unique_ptr<Feed>& feed : feeds_) all.push_back(feed->stats);
  return all;
}

bool SensorFeeds::arrive(Feed& feed, const std_msgs::Header& header,
                         geometry_msgs::Transform& out) {
  {
    // This lock ends before the transform lookup, which may wait up to tf_tolerance_; stats()
    // would otherwise block for as long. With last_seq 7, an arriving 10 adds 2 to lost.
    std::lock_guard<std::mutex> lock(stats_mutex_);
    SourceStats& stats = feed.stats;
    // roscpp numbers each publisher's messages; a jump is what our queue dropped or the link
    // lost. A step back is a restarted publisher.
    if (feed.seen && header.seq > feed.last_seq + 1) stats.lost += header.seq - feed.last_seq - 1;
    feed.seen = true;
    feed.last_seq = header.seq;
    ++stats.received;
    stats.last_receipt = ros::Time::now().toSec();
  }
  if (transform(feed, header, out)) return true;
  std::lock_guard<std::mutex> lock(stats_mutex_);
  ++feed.stats.no_transform;
  return false;
}

void SensorFeeds::refuse(Feed& feed, const std::string& problem) {
  std::lock_guard<std::mutex> lock(stats_mutex_);
  ++feed.stats.refused;
  feed.stats.last_problem = problem;
}

void SensorFeeds::taken(Feed& feed, double seconds) {
  std::lock_guard<std::mutex> lock(stats_mutex_);
  ++feed.stats.taken;
  feed.stats.busy_seconds += seconds;
  feed.stats.busy_max_seconds = std::max(feed.stats.busy_max_seconds, seconds);
}

bool SensorFeeds::transform(const Feed& feed, const std_msgs::Header& header,
                            geometry_msgs::Transform& out) const {
  try {
    out = tf_.lookupTransform(global_frame_, header.frame_id, header.stamp,
                              ros::Duration(tf_tolerance_))
              .transform;
    return true;
  } catch (const tf2::TransformException& e) {
    // The throttle belongs to this statement, not to a topic, so sources failing within the same
    // period share one warning; no_transform still counts each drop.
    ROS_WARN_THROTTLE(kWarnPeriod,
                      "%s: no transform %s -> %s at the message's stamp %.3f within tf_tolerance "
                      "%.3f s, message dropped: %s",
                      ros::names::resolve(feed.source.topic).c_str(), global_frame_.c_str(),
                      header.frame_id.c_str(), header.stamp.toSec(), tf_tolerance_, e.what());
    return false;
  }
}

void SensorFeeds::onScan(Feed& feed, const sensor_msgs::LaserScanConstPtr& scan) {
  geometry_msgs::Transform to_global;
  if (!arrive(feed, scan->header, to_global)) return;
  // Started after the transform wait but before the lock, so the busy time includes waiting for
  // the master's mutex.
  const auto start = std::chrono::steady_clock::now();
  // Held from reading the layer's ranges until both observations are in, so no other holder of the
  // mutex sees a scan's hits without its misses. stats_mutex_ is taken inside it by refuse and
  // taken; code holding stats_mutex_ must therefore not take mutex_.
  Lock lock(mutex_);
  const double clear = feed.layer->getClearRange();
  const ScanBeams beams = scanBeams(*scan, to_global, clear);
  try {
    // The lists hold two doubles per beam, hence the halved size as the number of points.
    feed.layer->addObservation(beams.origin_x, beams.origin_y, beams.hits.data(),
                               beams.hits.size() / 2, feed.layer->getMarkRange(), clear);
    // No echo: these beams clear and mark nothing (a mark range below 0).
    feed.layer->addObservation(beams.origin_x, beams.origin_y, beams.misses.data(),
                               beams.misses.size() / 2, -1.0, clear);
  } catch (const std::exception& e) {
    refuse(feed, e.what());
    ROS_ERROR_THROTTLE(kWarnPeriod, "%s: scan dropped: %s", feed.stats.resolved_topic.c_str(),
                       e.what());
    return;
  }
  taken(feed, secondsSince(start));
}

void SensorFeeds::onCloud(Feed& feed, const sensor_msgs::PointCloud2ConstPtr& cloud) {
  geometry_msgs::Transform to_global;
  if (!arrive(feed, cloud->header, to_global)) return;
  const auto start = std::chrono::steady_clock::now();
  std::vector<geometry_msgs::Point> points;
  try {
    // Decoded before the lock is taken, since this needs nothing from the layer and a large cloud
    // would keep the mutex busy. A malformed cloud throws here and is counted as refused.
    points = cloudPoints(*cloud, to_global);
    Lock lock(mutex_);
    const geometry_msgs::Vector3& origin = to_global.translation;  // the sensor, in 3-D
    if (feed.columns)
      feed.columns->addObservation(origin.x, origin.y, origin.z, points);
    else
      feed.layer->addObservation(origin.x, origin.y, points, true);
  } catch (const std::exception& e) {
    refuse(feed, e.what());
    ROS_ERROR_THROTTLE(kWarnPeriod, "%s: cloud dropped: %s", feed.stats.resolved_topic.c_str(),
                       e.what());
    return;
  }
  taken(feed, secondsSince(start));
}

}  // namespace kelgrid_node
