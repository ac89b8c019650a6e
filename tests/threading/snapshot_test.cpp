// A planning thread plans on snapshots while the stack's cycles rewrite the master. Every cycle
// paints the whole master (and a static layer's grid) with one value of its own, so a snapshot
// taken half-way through a cycle, or one that changes while held, shows two values.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../host/layer_test_util.h"
#include "kelgrid_2d/distance_query.h"
#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/footprint_cost.h"
#include "kelgrid_2d/grid_snapshot.h"
#include "kelgrid_2d/layer_stack.h"

namespace kg = kelgrid_2d;

namespace {

// Writes `value` into every master cell of every cycle, row by row, so a reader racing a cycle
// would see the rows before and after the write differ.
class PaintLayer : public kg::Layer {
 public:
  void updateBounds(double, double, double, double* min_x, double* min_y, double* max_x,
                    double* max_y) override {
    *min_x = -1e9;
    *min_y = -1e9;
    *max_x = 1e9;
    *max_y = 1e9;
  }
  void updateCosts(kg::Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) override {
    for (int y = first_y; y < end_y; ++y)
      for (int x = first_x; x < end_x; ++x) master.setCost(x, y, value);
  }
  unsigned char value = 0;  // changed under the master's mutex
};

geometry_msgs::Point point(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

bool uniform(const kg::Kelgrid2D& grid, unsigned char& value) {
  const unsigned char* p = grid.getCharMap();
  const std::size_t n = std::size_t(grid.getSizeInCellsX()) * grid.getSizeInCellsY();
  value = p[0];
  for (std::size_t i = 1; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

TEST(Snapshot, APlannerReadsSnapshotsWhileCyclesRun) {
  kg::LayerStack stack;
  auto paint = std::make_shared<PaintLayer>();
  auto floor = std::make_shared<kg::StaticLayer>();
  stack.add(paint, "paint");
  stack.add(floor, "floor");
  floor->setMergeEnabled(false);
  stack.resize(60, 40, 0.05, 0.0, 0.0);
  const unsigned int layer_cells = 60 * 40;
  floor->incomingMap(kg::test::makeMap(60, 40, std::vector<unsigned char>(layer_cells, 0), 0.05));
  stack.update(0, 0, 0);

  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0};
  std::atomic<int> torn{0};
  std::thread planner([&] {
    const std::vector<geometry_msgs::Point> footprint =
        kg::placeFootprint({point(0.2, 0.1), point(-0.2, 0.1), point(-0.2, -0.1)}, 1.5, 1.0, 0.3);
    while (!stop.load()) {
      const std::shared_ptr<const kg::GridSnapshot> master = stack.snapshot();
      const std::shared_ptr<const kg::GridSnapshot> layer = stack.snapshot(floor.get());
      unsigned char before = 0, after = 0, layer_value = 0;
      if (!uniform(master->grid(), before)) ++torn;
      if (!uniform(layer->grid(), layer_value)) ++torn;
      // Queries on the snapshot while cycles go on.
      const kg::FootprintCost cost = kg::footprintCost(master->grid(), footprint);
      if (!cost.inside || cost.max_cost != before) ++torn;
      const kg::DistanceMap distance(master->grid(), kg::LETHAL_OBSTACLE);
      (void)distance.distance(1.0, 1.0);
      // Held while cycles run: unchanged.
      std::this_thread::yield();
      if (!uniform(master->grid(), after) || after != before) ++torn;
      ++snapshots;
    }
  });

  for (int cycle = 1; cycle <= 300 || snapshots.load() < 20; ++cycle) {
    {
      boost::unique_lock<boost::recursive_mutex> lock(*stack.master().getMutex());
      paint->value = static_cast<unsigned char>(cycle % 250);
      floor->incomingMap(kg::test::makeMap(
          60, 40, std::vector<unsigned char>(layer_cells, static_cast<unsigned char>(cycle % 100)),
          0.05));
    }
    stack.update(0, 0, 0);
  }
  stop = true;
  planner.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(snapshots.load(), 20);
}

TEST(Snapshot, CopiesTheGridAndRefusesLayersItCannotCopy) {
  kg::LayerStack stack;
  auto paint = std::make_shared<PaintLayer>();
  stack.add(paint, "paint");
  stack.resize(5, 3, 0.5, -1.0, 2.0);
  paint->value = 77;
  stack.update(0, 0, 0);
  const auto snap = stack.snapshot();
  const kg::Kelgrid2D& g = snap->grid();
  EXPECT_EQ(g.getSizeInCellsX(), 5u);
  EXPECT_EQ(g.getSizeInCellsY(), 3u);
  EXPECT_EQ(g.getResolution(), 0.5);
  EXPECT_EQ(g.getOriginX(), -1.0);
  EXPECT_EQ(g.getOriginY(), 2.0);
  EXPECT_EQ(kg::test::cells(g), std::vector<unsigned char>(15, 77));
  EXPECT_NE(g.getCharMap(), stack.master().getCharMap());
  paint->value = 5;
  stack.update(0, 0, 0);
  EXPECT_EQ(g.getCost(2, 1), 77);  // the snapshot keeps its moment

  // A layer that is no grid, and one of another stack.
  EXPECT_THROW(stack.snapshot(paint.get()), std::invalid_argument);
  kg::StaticLayer stranger;
  EXPECT_THROW(stack.snapshot(&stranger), std::invalid_argument);
  // An empty master gives an empty snapshot.
  EXPECT_EQ(kg::LayerStack().snapshot()->grid().getCharMap(), nullptr);
}

}  // namespace
