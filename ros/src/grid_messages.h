#ifndef KELGRID_NODE_GRID_MESSAGES_H
#define KELGRID_NODE_GRID_MESSAGES_H

#include <kelgrid_2d/kelgrid_2d.h>
#include <map_msgs/OccupancyGridUpdate.h>
#include <ros/time.h>

#include <string>

#include "cell_window.h"
#include "value_mapping.h"

namespace kelgrid_node {

// The master's cells in `window` (which must lie in the master) as an update message.
void fillUpdateMessage(const kelgrid_2d::Kelgrid2D& master, const CellWindow& window,
                       const std::string& frame, const ros::Time& stamp,
                       const ValueMapping& mapping, map_msgs::OccupancyGridUpdate& message);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_GRID_MESSAGES_H
