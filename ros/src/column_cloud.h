#ifndef KELGRID_NODE_COLUMN_CLOUD_H
#define KELGRID_NODE_COLUMN_CLOUD_H

#include <kelgrid_2d/column_observation_layer.h>
#include <ros/time.h>
#include <sensor_msgs/PointCloud2.h>

#include <string>

namespace kelgrid_node {

// The centres of a column layer's marked height cells as a cloud (x, y, z FLOAT32, one row,
// little-endian) in `frame`, the layer's world frame: what the node publishes on ~columns for
// rviz. Empty (width 0) for a layer without a grid.
sensor_msgs::PointCloud2 markedCellCloud(const kelgrid_2d::ColumnObservationLayer& layer,
                                         const std::string& frame, const ros::Time& stamp);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_COLUMN_CLOUD_H
