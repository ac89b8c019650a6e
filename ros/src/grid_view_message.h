#ifndef KELGRID_NODE_GRID_VIEW_MESSAGE_H
#define KELGRID_NODE_GRID_VIEW_MESSAGE_H

#include <kelgrid_2d/kelgrid_2d.h>
#include <nav_msgs/OccupancyGrid.h>
#include <ros/message_traits.h>
#include <ros/serialization.h>

#include <cstdint>
#include <string>

#include "value_mapping.h"

namespace kelgrid_node {

// The whole master published as a nav_msgs/OccupancyGrid without building one: publishing this
// view writes the grid's cells, through the value mapping, straight into the bytes roscpp
// sends. A filled OccupancyGrid would copy the 16 MB of a 4000 x 4000 grid twice per
// publication (into the message, then into its serialisation); this copies it once. The view
// reads the grid while it is published, so it is published under the master's mutex.
//
// Its type traits are OccupancyGrid's, so subscribers see an ordinary OccupancyGrid; the bytes
// are the same (tests compare them).
struct MasterGridView {
  std_msgs::Header header;
  nav_msgs::MapMetaData info;
  const unsigned char* cells = nullptr;  // info.width x info.height costs, row by row
  const ValueMapping* mapping = nullptr;
};

// The view of `master` in `frame`; valid while the master is neither changed nor resized.
MasterGridView masterGridView(const kelgrid_2d::Kelgrid2D& master, const std::string& frame,
                              const ros::Time& stamp, const ValueMapping& mapping);

}  // namespace kelgrid_node

namespace ros {
namespace message_traits {

template <>
struct IsMessage<kelgrid_node::MasterGridView> : TrueType {};
template <>
struct HasHeader<kelgrid_node::MasterGridView> : TrueType {};
template <>
struct MD5Sum<kelgrid_node::MasterGridView> {
  static const char* value() { return MD5Sum<nav_msgs::OccupancyGrid>::value(); }
  static const char* value(const kelgrid_node::MasterGridView&) { return value(); }
};
template <>
struct DataType<kelgrid_node::MasterGridView> {
  static const char* value() { return DataType<nav_msgs::OccupancyGrid>::value(); }
  static const char* value(const kelgrid_node::MasterGridView&) { return value(); }
};
template <>
struct Definition<kelgrid_node::MasterGridView> {
  static const char* value() { return Definition<nav_msgs::OccupancyGrid>::value(); }
  static const char* value(const kelgrid_node::MasterGridView&) { return value(); }
};

}  // namespace message_traits

namespace serialization {

// OccupancyGrid's layout: header, info, then data as a uint32 count and the bytes.
template <>
struct Serializer<kelgrid_node::MasterGridView> {
  static uint32_t cellCount(const kelgrid_node::MasterGridView& view) {
    return view.info.width * view.info.height;  // a grid indexes at most 2^32 - 1 cells
  }
  template <typename Stream>
  static void write(Stream& stream, const kelgrid_node::MasterGridView& view) {
    stream.next(view.header);
    stream.next(view.info);
    const uint32_t count = cellCount(view);
    stream.next(count);
    if (count == 0) return;
    uint8_t* out = stream.advance(count);
    kelgrid_node::mapValues(view.cells, reinterpret_cast<int8_t*>(out), count, *view.mapping);
  }
  static uint32_t serializedLength(const kelgrid_node::MasterGridView& view) {
    return serializationLength(view.header) + serializationLength(view.info) + 4 + cellCount(view);
  }
};

}  // namespace serialization
}  // namespace ros

#endif  // KELGRID_NODE_GRID_VIEW_MESSAGE_H
