# Finds the header-only message records (geometry_msgs, nav_msgs, map_msgs from Debian's
# lib*-msgs-dev packages) and provides them as the imported target kelgrid_2d::msg_headers.
# Nothing of theirs is linked.
find_path(KelgridMsgHeaders_GEOMETRY_DIR geometry_msgs/Point.h)
find_path(KelgridMsgHeaders_NAV_DIR nav_msgs/OccupancyGrid.h)
find_path(KelgridMsgHeaders_MAP_DIR map_msgs/OccupancyGridUpdate.h)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(KelgridMsgHeaders
  REQUIRED_VARS KelgridMsgHeaders_GEOMETRY_DIR KelgridMsgHeaders_NAV_DIR KelgridMsgHeaders_MAP_DIR)
if(KelgridMsgHeaders_FOUND AND NOT TARGET kelgrid_2d::msg_headers)
  add_library(kelgrid_2d::msg_headers INTERFACE IMPORTED)
  set(_dirs ${KelgridMsgHeaders_GEOMETRY_DIR} ${KelgridMsgHeaders_NAV_DIR} ${KelgridMsgHeaders_MAP_DIR})
  list(REMOVE_DUPLICATES _dirs)
  set_target_properties(kelgrid_2d::msg_headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_dirs}")
  unset(_dirs)
endif()
