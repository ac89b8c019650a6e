// The master as a view that publishes as an OccupancyGrid.
#include "grid_view_message.h"

namespace kelgrid_node {

MasterGridView masterGridView(const kelgrid_2d::Kelgrid2D& master, const std::string& frame,
                              const ros::Time& stamp, const ValueMapping& mapping) {
  MasterGridView view;
  view.header.frame_id = frame;
  view.header.stamp = stamp;
  view.info.map_load_time = stamp;
  view.info.resolution = static_cast<float>(master.getResolution());
  view.info.width = master.getSizeInCellsX();
  view.info.height = master.getSizeInCellsY();
  view.info.origin.position.x = master.getOriginX();
  view.info.origin.position.y = master.getOriginY();
  // The identity rotation; the message's default of all zeros is not a valid quaternion.
  view.info.origin.orientation.w = 1.0;
  view.cells = master.getCharMap();
  // Only the address is kept, so the mapping must outlive the view, just as the master's cells
  // must. A temporary passed here would leave the view pointing at nothing.
  view.mapping = &mapping;
  return view;
}

}  // namespace kelgrid_node
