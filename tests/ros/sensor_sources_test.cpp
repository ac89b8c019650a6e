// The node's reading of scans and clouds into the global frame, without a graph: beams with and
// without an echo, a turned and moved sensor, and clouds whose layout does not fit their data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "sensor_sources.h"

namespace kelgrid_node {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The sensor at (2, 1) in the global frame, turned a quarter left.
geometry_msgs::Transform quarterLeftAt21() {
  geometry_msgs::Transform t;
  t.translation.x = 2.0;
  t.translation.y = 1.0;
  t.translation.z = 0.3;
  t.rotation.z = std::sin(M_PI / 4);
  t.rotation.w = std::cos(M_PI / 4);
  return t;
}

TEST(SensorSources, ScanBeamsWithAndWithoutEcho) {
  sensor_msgs::LaserScan scan;
  scan.angle_min = 0.0f;
  scan.angle_increment = static_cast<float>(M_PI / 2);
  scan.range_min = 0.1f;
  scan.range_max = 4.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Ahead 1 m (echo), left: no echo, behind: NaN, right: too close; then 4 m = range_max.
  scan.ranges = {1.0f, inf, nan, 0.05f, 4.0f};
  const auto t = quarterLeftAt21();

  const ScanBeams far = scanBeams(scan, t, 10.0);  // the clear range beyond range_max
  EXPECT_DOUBLE_EQ(far.origin_x, 2.0);
  EXPECT_DOUBLE_EQ(far.origin_y, 1.0);
  ASSERT_EQ(far.hits.size(), 2u);
  EXPECT_NEAR(far.hits[0], 2.0, 1e-6);  // ahead of a sensor turned left is +y
  EXPECT_NEAR(far.hits[1], 2.0, 1e-6);
  ASSERT_EQ(far.misses.size(), 4u);
  EXPECT_NEAR(far.misses[0], -2.0, 1e-6) << "a beam without echo clears no farther than 4 m";
  EXPECT_NEAR(far.misses[1], 1.0, 1e-6);
  EXPECT_NEAR(far.misses[2], 2.0, 1e-6);  // the 4 m beam, at 2 pi: +y again
  EXPECT_NEAR(far.misses[3], 5.0, 1e-6);
  EXPECT_EQ(far.invalid, 2u);

  const ScanBeams near = scanBeams(scan, t, 1.5);  // the clear range within range_max
  ASSERT_EQ(near.misses.size(), 4u);
  EXPECT_NEAR(near.misses[0], 0.5, 1e-6);
  const ScanBeams unlimited = scanBeams(scan, t, kInf);
  EXPECT_NEAR(unlimited.misses[0], -2.0, 1e-6);
}

sensor_msgs::PointCloud2 cloudOf(const std::vector<float>& xyz) {
  sensor_msgs::PointCloud2 cloud;
  const char* names[3] = {"x", "y", "z"};
  for (uint32_t k = 0; k < 3; ++k) {
    sensor_msgs::PointField f;
    f.name = names[k];
    f.offset = 4 * k;
    f.datatype = sensor_msgs::PointField::FLOAT32;
    f.count = 1;
    cloud.fields.push_back(f);
  }
  cloud.point_step = 16;  // a padding float after z
  cloud.height = 1;
  cloud.width = static_cast<uint32_t>(xyz.size() / 3);
  cloud.row_step = cloud.point_step * cloud.width;
  cloud.data.resize(cloud.row_step);
  for (size_t i = 0; i < cloud.width; ++i) std::memcpy(&cloud.data[16 * i], &xyz[3 * i], 12);
  return cloud;
}

TEST(SensorSources, CloudPointsAndCloudsThatDoNotFitTheirData) {
  const auto t = quarterLeftAt21();
  const auto points = cloudPoints(cloudOf({1, 0, 0.5f, 0, 2, 0}), t);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].x, 2.0, 1e-6);
  EXPECT_NEAR(points[0].y, 2.0, 1e-6);
  EXPECT_NEAR(points[0].z, 0.8, 1e-6);
  EXPECT_NEAR(points[1].x, 0.0, 1e-6);
  EXPECT_NEAR(points[1].y, 1.0, 1e-6);

  struct Bad {
    const char* name;
    void (*spoil)(sensor_msgs::PointCloud2&);
  };
  const Bad bad[] = {
      {"short data", [](sensor_msgs::PointCloud2& c) { c.data.resize(c.data.size() - 1); }},
      {"rows beyond data", [](sensor_msgs::PointCloud2& c) { c.height = 3; }},
      {"points wider than a row", [](sensor_msgs::PointCloud2& c) { c.width += 1; }},
      {"field beyond the point", [](sensor_msgs::PointCloud2& c) { c.fields[2].offset = 14; }},
      {"no z", [](sensor_msgs::PointCloud2& c) { c.fields.pop_back(); }},
      {"z as float64", [](sensor_msgs::PointCloud2& c) { c.fields[2].datatype = 8; }},
      {"big-endian", [](sensor_msgs::PointCloud2& c) { c.is_bigendian = true; }},
  };
  for (const Bad& b : bad) {
    auto cloud = cloudOf({1, 0, 0.5f, 0, 2, 0});
    b.spoil(cloud);
    EXPECT_THROW(cloudPoints(cloud, t), std::runtime_error) << b.name;
  }
}

}  // namespace
}  // namespace kelgrid_node
