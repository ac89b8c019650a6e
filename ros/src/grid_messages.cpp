// A window of the master grid as a ROS message.
#include "grid_messages.h"

#include <algorithm>

namespace kelgrid_node {

void fillUpdateMessage(const kelgrid_2d::Kelgrid2D& master, const CellWindow& window,
                       const std::string& frame, const ros::Time& stamp,
                       const ValueMapping& mapping, map_msgs::OccupancyGridUpdate& message) {
  message.header.frame_id = frame;
  message.header.stamp = stamp;
  message.x = static_cast<int32_t>(window.first_x);
  message.y = static_cast<int32_t>(window.first_y);
  // The extents are unsigned, so an empty window whose end lies before its start would wrap to a
  // huge size without this test.
  message.width = window.empty() ? 0 : window.end_x - window.first_x;
  message.height = window.empty() ? 0 : window.end_y - window.first_y;
  message.data.resize(static_cast<size_t>(message.width) * message.height);
  const unsigned char* cells = master.getCharMap();
  const size_t stride = master.getSizeInCellsX();
  for (unsigned int r = 0; r < message.height; ++r) {
    // Source rows are a whole master row apart, target rows only the window's width. With a stride
    // of 100 and a window starting at (10, 20), row 0 is read from cell 2010.
    mapValues(cells + (window.first_y + r) * stride + window.first_x,
              message.data.data() + static_cast<size_t>(r) * message.width, message.width, mapping);
  }
}

}  // namespace kelgrid_node
