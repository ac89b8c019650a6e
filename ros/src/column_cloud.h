#ifndef KELGRID_NODE_COLUMN_CLOUD_H
#define KELGRID_NODE_COLUMN_CLOUD_H

#include <kelgrid_2d/column_observation_layer.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>

#include <memory>
#include <string>
#include <vector>

#include "layer_setup.h"

namespace kelgrid_node {

// The centres of a column layer's marked height cells as a cloud (x, y, z FLOAT32, one row,
// little-endian) in `frame`, the layer's world frame: what the node publishes on ~columns for
// rviz. Empty (width 0) for a layer without a grid.
sensor_msgs::PointCloud2 markedCellCloud(const kelgrid_2d::ColumnObservationLayer& layer,
                                         const std::string& frame, const ros::Time& stamp);

// ~columns: the marked height cells of the node's column layers, one cloud, for rviz.
class ColumnsPublisher {
 public:
  // Advertises ~columns when one of the layers is a column layer; does nothing else.
  void advertise(ros::NodeHandle& private_nh, const std::vector<NodeLayer>& layers);
  // Publishes the cells while someone listens (nothing is built otherwise). Under the master's
  // mutex, which guards the layers.
  void publish(const std::string& frame, const ros::Time& stamp);
  void shutdown() { publisher_.shutdown(); }

 private:
  std::vector<std::shared_ptr<kelgrid_2d::ColumnObservationLayer>> layers_;
  ros::Publisher publisher_;
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_COLUMN_CLOUD_H
