// The layer bases: setup, the enabled flag, type information across the class chain, and the
// grid's own virtual operations left untouched.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {
namespace {

// Reaches the grid's protected virtual operations as named through each host class. Had a
// host class overridden one, the pointer's class would be that host class, not Kelgrid2D.
template <class Base>
struct GridSlots : Base {
  using DeleteMaps = decltype(&GridSlots::deleteMaps);
  using ResetMaps = decltype(&GridSlots::resetMaps);
  using InitMaps = decltype(&GridSlots::initMaps);
  using UpdateOrigin = decltype(&GridSlots::updateOrigin);
};

template <class Base>
constexpr bool keepsGridVirtuals() {
  using S = GridSlots<Base>;
  return std::is_same_v<typename S::DeleteMaps, void (Kelgrid2D::*)()> &&
         std::is_same_v<typename S::ResetMaps, void (Kelgrid2D::*)()> &&
         std::is_same_v<typename S::InitMaps, void (Kelgrid2D::*)(unsigned int, unsigned int)> &&
         std::is_same_v<typename S::UpdateOrigin, void (Kelgrid2D::*)(double, double)>;
}

static_assert(keepsGridVirtuals<KelgridLayer>());
static_assert(keepsGridVirtuals<StaticLayer>());
static_assert(!std::is_copy_constructible_v<Layer> && !std::is_copy_assignable_v<StaticLayer>);

class RecordingLayer : public Layer {
 public:
  explicit RecordingLayer(std::vector<std::string>* log) : log_(log) {}
  void onInitialize() override {
    log_->push_back("init " + getName() + (getLayerStack() != nullptr ? " in stack" : ""));
  }

 private:
  std::vector<std::string>* log_;
};

TEST(LayerTest, SetupStoresStackAndNameThenInitialises) {
  std::vector<std::string> log;
  RecordingLayer layer(&log);
  EXPECT_EQ(layer.getLayerStack(), nullptr);
  EXPECT_TRUE(layer.isEnabled());

  LayerStack stack;
  layer.setup(&stack, "critical");
  EXPECT_EQ(layer.getLayerStack(), &stack);
  EXPECT_EQ(layer.getName(), "critical");
  EXPECT_EQ(log, std::vector<std::string>{"init critical in stack"});
}

TEST(LayerTest, ActivateAndDeactivateSetTheEnabledFlag) {
  Layer layer;
  layer.deactivate();
  EXPECT_FALSE(layer.isEnabled());
  layer.deactivate();
  EXPECT_FALSE(layer.isEnabled());
  layer.activate();
  EXPECT_TRUE(layer.isEnabled());
}

TEST(LayerTest, BaseHooksChangeNothing) {
  Layer layer;
  double min_x = 1, min_y = 2, max_x = 3, max_y = 4;
  layer.updateBounds(0, 0, 0, &min_x, &min_y, &max_x, &max_y);
  EXPECT_EQ(min_x, 1);
  EXPECT_EQ(min_y, 2);
  EXPECT_EQ(max_x, 3);
  EXPECT_EQ(max_y, 4);
  Kelgrid2D master(2, 2, 1.0, 0.0, 0.0, FREE_SPACE);
  layer.updateCosts(master, 0, 0, 2, 2);
  layer.onFootprintChanged();
  layer.reset();
  EXPECT_EQ(master.getCost(1, 1), FREE_SPACE);
  EXPECT_FALSE(layer.setParameter("reach", 1.0));  // a host reports the unknown key
}

TEST(LayerTest, StaticLayerCastsAcrossBothBasesAndDiesThroughEither) {
  std::shared_ptr<Layer> layer = std::make_shared<StaticLayer>();
  ASSERT_NE(std::dynamic_pointer_cast<StaticLayer>(layer), nullptr);
  std::shared_ptr<Kelgrid2D> grid = std::dynamic_pointer_cast<Kelgrid2D>(layer);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(dynamic_cast<Layer*>(grid.get()), layer.get());
  EXPECT_EQ(grid->getSizeInCellsX(), 0u);
  EXPECT_EQ(grid->getDefaultValue(), NO_INFORMATION);

  // Deleting through the second base runs the whole chain (ASan reports anything left).
  Kelgrid2D* raw = new StaticLayer;
  delete raw;
}

}  // namespace
}  // namespace kelgrid_2d
