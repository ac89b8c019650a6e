#ifndef KELGRID_NODE_GRID_MESSAGES_H
#define KELGRID_NODE_GRID_MESSAGES_H

#include <kelgrid_2d/kelgrid_2d.h>
#include <map_msgs/OccupancyGridUpdate.h>
#include <ros/time.h>

#include <string>

#include "value_mapping.h"

namespace kelgrid_node {

// A window of master cells [first_x, end_x) x [first_y, end_y); empty when either extent is 0.
struct CellWindow {
  unsigned int first_x = 0, first_y = 0, end_x = 0, end_y = 0;

  bool empty() const { return end_x <= first_x || end_y <= first_y; }
  // The smallest window holding both.
  void join(const CellWindow& other);
};

// The master's cells in `window` (which must lie in the master) as an update message.
void fillUpdateMessage(const kelgrid_2d::Kelgrid2D& master, const CellWindow& window,
                       const std::string& frame, const ros::Time& stamp,
                       const ValueMapping& mapping, map_msgs::OccupancyGridUpdate& message);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_GRID_MESSAGES_H
