// kelgrid_node: the master cost grid as a ROS 1 node. Parameters, topics and threads:
// docs/ros-node.md.
#include <ros/ros.h>

#include <memory>

#include "bad_parameter.h"
#include "kelgrid_node.h"
#include "node_config.h"

int main(int argc, char** argv) {
  ros::init(argc, argv, "kelgrid");
  ros::NodeHandle nh;  // starts the node; the handle keeps it up until main returns
  const std::string ns = ros::this_node::getName();

  std::unique_ptr<kelgrid_node::KelgridNode> node;
  try {
    XmlRpc::XmlRpcValue params;
    ros::param::get(ns, params);
    const kelgrid_node::NodeConfig config = kelgrid_node::readConfig(params, ns);
    for (const std::string& name : config.ignored)
      ROS_WARN(
          "%s: a field of kelgrid-compose scenes, ignored by the node (its pose comes from tf)",
          name.c_str());
    node = std::make_unique<kelgrid_node::KelgridNode>(config);
  } catch (const kelgrid_node::BadParameter& e) {
    ROS_FATAL("bad parameter %s", e.what());
    ros::shutdown();
    return 2;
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
