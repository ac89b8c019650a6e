// A layered master whose master grid or layer grid could not be allocated: the host catches
// std::bad_alloc and carries on cycling. The cycles must write nothing through a missing array,
// and the next successful allocation must bring everything back.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "failing_array_new.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"

namespace kg = kelgrid_2d;
using kg::test::ArrayNewFailure;

namespace {

nav_msgs::OccupancyGrid occupancyMap(unsigned int width, unsigned int height, int8_t value) {
  nav_msgs::OccupancyGrid map;
  map.info.width = width;
  map.info.height = height;
  map.info.resolution = 1.0f;
  map.data.assign(size_t{width} * height, value);
  return map;
}

}  // namespace

TEST(LayerAllocationFailure, CyclesAfterAFailedMasterResizeWriteNothing) {
  kg::LayerStack stack;
  auto layer = std::make_shared<kg::StaticLayer>();
  stack.add(layer);
  layer->incomingMap(occupancyMap(4, 3, 100));
  stack.resize(4, 3, 1.0, 0.0, 0.0);
  {
    ArrayNewFailure fail;
    EXPECT_THROW(stack.resize(8, 6, 1.0, 0.0, 0.0), std::bad_alloc);
  }
  EXPECT_EQ(stack.master().getCharMap(), nullptr);
  stack.update(1.0, 1.0, 0.0);   // no array to write into: nothing happens
  stack.updateOrigin(3.0, 2.0);  // nor to move

  stack.resize(4, 3, 1.0, 0.0, 0.0);
  stack.update(1.0, 1.0, 0.0);
  EXPECT_EQ(stack.master().getCost(3, 2), kg::LETHAL_OBSTACLE);
}

TEST(LayerAllocationFailure, CyclesAfterAFailedLayerMapWriteNothing) {
  kg::LayerStack stack;
  auto layer = std::make_shared<kg::StaticLayer>();
  stack.add(layer);
  stack.resize(4, 3, 1.0, 0.0, 0.0);
  {
    ArrayNewFailure fail;
    EXPECT_THROW(layer->incomingMap(occupancyMap(4, 3, 100)), std::bad_alloc);
  }
  stack.update(1.0, 1.0, 0.0);  // the layer holds no array to read from
  for (unsigned int i = 0; i < 12; ++i)
    EXPECT_EQ(stack.master().getCharMap()[i], kg::NO_INFORMATION);

  layer->incomingMap(occupancyMap(4, 3, 100));
  stack.update(1.0, 1.0, 0.0);
  EXPECT_EQ(stack.master().getCost(0, 0), kg::LETHAL_OBSTACLE);
}
