// The adapter's parts one by one: validity against the footprint query's own count, the band's
// settings, clearance against brute force, and motions across a wall thinner than OMPL's own
// validator's step.
#include <gtest/gtest.h>

#include <ompl/base/DiscreteMotionValidator.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/spaces/SE2StateSpace.h>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/footprint_cost.h"
#include "kelgrid_2d/ompl/grid_cost_objective.h"
#include "kelgrid_2d/ompl/grid_motion_validator.h"
#include "kelgrid_2d/ompl/se2_on_grid.h"
#include "planning_maps.h"

namespace ob = ompl::base;
namespace kg = kelgrid_2d;
using kg::planning::GridRobot;

namespace {

struct Space {
  explicit Space(const kg::Kelgrid2D& grid, const GridRobot& robot)
      : snapshot(kg::takeSnapshot(grid)), space(kg::planning::se2SpaceFor(grid)) {
    si = std::make_shared<ob::SpaceInformation>(space);
    kg::planning::useGrid(si, snapshot, robot);
    si->setup();
  }
  ob::ScopedState<ob::SE2StateSpace> state(double x, double y, double yaw) const {
    ob::ScopedState<ob::SE2StateSpace> s(space);
    s->setXY(x, y);
    s->setYaw(yaw);
    return s;
  }
  std::shared_ptr<const kg::GridSnapshot> snapshot;
  std::shared_ptr<ob::SE2StateSpace> space;
  ob::SpaceInformationPtr si;
};

// Costs of every kind scattered over a small grid.
kg::Kelgrid2D mixedGrid() {
  kg::Kelgrid2D grid(80, 60, 0.05, -1.0, 0.5, kg::FREE_SPACE);
  std::mt19937 rng(3);
  const unsigned char kinds[] = {kg::INSCRIBED_INFLATED_OBSTACLE, kg::LETHAL_OBSTACLE,
                                 kg::NO_INFORMATION, 200, kg::UNPREFERRED_SPACE};
  std::uniform_int_distribution<int> kind(0, 4), cx(0, 79), cy(0, 59);
  for (int i = 0; i < 40; ++i) grid.setCost(cx(rng), cy(rng), kinds[kind(rng)]);
  return grid;
}

TEST(GridValidityChecker, AgreesWithTheFootprintQueryForEveryBand) {
  const kg::Kelgrid2D grid = mixedGrid();
  struct Band {
    unsigned char lethal;
    bool unknown;
  };
  for (const Band b : {Band{253, true}, Band{253, false}, Band{254, true}, Band{200, false}}) {
    GridRobot robot;
    robot.footprint = kg::test::boxFootprint(0.4, 0.25);
    robot.lethal = b.lethal;
    robot.unknown_is_obstacle = b.unknown;
    const Space space(grid, robot);
    std::mt19937 rng(b.lethal + b.unknown);
    std::uniform_real_distribution<double> x(-1.2, 3.2), y(0.3, 3.7), yaw(-M_PI, M_PI);
    int valid = 0;
    for (int i = 0; i < 3000; ++i) {
      const kg::Pose2D pose{x(rng), y(rng), yaw(rng)};
      const kg::FootprintCost cost = kg::footprintCost(grid, robot.footprint, pose);
      const std::size_t colliding =
          cost.countBetween(b.lethal, kg::LETHAL_OBSTACLE) + (b.unknown ? cost.anyUnknown() : 0);
      const bool expected = cost.inside && colliding == 0;
      ASSERT_EQ(space.si->isValid(space.state(pose.x, pose.y, pose.yaw).get()), expected)
          << int(b.lethal) << " " << b.unknown << " at " << pose.x << ", " << pose.y;
      valid += expected;
    }
    EXPECT_GT(valid, 300);
    EXPECT_LT(valid, 2700);
  }
}

TEST(GridValidityChecker, ClearanceIsTheOutlinesDistanceToTheNearestObstacle) {
  kg::Kelgrid2D grid(100, 80, 0.05, 0.0, 0.0, kg::FREE_SPACE);
  for (unsigned int y = 20; y < 30; ++y) grid.setCost(70, y, kg::LETHAL_OBSTACLE);
  grid.setCost(10, 70, kg::LETHAL_OBSTACLE);
  GridRobot robot;
  robot.footprint = kg::test::boxFootprint(0.6, 0.3);
  const Space space(grid, robot);
  const auto& checker =
      dynamic_cast<const kg::planning::GridValidityChecker&>(*space.si->getStateValidityChecker());
  std::vector<geometry_msgs::Point> obstacles;  // their centres
  for (unsigned int cy = 0; cy < 80; ++cy)
    for (unsigned int cx = 0; cx < 100; ++cx)
      if (grid.getCost(cx, cy) == kg::LETHAL_OBSTACLE)
        obstacles.push_back(kg::test::point((cx + 0.5) * 0.05, (cy + 0.5) * 0.05));
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> x(0.5, 4.5), y(0.5, 3.5), yaw(-M_PI, M_PI);
  for (int i = 0; i < 300; ++i) {
    const double px = x(rng), py = y(rng), pyaw = yaw(rng);
    const auto s = space.state(px, py, pyaw);
    if (!checker.isValid(s.get())) continue;
    // Brute force: the outline densely sampled against every obstacle centre.
    const auto placed = kg::placeFootprint(robot.footprint, px, py, pyaw);
    double expected = std::numeric_limits<double>::infinity();
    for (std::size_t e = 0; e < placed.size(); ++e) {
      const auto& a = placed[e];
      const auto& b = placed[(e + 1) % placed.size()];
      for (int k = 0; k <= 200; ++k) {
        const double qx = a.x + (b.x - a.x) * k / 200.0, qy = a.y + (b.y - a.y) * k / 200.0;
        for (const auto& o : obstacles)
          expected = std::min(expected, std::hypot(qx - o.x, qy - o.y));
      }
    }
    // The map's bound plus what sampling the outline a cell apart can miss (half a cell).
    EXPECT_NEAR(checker.clearance(s.get()), expected, 0.05 / std::sqrt(2.0) + 0.025);
  }
}

// A wall one cell thick across a 10 m room and a robot smaller than a cell: OMPL's discrete
// validator, checking states about 11 cm apart, steps over it; the grid's validator does not,
// and says where the robot must stop.
TEST(GridMotionValidator, StopsAtAThinWallTheDiscreteValidatorStepsOver) {
  kg::Kelgrid2D grid(200, 100, 0.05, 0.0, 0.0, kg::FREE_SPACE);
  for (unsigned int y = 0; y < 100; ++y) grid.setCost(100, y, kg::LETHAL_OBSTACLE);  // x 5.0-5.05
  GridRobot robot;
  robot.footprint = kg::test::boxFootprint(0.02, 0.02);
  const Space space(grid, robot);
  const auto a = space.state(1.013, 2.5, 0.0), b = space.state(9.013, 2.6, 0.3);

  auto discrete = std::make_shared<ob::DiscreteMotionValidator>(space.si);
  const ob::MotionValidatorPtr& grid_validator = space.si->getMotionValidator();
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> from_x(0.5, 2.0), to_x(8.0, 9.5), y(0.5, 4.5);
  int stepped_over = 0;
  for (int i = 0; i < 50; ++i) {
    const auto from = space.state(from_x(rng), y(rng), 0.0);
    const auto to = space.state(to_x(rng), y(rng), 0.3);
    stepped_over += discrete->checkMotion(from.get(), to.get());
    EXPECT_FALSE(grid_validator->checkMotion(from.get(), to.get()));
  }
  EXPECT_GT(stepped_over, 5) << "the discrete validator seldom missed the wall here";

  ob::State* last = space.si->allocState();
  std::pair<ob::State*, double> last_valid(last, -1.0);
  EXPECT_FALSE(grid_validator->checkMotion(a.get(), b.get(), last_valid));
  const auto* stop = last->as<ob::SE2StateSpace::StateType>();
  EXPECT_GT(last_valid.second, 0.0);
  EXPECT_LT(last_valid.second, 0.5);
  EXPECT_TRUE(space.si->isValid(last));
  EXPECT_LT(stop->getX() + 0.01, 5.0);  // before the wall
  EXPECT_GT(stop->getX() + 0.01, 4.9);  // and within a couple of cells of it
  EXPECT_TRUE(grid_validator->checkMotion(a.get(), last));

  // A start in the wall: nothing is valid; the state is the start, fraction 0.
  const auto in_wall = space.state(5.02, 2.5, 0.0);
  last_valid.second = -1.0;
  EXPECT_FALSE(grid_validator->checkMotion(in_wall.get(), b.get(), last_valid));
  EXPECT_EQ(last_valid.second, 0.0);
  EXPECT_DOUBLE_EQ(stop->getX(), 5.02);
  // A free motion, and one leaving the grid.
  EXPECT_TRUE(grid_validator->checkMotion(a.get(), space.state(4.5, 4.0, 2.0).get()));
  EXPECT_FALSE(grid_validator->checkMotion(a.get(), space.state(1.0, 5.2, 0.0).get()));
  space.si->freeState(last);
}

TEST(GridCostObjective, IntegratesCostsAlongTheSegment) {
  // Free (60) for x < 2, preferred (20) beyond, on a 4 m x 1 m strip.
  kg::Kelgrid2D grid(40, 10, 0.1, 0.0, 0.0, kg::FREE_SPACE);
  for (unsigned int y = 0; y < 10; ++y)
    for (unsigned int x = 20; x < 40; ++x) grid.setCost(x, y, kg::PREFERRED_SPACE);
  GridRobot robot;
  const Space space(grid, robot);
  kg::planning::GridCostObjective objective(space.si, space.snapshot, 1.0 / 60.0, 0.5);
  const auto a = space.state(1.0, 0.5, 0.0), b = space.state(3.0, 0.5, 1.0);
  // 1 m at 1 + 0.5, then 1 m at 1/3 + 0.5.
  EXPECT_NEAR(objective.motionCost(a.get(), b.get()).value(), 1.5 + (1.0 / 3 + 0.5), 1e-9);
  EXPECT_NEAR(objective.stateCost(b.get()).value(), 1.0 / 3 + 0.5, 1e-12);
  EXPECT_LE(objective.motionCostHeuristic(a.get(), b.get()).value(),
            objective.motionCost(a.get(), b.get()).value());
  EXPECT_THROW(kg::planning::GridCostObjective(space.si, space.snapshot, -1.0),
               std::invalid_argument);
}

TEST(AdapterSetUp, RefusesWhatItCannotPlanOn) {
  EXPECT_THROW(kg::planning::se2SpaceFor(kg::Kelgrid2D()), std::invalid_argument);
  auto si = std::make_shared<ob::SpaceInformation>(std::make_shared<ob::RealVectorStateSpace>(2));
  EXPECT_THROW(
      kg::planning::useGrid(si, kg::takeSnapshot(kg::Kelgrid2D(2, 2, 1, 0, 0, 0)), GridRobot()),
      std::invalid_argument);
}

}  // namespace
