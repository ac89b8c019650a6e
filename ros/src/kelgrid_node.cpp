// The node's ROS side: topics, services, diagnostics, tf2, timers and threads around the
// MasterCore.
#include "kelgrid_node.h"

#include <diagnostic_msgs/DiagnosticArray.h>
#include <geometry_msgs/PolygonStamped.h>

#include <boost/thread/locks.hpp>
#include <chrono>
#include <cmath>
#include <thread>

#include "grid_messages.h"
#include "grid_view_message.h"

namespace kelgrid_node {

namespace {

using Lock = boost::unique_lock<boost::recursive_mutex>;

// Maps are latched and large: the newest is all that matters. Updates are small and each one
// changes cells, so a burst of them is queued rather than dropped.
constexpr uint32_t kMapQueue = 1;
constexpr uint32_t kUpdateQueue = 100;
constexpr double kWarnPeriod = 5.0;         // seconds between repeats of a throttled warning
constexpr double kDiagnosticsPeriod = 1.0;  // seconds between /diagnostics reports
constexpr double kGetMasterWait = 2.0;      // seconds ~get_master waits for a composed grid

// The heading about z, with roll and pitch dropped. For w and z of 0.7071 and x and y of 0 this is
// atan2(1, 0), a quarter turn to the left.
double yawOf(const geometry_msgs::Quaternion& q) {
  return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

// tf2 frames carry no leading slash; publishers of the tf1 era still send one.
std::string bareFrame(const std::string& frame) {
  return !frame.empty() && frame[0] == '/' ? frame.substr(1) : frame;
}

// Uses the steady clock, so neither simulated time nor a change of the system clock distorts a
// measured duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

KelgridNode::KelgridNode(const NodeConfig& config) : core_(config), private_nh_("~") {
  // With the occupancy scale on, channel 0 carries scaled values and channel 1 the raw costs. With
  // it off, channel 0 alone carries the raw costs. The size must not change after this, since
  // advertise() hands out references to the elements.
  channels_.resize(config.occupancy_scale ? 2 : 1);
  channels_[0].mapping = config.occupancy_scale ? occupancyScale() : costBytes();
  if (config.occupancy_scale) {
    channels_[1].mapping = costBytes();
    // The second channel is written only while someone reads it; see onPublish().
    channels_[1].always = false;
  }
}

// stop() copes with a node that was never started, so the destructor needs no check of its own.
KelgridNode::~KelgridNode() { stop(); }

// The callback holds a reference to the channel and is called for each new subscriber, so the
// channel must stay in place as long as the publisher lives.
void KelgridNode::advertise(Channel& channel, const std::string& name) {
  const auto connected = [this, &channel](const ros::SingleSubscriberPublisher&) {
    onSubscriber(channel);
  };
  // The last argument latches the topic: roscpp keeps the newest grid and sends it to each later
  // subscriber. The updates topic below is not latched, which is why onSubscriber() may owe a
  // newcomer a whole grid.
  channel.grid = private_nh_.advertise<nav_msgs::OccupancyGrid>(
      name, 1, connected, ros::SubscriberStatusCallback(), ros::VoidConstPtr(), true);
  channel.updates = private_nh_.advertise<map_msgs::OccupancyGridUpdate>(name + "_updates", 10);
}

// Sets up publishers, services, subscriptions and timers first and starts the threads last.
// Callbacks that arrive meanwhile wait in their queues, so none of them meets a member that is not
// yet made.
void KelgridNode::start() {
  const NodeConfig& config = core_.config();
  tf_listener_ = std::make_unique<tf2_ros::TransformListener>(tf_buffer_);

  advertise(channels_[0], "master");
  if (channels_.size() > 1) advertise(channels_[1], "costs");
  footprint_pub_ = private_nh_.advertise<geometry_msgs::PolygonStamped>("footprint", 1);
  columns_pub_.advertise(private_nh_, core_.layers());
  diagnostics_pub_ = nh_.advertise<diagnostic_msgs::DiagnosticArray>("/diagnostics", 10);
  get_master_ = private_nh_.advertiseService("get_master", &KelgridNode::onGetMaster, this);
  clear_sensors_ =
      private_nh_.advertiseService("clear_sensors", &KelgridNode::onClearSensors, this);

  for (size_t i = 0; i < core_.layers().size(); ++i) {
    const std::string& topic = core_.layers()[i].entry->topic;
    // A layer without a topic gets no subscription.
    if (topic.empty()) continue;
    subscribers_.push_back(nh_.subscribe<nav_msgs::OccupancyGrid>(
        topic, kMapQueue,
        boost::function<void(const nav_msgs::OccupancyGridConstPtr&)>(
            [this, i](const nav_msgs::OccupancyGridConstPtr& map) { onMap(i, map); })));
    // The callbacks carry the layer's index, which the core uses to find the layer, so the order
    // of the layers must not change while the node runs.
    subscribers_.push_back(nh_.subscribe<map_msgs::OccupancyGridUpdate>(
        topic + "_updates", kUpdateQueue,
        boost::function<void(const map_msgs::OccupancyGridUpdateConstPtr&)>(
            [this, i](const map_msgs::OccupancyGridUpdateConstPtr& update) {
              onUpdate(i, update);
            })));
  }

  // The feeds get the core's own mutex, the one that cycles, publications and map callbacks lock.
  sensor_feeds_ =
      std::make_unique<SensorFeeds>(tf_buffer_, core_.mutex(), config.frame, config.tf_tolerance);
  for (const NodeLayer& layer : core_.layers()) {
    for (const SensorSource& source : layer.entry->sources)
      sensor_feeds_->add(source, layer.made.layer, layer.entry->name);
  }

  // Cycles have a queue and thread of their own. The global queue serves maps and services, and
  // onGetMaster() sleeps there while it waits for a cycle; on a shared single thread that cycle
  // could not run.
  ros::NodeHandle cycle_nh;
  cycle_nh.setCallbackQueue(&cycle_queue_);
  // The rate becomes a period, so 5 Hz gives 0.2 s. The rates must be above 0.
  cycle_timer_ =
      cycle_nh.createTimer(ros::Duration(1.0 / config.update_rate), &KelgridNode::onCycle, this);
  ros::NodeHandle publish_nh;
  publish_nh.setCallbackQueue(&publish_queue_);
  publish_timer_ = publish_nh.createTimer(ros::Duration(1.0 / config.publish_rate),
                                          &KelgridNode::onPublish, this);
  // Shares the publishing queue and its one thread, so a report and a publication do not run at
  // the same time.
  diagnostics_timer_ =
      publish_nh.createTimer(ros::Duration(kDiagnosticsPeriod), &KelgridNode::onDiagnostics, this);

  // One thread per queue means callbacks of the same queue run one after another. The map
  // callbacks rely on this, as frameProblem() changes frameless_topics_ without a lock.
  map_spinner_ = std::make_unique<ros::AsyncSpinner>(1);
  cycle_spinner_ = std::make_unique<ros::AsyncSpinner>(1, &cycle_queue_);
  publish_spinner_ = std::make_unique<ros::AsyncSpinner>(1, &publish_queue_);
  map_spinner_->start();
  cycle_spinner_->start();
  publish_spinner_->start();
  sensor_feeds_->start();
}

// Stops the timers, then the threads, and only then lets go of what the callbacks use. Must not be
// called with the core's mutex held: stopping a spinner waits for its running callback, which may
// itself be waiting for that mutex.
void KelgridNode::stop() {
  cycle_timer_.stop();
  publish_timer_.stop();
  diagnostics_timer_.stop();
  // The pointers are null when start() never ran.
  for (auto* spinner : {&map_spinner_, &cycle_spinner_, &publish_spinner_})
    if (*spinner) (*spinner)->stop();
  if (sensor_feeds_) sensor_feeds_->stop();
  subscribers_.clear();
  get_master_.shutdown();
  clear_sensors_.shutdown();
  columns_pub_.shutdown();
  tf_listener_.reset();
}

// Returns an empty string when the frame is acceptable and otherwise the reason for refusing the
// message. It compares names only and transforms nothing.
std::string KelgridNode::frameProblem(const std::string& topic, const std::string& frame_id) {
  const std::string& frame = core_.config().frame;
  if (frame_id.empty()) {
    // insert() reports true only for a topic not seen before, so the warning comes once per topic
    // and not with each message.
    if (frameless_topics_.insert(topic).second)
      ROS_WARN("%s: message without a frame_id, taken as in the node's frame '%s'", topic.c_str(),
               frame.c_str());
    return "";
  }
  // Compared without leading slashes, so '/map' and 'map' are the same frame.
  if (bareFrame(frame_id) == bareFrame(frame)) return "";
  return "its frame_id '" + frame_id + "' is not the node's frame '" + frame + "'";
}

// Records the problem for the diagnostics report and logs it. It does not touch the layer; the
// index only serves to name it.
void KelgridNode::refuse(const std::string& topic, const std::string& what,
                         const std::string& problem, size_t index) {
  refused_.refused(topic, problem);
  ROS_ERROR("%s: %s ignored: %s; layer '%s' keeps its previous map", topic.c_str(), what.c_str(),
            problem.c_str(), core_.layers()[index].entry->name.c_str());
}

void KelgridNode::onMap(size_t index, const nav_msgs::OccupancyGridConstPtr& map) {
  // Resolved to the full name, so logs and diagnostics show the topic as other ROS tools do.
  const std::string topic = nh_.resolveName(core_.layers()[index].entry->topic);
  std::vector<std::string> late;
  std::string problem = frameProblem(topic, map->header.frame_id);
  // The frame is checked before the lock, so a map in the wrong frame never holds up a cycle.
  if (problem.empty()) {
    Lock lock(core_.mutex());
    try {
      problem = core_.incomingMap(index, *map, &late);
    } catch (const std::exception& e) {  // an allocation failure for a huge map
      problem = e.what();
    }
  }
  if (!problem.empty()) refuse(topic, "map", problem, index);
  // These lines are reported whether or not this map was accepted, and after the mutex is
  // released.
  for (const std::string& line : late) {
    // Filed under the text before the first colon, so '/a/map: too small' goes under '/a/map'. A
    // line without a colon is filed under its whole text.
    refused_.refused(line.substr(0, line.find(':')), line);
    ROS_ERROR("%s", line.c_str());
  }
}

// Works like onMap(), but names the updates topic, so a refused update is listed apart from a
// refused map.
void KelgridNode::onUpdate(size_t index, const map_msgs::OccupancyGridUpdateConstPtr& update) {
  const std::string topic = nh_.resolveName(core_.layers()[index].entry->topic + "_updates");
  std::string problem = frameProblem(topic, update->header.frame_id);
  if (problem.empty()) {
    Lock lock(core_.mutex());
    try {
      problem = core_.incomingUpdate(index, *update);
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  if (!problem.empty()) refuse(topic, "update", problem, index);
}

// Fills the pose and returns true, or sets the reason and returns false with the pose untouched.
bool KelgridNode::lookupPose(Pose& pose, CycleSkip& why) {
  const NodeConfig& config = core_.config();
  geometry_msgs::TransformStamped transform;
  try {
    // Time 0 asks tf2 for the newest transform it has, so this does not wait. How old that one may
    // be is checked below.
    transform = tf_buffer_.lookupTransform(config.frame, config.robot_frame, ros::Time(0));
  } catch (const tf2::TransformException& e) {
    ROS_WARN_THROTTLE(kWarnPeriod, "no transform %s -> %s, cycle skipped: %s", config.frame.c_str(),
                      config.robot_frame.c_str(), e.what());
    why = CycleSkip::kNoTransform;
    return false;
  }
  // A static transform carries no time and never grows old.
  if (!transform.header.stamp.isZero()) {
    // Measured on the ROS clock, the one the stamp is taken from. With a tolerance of 0.3 s, a
    // transform stamped 0.5 s ago skips the cycle.
    const double age = (ros::Time::now() - transform.header.stamp).toSec();
    if (age > config.tf_tolerance) {
      ROS_WARN_THROTTLE(kWarnPeriod,
                        "transform %s -> %s is %.3f s old, more than tf_tolerance %.3f s; "
                        "cycle skipped",
                        config.frame.c_str(), config.robot_frame.c_str(), age, config.tf_tolerance);
      why = CycleSkip::kOldTransform;
      return false;
    }
  }
  pose.x = transform.transform.translation.x;
  pose.y = transform.transform.translation.y;
  pose.yaw = yawOf(transform.transform.rotation);
  return true;
}

void KelgridNode::onCycle(const ros::TimerEvent& /*event*/) {
  // Taken before the pose lookup and the lock, so the time reported includes waiting for the
  // mutex.
  const auto start = std::chrono::steady_clock::now();
  Pose pose;
  CycleSkip why = CycleSkip::kNoTransform;
  // The transform is looked up before the mutex is taken. When no pose is needed, the core gets
  // the default one.
  if (core_.needsPose() && !lookupPose(pose, why)) {
    cycle_stats_.skipped(why);
    return;
  }
  // Logged after the mutex is released: a log line is I/O, and the other threads wait for it.
  bool waiting = false;
  bool refused = false;
  std::string failure;
  {
    Lock lock(core_.mutex());
    // Until the grid has a size there is nothing to compose, which counts as a skipped cycle and
    // not as a failure.
    if (!core_.hasGeometry()) {
      waiting = true;
    } else {
      try {
        core_.cycle(pose);
        // Read under the same lock as the cycle it belongs to.
        refused = core_.footprintRefused();
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
  }
  if (waiting) {
    cycle_stats_.skipped(CycleSkip::kWaitingForMap);
    ROS_INFO_THROTTLE(kWarnPeriod * 2, "waiting for the first map on %s",
                      nh_.resolveName(core_.layers()[core_.definingLayer()].entry->topic).c_str());
  } else if (!failure.empty()) {
    cycle_stats_.skipped(CycleSkip::kFailed, failure);
    ROS_ERROR_THROTTLE(kWarnPeriod, "cycle failed: %s", failure.c_str());
  } else {
    cycle_stats_.ran(secondsSince(start));
  }
  // Comes on top of the outcome above: a cycle whose footprint was refused still counts as run.
  if (refused)
    ROS_WARN_THROTTLE(kWarnPeriod,
                      "the footprint at (%.6g, %.6g) reaches outside the master and is not "
                      "stamped",
                      pose.x, pose.y);
}

// Works in two stages. Under the mutex it decides for each channel between a whole grid, a window
// of changes and nothing, and reads all it needs from the master. After the release it sends the
// updates and the footprint, which are copies by then.
void KelgridNode::onPublish(const ros::TimerEvent& /*event*/) {
  const NodeConfig& config = core_.config();
  geometry_msgs::PolygonStamped footprint;
  {
    Lock lock(core_.mutex());
    // Leaves before the two take calls below, so the pending changes wait for a later publication.
    if (!core_.upToDate()) return;
    const ros::Time now = ros::Time::now();
    const ros::WallTime wall_now = ros::WallTime::now();
    // Taken once, ahead of the loop, so that each channel works from the same answer.
    const bool full = core_.takeFullGrid();
    const CellWindow changed = core_.takeChangedWindow();
    for (Channel& channel : channels_) {
      // channel.update still holds the last message, and this flag keeps it from being sent again.
      channel.window_ready = false;
      // The debt stays on the channel until a whole grid has gone out, even if the channel is
      // passed over this time.
      if (full) channel.full_owed = true;
      // Nobody to read ~costs: nothing is serialised, and the next reader gets a whole grid.
      if (!channel.always &&
          channel.grid.getNumSubscribers() + channel.updates.getNumSubscribers() == 0) {
        // The window is not kept for this channel, so the change is remembered as a whole grid
        // owed.
        if (!changed.empty()) channel.full_owed = true;
        continue;
      }
      // A latched grid that updates have passed is refreshed once it is master_refresh_period
      // old, so a late reader of the latch alone never gets an older one.
      const bool refresh =
          channel.stale && (wall_now - channel.latched_at).toSec() >= config.master_refresh_period;
      // A whole grid already contains the changed window, so no update goes out with it.
      if (channel.full_owed || refresh) {
        // Serialised straight from the master, so under its mutex: one copy of the grid, the
        // same as copying it into a message first would take under the mutex.
        MasterGridView view = masterGridView(core_.master(), config.frame, now, channel.mapping);
        // The core's origin replaces the one read from the master, as in onGetMaster(), so topic
        // and service agree.
        view.info.origin.position.x = core_.originX();
        view.info.origin.position.y = core_.originY();
        channel.grid.publish(view);
        channel.full_owed = false;
        channel.stale = false;
        channel.latched_at = wall_now;
      } else if (!changed.empty()) {
        // Copied out of the master here, under the mutex, and published after its release.
        fillUpdateMessage(core_.master(), changed, config.frame, now, channel.mapping,
                          channel.update);
        channel.window_ready = true;
        // The latched grid is now behind the master, which the refresh above and onSubscriber()
        // act on.
        channel.stale = true;
      }
    }
    footprint.header.frame_id = config.frame;
    footprint.header.stamp = now;
    for (const geometry_msgs::Point& p : core_.placedFootprint()) {
      geometry_msgs::Point32 point;
      point.x = static_cast<float>(p.x);
      point.y = static_cast<float>(p.y);
      footprint.polygon.points.push_back(point);
    }
    // Stays inside the lock because it reads the layers' columns.
    columns_pub_.publish(config.frame, now);
  }
  // Publishing only queues the bytes for each subscriber's connection: a slow one stalls
  // nothing here, and so no cycle.
  for (Channel& channel : channels_)
    if (channel.window_ready) channel.updates.publish(channel.update);
  // Without a placed footprint nothing is sent, and viewers keep the last one.
  if (!footprint.polygon.points.empty()) footprint_pub_.publish(footprint);
}

void KelgridNode::onSubscriber(Channel& channel) {
  // The latched grid reaches the newcomer at once; when updates have changed the master since,
  // a fresh whole grid follows at the next publication, so it never keeps a stale picture.
  Lock lock(core_.mutex());
  // onPublish() uses these flags on another thread, hence the lock. If the latch is current, the
  // newcomer needs nothing more.
  if (channel.stale) channel.full_owed = true;
}

void KelgridNode::onDiagnostics(const ros::TimerEvent& /*event*/) {
  const std::string node = ros::this_node::getName();
  diagnostic_msgs::DiagnosticArray array;
  array.header.stamp = ros::Time::now();
  // The last argument is the period the cycles are meant to keep, 0.2 s at 5 Hz.
  array.status.push_back(cycleStatus(node, cycle_stats_.take(), 1.0 / core_.config().update_rate));
  {
    Lock lock(core_.mutex());
    for (size_t i = 0; i < core_.layers().size(); ++i) {
      const NodeLayer& layer = core_.layers()[i];
      // Only layers fed by a map are listed here; the sensor sources follow below from their own
      // statistics.
      if (!layer.made.map_layer) continue;
      const std::string from = layer.entry->topic.empty()
                                   ? "file " + layer.entry->map
                                   : "topic " + nh_.resolveName(layer.entry->topic);
      array.status.push_back(mapLayerStatus(node, layer.entry->name, from, core_.mapArrived(i)));
    }
  }
  const double now = ros::Time::now().toSec();
  for (const SourceStats& stats : sensor_feeds_->stats())
    array.status.push_back(sourceStatus(node, stats, now));
  array.status.push_back(refusedStatus(node, refused_.all()));
  diagnostics_pub_.publish(array);
}

// Tries about every 10 ms for up to 2 s and answers with a copy of the grid as soon as one is
// composed.
bool KelgridNode::onGetMaster(nav_msgs::GetMap::Request& /*request*/,
                              nav_msgs::GetMap::Response& response) {
  // A map that just arrived is composed at the next cycle; the answer waits for it rather than
  // hand out a grid half made.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kGetMasterWait);
  for (;;) {
    {
      Lock lock(core_.mutex());
      if (core_.hasGeometry() && core_.upToDate()) {
        const kelgrid_2d::Kelgrid2D& master = core_.master();
        nav_msgs::OccupancyGrid& grid = response.map;
        grid.header.frame_id = core_.config().frame;
        grid.header.stamp = ros::Time::now();
        grid.info.map_load_time = grid.header.stamp;
        grid.info.resolution = static_cast<float>(master.getResolution());
        grid.info.width = master.getSizeInCellsX();
        grid.info.height = master.getSizeInCellsY();
        grid.info.origin.position.x = core_.originX();
        grid.info.origin.position.y = core_.originY();
        grid.info.origin.orientation.w = 1.0;
        grid.data.resize(static_cast<size_t>(grid.info.width) * grid.info.height);
        // Uses the first channel's mapping, so the service returns the same scale of values as
        // ~master.
        mapValues(master.getCharMap(), grid.data.data(), grid.data.size(), channels_[0].mapping);
        return true;
      }
    }
    // Tested after the attempt, so the grid is looked at least once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    // The lock's scope has ended by here. Sleeping with the mutex held would keep out the very
    // cycle this waits for.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ROS_WARN("%s: no grid composed yet (waiting for the first map or transform); call refused",
           private_nh_.resolveName("get_master").c_str());
  // False makes the call fail at the client, which then gets no map at all.
  return false;
}

bool KelgridNode::onClearSensors(std_srvs::Trigger::Request& /*request*/,
                                 std_srvs::Trigger::Response& response) {
  // The result is copied out under the lock, so the message is built and logged without holding up
  // other threads.
  ClearedCells cleared;
  {
    Lock lock(core_.mutex());
    cleared = core_.clearSensors();
  }
  // Having nothing to clear still counts as success; the message tells the cases apart.
  response.success = true;
  if (cleared.layers.empty()) {
    response.message = "nothing to clear: no sensor layer";
    return true;
  }
  std::string names;
  // Gives a quoted list such as 'front', 'rear'.
  for (const std::string& name : cleared.layers)
    names += (names.empty() ? "'" : ", '") + name + "'";
  response.message =
      cleared.cells == 0
          ? "nothing to clear: sensor layers " + names + " hold no marks"
          : "cleared " + std::to_string(cleared.cells) + " cells of sensor layers " + names;
  ROS_INFO("%s: %s", private_nh_.resolveName("clear_sensors").c_str(), response.message.c_str());
  return true;
}

}  // namespace kelgrid_node
