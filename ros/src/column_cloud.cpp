// The column layer's marked height cells as a PointCloud2 for viewers.
#include "column_cloud.h"

#include <cstring>

namespace kelgrid_node {

// Goes over the columns twice: first to count the set bits, so the buffer is sized once, then to
// write one point for each.
sensor_msgs::PointCloud2 markedCellCloud(const kelgrid_2d::ColumnObservationLayer& layer,
                                         const std::string& frame, const ros::Time& stamp) {
  sensor_msgs::PointCloud2 cloud;
  cloud.header.frame_id = frame;
  cloud.header.stamp = stamp;
  cloud.height = 1;
  cloud.is_bigendian = false;
  cloud.is_dense = true;
  // Three 4-byte floats at offsets 0, 4 and 8. The fields below and the array copied in the last
  // loop must keep to this layout.
  cloud.point_step = 12;
  const char* const names[3] = {"x", "y", "z"};
  for (uint32_t k = 0; k < 3; ++k) {
    sensor_msgs::PointField field;
    field.name = names[k];
    field.offset = 4 * k;
    field.datatype = sensor_msgs::PointField::FLOAT32;
    field.count = 1;
    cloud.fields.push_back(field);
  }
  const uint16_t* columns = layer.columnData();
  const std::size_t w = layer.getSizeInCellsX(), h = layer.getSizeInCellsY();
  std::size_t marked = 0;
  if (columns != nullptr) {
    // Each set bit is one marked height cell, so a column of binary 101 adds 2.
    for (std::size_t i = 0; i < w * h; ++i)
      marked += static_cast<std::size_t>(__builtin_popcount(columns[i]));
  }
  cloud.data.resize(marked * cloud.point_step);
  const double res = layer.getResolution(), dz = layer.getHeightResolution();
  uint8_t* out = cloud.data.data();
  for (std::size_t y = 0; y < h && columns != nullptr; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // Bit k stands for height cell k, and the loop ends once no higher bit is set. Binary 101
      // with a floor of 0 and a height step of 0.2 gives points at z 0.1 and 0.5.
      for (unsigned int bits = columns[y * w + x], k = 0; bits != 0; bits >>= 1, ++k) {
        if ((bits & 1u) == 0) continue;
        const float p[3] = {static_cast<float>(layer.getOriginX() + (x + 0.5) * res),
                            static_cast<float>(layer.getOriginY() + (y + 0.5) * res),
                            static_cast<float>(layer.getFloorHeight() + (k + 0.5) * dz)};
        std::memcpy(out, p, sizeof(p));
        out += sizeof(p);
      }
    }
  }
  cloud.width = static_cast<uint32_t>(marked);
  cloud.row_step = cloud.width * cloud.point_step;
  return cloud;
}

void ColumnsPublisher::advertise(ros::NodeHandle& private_nh,
                                 const std::vector<NodeLayer>& layers) {
  for (const NodeLayer& layer : layers) {
    // The cast gives null for other kinds of layer, which are passed over. The shared pointer
    // keeps each column layer alive with this publisher.
    if (auto columns =
            std::dynamic_pointer_cast<kelgrid_2d::ColumnObservationLayer>(layer.made.layer))
      layers_.push_back(std::move(columns));
  }
  if (!layers_.empty()) publisher_ = private_nh.advertise<sensor_msgs::PointCloud2>("columns", 1);
}

void ColumnsPublisher::publish(const std::string& frame, const ros::Time& stamp) {
  // Without column layers the publisher was never advertised, so that test comes first.
  if (layers_.empty() || publisher_.getNumSubscribers() == 0) return;
  sensor_msgs::PointCloud2 cloud = markedCellCloud(*layers_[0], frame, stamp);
  for (std::size_t i = 1; i < layers_.size(); ++i) {
    const sensor_msgs::PointCloud2 more = markedCellCloud(*layers_[i], frame, stamp);
    // The clouds can be joined byte for byte because they share one point layout and have a single
    // row. Widths of 10 and 5 give 15 points and a row step of 180.
    cloud.data.insert(cloud.data.end(), more.data.begin(), more.data.end());
    cloud.width += more.width;
  }
  cloud.row_step = cloud.width * cloud.point_step;
  publisher_.publish(cloud);
}

}  // namespace kelgrid_node
