// The node's ~columns cloud: the centres of the marked height cells, read back with the node's
// own cloud reader, against the cells the observation marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "column_cloud.h"
#include "kelgrid_2d/plugin_loader.h"
#include "sensor_sources.h"

namespace kelgrid_node {
namespace {

TEST(ColumnCloud, HoldsTheCentreOfEveryMarkedHeightCell) {
  auto layer = std::dynamic_pointer_cast<kelgrid_2d::ColumnObservationLayer>(
      kelgrid_2d::PluginLoader().createLayer("columns"));
  ASSERT_TRUE(layer);
  EXPECT_EQ(markedCellCloud(*layer, "map", ros::Time(1.0)).width, 0u) << "no grid yet";

  layer->setColumns(0.25, 0.1, 4);
  layer->resizeMap(6, 3, 0.5, 1.0, 2.0);
  // Marks: floor cell (4, 1) at heights 0.35-0.6 (cell 1) and 0.85-1.1 (cell 3); (1, 2) at 0.1.
  const double inf = std::numeric_limits<double>::infinity();
  const double xyz[] = {3.2, 2.7, 0.4, 3.3, 2.6, 0.9, 1.7, 3.4, 0.1};
  layer->addObservation(1.1, 2.1, 0.5, xyz, 3, inf, inf);
  const sensor_msgs::PointCloud2 cloud = markedCellCloud(*layer, "map", ros::Time(1.0));
  EXPECT_EQ(cloud.header.frame_id, "map");
  EXPECT_EQ(cloud.width, 3u);

  geometry_msgs::Transform identity;
  identity.rotation.w = 1.0;
  std::vector<geometry_msgs::Point> points = cloudPoints(cloud, identity);
  std::vector<std::vector<double>> got;
  for (const auto& p : points) got.push_back({p.x, p.y, p.z});
  std::sort(got.begin(), got.end());
  const std::vector<std::vector<double>> want = {
      {1.75, 3.25, 0.225}, {3.25, 2.75, 0.475}, {3.25, 2.75, 0.975}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-6) << i << ", " << k;
}

}  // namespace
}  // namespace kelgrid_node
