// The layered master grid: adding, resizing and the two passes of an update.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"
#include "layer_test_util.h"

namespace kelgrid_2d {
namespace {

using Log = std::vector<std::string>;

// Widens the bounds by a fixed world box and records every call it receives.
class ProbeLayer : public Layer {
 public:
  ProbeLayer(Log* log, double min_x, double min_y, double max_x, double max_y)
      : log_(log), box_{min_x, min_y, max_x, max_y} {}
  explicit ProbeLayer(Log* log) : log_(log), widens_(false) {}

  void updateBounds(double pose_x, double pose_y, double /*pose_yaw*/, double* min_x, double* min_y,
                    double* max_x, double* max_y) override {
    log_->push_back(getName() + " bounds " + std::to_string(static_cast<int>(pose_x)) + "," +
                    std::to_string(static_cast<int>(pose_y)));
    if (!widens_) return;
    *min_x = std::min(*min_x, box_[0]);
    *min_y = std::min(*min_y, box_[1]);
    *max_x = std::max(*max_x, box_[2]);
    *max_y = std::max(*max_y, box_[3]);
  }
  void updateCosts(Kelgrid2D& /*master*/, int first_x, int first_y, int end_x, int end_y) override {
    log_->push_back(getName() + " costs [" + std::to_string(first_x) + "," + std::to_string(end_x) +
                    ")x[" + std::to_string(first_y) + "," + std::to_string(end_y) + ")");
  }
  void matchSize() override { log_->push_back(getName() + " match"); }
  void onInitialize() override { log_->push_back(getName() + " init"); }

 private:
  Log* log_;
  double box_[4] = {0, 0, 0, 0};
  bool widens_ = true;
};

TEST(LayerStackTest, MasterStartsEmptyAndUnknown) {
  LayerStack stack;
  EXPECT_EQ(stack.master().getSizeInCellsX(), 0u);
  EXPECT_EQ(stack.master().getCharMap(), nullptr);
  EXPECT_EQ(stack.master().getDefaultValue(), NO_INFORMATION);
}

TEST(LayerStackTest, AddSetsUpResizeMatchesEveryLayer) {
  Log log;
  LayerStack stack;
  auto a = std::make_shared<ProbeLayer>(&log);
  auto b = std::make_shared<ProbeLayer>(&log);
  stack.add(a, "a");
  stack.add(b);
  EXPECT_EQ(a->getLayerStack(), &stack);
  EXPECT_EQ(b->getName(), "layer_1");
  EXPECT_THROW(stack.add(nullptr), std::invalid_argument);
  ASSERT_EQ(stack.layers().size(), 2u);

  stack.resize(10, 8, 0.5, -2.0, 1.0);
  EXPECT_EQ(log, (Log{"a init", "layer_1 init", "a match", "layer_1 match"}));
  const Kelgrid2D& m = stack.master();
  EXPECT_EQ(m.getSizeInCellsX(), 10u);
  EXPECT_EQ(m.getSizeInCellsY(), 8u);
  EXPECT_EQ(m.getResolution(), 0.5);
  EXPECT_EQ(m.getOriginX(), -2.0);
  EXPECT_EQ(m.getOriginY(), 1.0);
  EXPECT_EQ(m.getCost(9, 7), NO_INFORMATION);
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { stack_.resize(10, 8, 1.0, 0.0, 0.0); }
  std::shared_ptr<ProbeLayer> add(const std::string& name, double x0, double y0, double x1,
                                  double y1) {
    auto layer = std::make_shared<ProbeLayer>(&log_, x0, y0, x1, y1);
    stack_.add(layer, name);
    return layer;
  }
  Log log_;
  LayerStack stack_;
};

TEST_F(UpdateTest, AllBoundsFirstThenAllCostsInOrderOverTheUnion) {
  add("a", 2.5, 1.5, 4.0, 3.2);
  add("b", 1.2, 2.0, 3.0, 5.9);
  log_.clear();
  stack_.update(7, 3, 0.5);
  EXPECT_EQ(log_,
            (Log{"a bounds 7,3", "b bounds 7,3", "a costs [1,5)x[1,6)", "b costs [1,5)x[1,6)"}));
  int x0, y0, xn, yn;
  stack_.getUpdatedBounds(x0, y0, xn, yn);
  EXPECT_EQ(x0, 1);
  EXPECT_EQ(y0, 1);
  EXPECT_EQ(xn, 5);
  EXPECT_EQ(yn, 6);
}

TEST_F(UpdateTest, WindowIsClippedToTheMaster) {
  add("a", -50.0, -3.0, 1e9, 7.99);
  log_.clear();
  stack_.update(0, 0, 0);
  EXPECT_EQ(log_.back(), "a costs [0,10)x[0,8)");
}

TEST_F(UpdateTest, DisabledLayersAreSkippedInBothPasses) {
  add("a", 1.0, 1.0, 2.0, 2.0);
  auto b = add("b", 0.0, 0.0, 9.0, 7.0);
  b->deactivate();
  log_.clear();
  stack_.update(0, 0, 0);
  EXPECT_EQ(log_, (Log{"a bounds 0,0", "a costs [1,3)x[1,3)"}));
}

TEST_F(UpdateTest, NothingIsWrittenWithoutBoundsOrCells) {
  stack_.add(std::make_shared<ProbeLayer>(&log_), "quiet");  // widens nothing
  log_.clear();
  stack_.update(0, 0, 0);
  EXPECT_EQ(log_, (Log{"quiet bounds 0,0"}));

  LayerStack empty;  // a master without cells
  empty.add(std::make_shared<ProbeLayer>(&log_, 0, 0, 1, 1), "e");
  log_.clear();
  empty.update(0, 0, 0);
  EXPECT_EQ(log_, (Log{"e bounds 0,0"}));
}

TEST(LayerStackTest, StaticLayerMergesIntoAnOffsetMaster) {
  LayerStack stack;
  stack.resize(6, 4, 1.0, -2.0, -1.0);
  auto layer = std::make_shared<StaticLayer>();
  layer->incomingMap(test::makeMap(2, 2, {100, 0, 255, 100}, 1.0, 1.0, 0.0));
  stack.add(layer);
  stack.update(0, 0, 0);
  // The map's cell (0, 0) lies at master cell (3, 1).
  std::vector<unsigned char> expected(24, NO_INFORMATION);
  expected[1 * 6 + 3] = LETHAL_OBSTACLE;
  expected[1 * 6 + 4] = FREE_SPACE;
  expected[2 * 6 + 4] = LETHAL_OBSTACLE;
  EXPECT_EQ(test::cells(stack.master()), expected);
}

TEST(LayerStackTest, LayersOutlivingTheStackForgetIt) {
  auto layer = std::make_shared<StaticLayer>();
  {
    LayerStack stack;
    stack.add(layer);
    EXPECT_NE(layer->getLayerStack(), nullptr);
  }
  EXPECT_EQ(layer->getLayerStack(), nullptr);
  layer->matchSize();
}

}  // namespace
}  // namespace kelgrid_2d
