// kelgrid_node: the master cost grid as a ROS 1 node. Parameters, topics and threads:
// docs/ros-node.md.
#include <ros/ros.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bad_parameter.h"
#include "kelgrid_node.h"
#include "node_config.h"
#include "param_tree.h"

namespace {

const char kUsage[] =
    "usage: kelgrid_node [__name:=NAME] [ROS remappings]\n"
    "The master cost grid as a ROS 1 node. Its settings are its private parameters: load a\n"
    "scene with `rosparam load scene.yaml /kelgrid` and set /kelgrid/scene_dir to the scene's\n"
    "folder. Publishes ~master and ~master_updates (the occupancy scale), ~costs and\n"
    "~costs_updates (the cost bytes), ~footprint and /diagnostics; serves ~get_master and\n"
    "~clear_sensors. Exit codes: 0 after SIGINT, 2 bad parameters, 1 other failures at start.\n"
    "See docs/ros-node.md.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // Log lines reach a log file as they happen, not when a buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ros::init(argc, argv, "kelgrid");
  ros::NodeHandle nh;  // starts the node; the handle keeps it up until main returns
  const std::string ns = ros::this_node::getName();

  std::unique_ptr<kelgrid_node::KelgridNode> node;
  try {
    XmlRpc::XmlRpcValue params;
    ros::param::get(ns, params);
    const kelgrid_node::NodeConfig config =
        kelgrid_node::readConfig(kelgrid_node::paramTree(params, ns), ns);
    // A scene file loaded as it is carries them: not worth a warning at every start.
    for (const std::string& name : config.ignored)
      ROS_DEBUG(
          "%s: a field of kelgrid-compose scenes, ignored by the node (its pose comes from tf)",
          name.c_str());
    node = std::make_unique<kelgrid_node::KelgridNode>(config);
  } catch (const kelgrid_node::BadParameter& e) {
    ROS_FATAL("bad parameter %s", e.what());
    ros::shutdown();
    return 2;
  } catch (const std::bad_alloc&) {
    ROS_FATAL("cannot start: out of memory setting up the layers and maps");
    ros::shutdown();
    return 1;
  } catch (const std::exception& e) {
    ROS_FATAL("cannot start: %s", e.what());
    ros::shutdown();
    return 1;
  }

  node->start();
  ros::waitForShutdown();  // SIGINT (roscpp's handler) or a shutdown request
  node->stop();
  node.reset();
  return 0;
}
