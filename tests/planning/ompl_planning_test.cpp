// Real OMPL planners on kelgrid_2d through the adapter: RRTConnect and RRT* across the composed
// warehouse and a generated site, every path checked by stamping the footprint at fine steps
// with the cell-list fill (a second fill algorithm, not the one the adapter reads), and a site
// with no way through left unsolved.
#include <gtest/gtest.h>

#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/spaces/SE2StateSpace.h>
#include <ompl/base/terminationconditions/IterationTerminationCondition.h>
#include <ompl/geometric/PathGeometric.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/geometric/planners/rrt/RRTstar.h>
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/ompl/grid_cost_objective.h"
#include "kelgrid_2d/ompl/grid_motion_validator.h"
#include "kelgrid_2d/ompl/se2_on_grid.h"
#include "kelgrid_2d/scene_compose.h"
#include "planning_maps.h"

namespace ob = ompl::base;
namespace og = ompl::geometric;
namespace kg = kelgrid_2d;
using kg::planning::GridRobot;

namespace {

const bool kQuiet = [] {
  ompl::msg::setLogLevel(ompl::msg::LOG_ERROR);
  return true;
}();

struct Pose {
  double x, y, yaw;
};

struct Problem {
  std::shared_ptr<const kg::GridSnapshot> snapshot;
  GridRobot robot;
  Pose start, goal;
};

enum class Planner { kRRTConnect, kRRTstar };

struct Plan {
  ob::PlannerStatus status;
  bool solved = false;
  std::vector<Pose> path;
};

Plan plan(const Problem& problem, Planner which, double seconds, unsigned int iterations = 0) {
  // A fixed seed for OMPL's generator of seeds, before the planner and its samplers exist: every
  // run plans the same, whichever tests ran before in the process. (OMPL logs that seeds were
  // drawn already; that is why its errors are not shown.)
  ompl::RNG::setSeed(20261221);
  auto space = kg::planning::se2SpaceFor(problem.snapshot->grid());
  auto si = std::make_shared<ob::SpaceInformation>(space);
  kg::planning::useGrid(si, problem.snapshot, problem.robot);
  si->setup();
  ob::ScopedState<ob::SE2StateSpace> start(space), goal(space);
  start->setXY(problem.start.x, problem.start.y);
  start->setYaw(problem.start.yaw);
  goal->setXY(problem.goal.x, problem.goal.y);
  goal->setYaw(problem.goal.yaw);
  EXPECT_TRUE(si->isValid(start.get()));
  EXPECT_TRUE(si->isValid(goal.get()));
  auto pdef = std::make_shared<ob::ProblemDefinition>(si);
  pdef->setStartAndGoalStates(start, goal);
  ob::PlannerPtr planner;
  if (which == Planner::kRRTConnect) {
    planner = std::make_shared<og::RRTConnect>(si);
  } else {
    pdef->setOptimizationObjective(
        std::make_shared<kg::planning::GridCostObjective>(si, problem.snapshot));
    auto star = std::make_shared<og::RRTstar>(si);
    star->setRange(2.0);
    planner = star;
  }
  planner->setProblemDefinition(pdef);
  planner->setup();
  // RRT* improves its path until told to stop: it stops after a fixed number of iterations, so
  // that the run does not depend on the machine's load (the seed is fixed), or at the time limit.
  ob::PlannerTerminationCondition stop = ob::timedPlannerTerminationCondition(seconds);
  if (iterations != 0)
    stop = ob::plannerOrTerminationCondition(
        stop, ob::PlannerTerminationCondition(ob::IterationTerminationCondition(iterations)));
  const ob::PlannerStatus status = planner->solve(stop);
  Plan result;
  result.status = status;
  result.solved = status == ob::PlannerStatus::EXACT_SOLUTION && pdef->hasExactSolution();
  if (!result.solved) return result;
  auto* path = pdef->getSolutionPath()->as<og::PathGeometric>();
  for (const ob::State* s : path->getStates()) {
    const auto* p = s->as<ob::SE2StateSpace::StateType>();
    result.path.push_back({p->getX(), p->getY(), p->getYaw()});
  }
  return result;
}

// The independent check: along every segment, poses 1 cm and half a degree apart at most; at
// each, every footprint vertex in the grid and no cell of the footprint's fill (convexFillCells
// on the vertex cells) in the robot's band.
std::string firstCollision(const kg::Kelgrid2D& grid, const GridRobot& robot,
                           const std::vector<Pose>& path) {
  // convexFillCells traces with the grid's row length alone: one row of it is enough.
  kg::Kelgrid2D lister(grid.getSizeInCellsX(), 1, grid.getResolution(), 0.0, 0.0, 0);
  const kg::CostBand band = robot.band();
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Pose a = path[i], b = path[i + 1];
    const double turn = std::remainder(b.yaw - a.yaw, 2 * M_PI);
    const int steps =
        std::max(1, static_cast<int>(std::ceil(std::max(std::hypot(b.x - a.x, b.y - a.y) / 0.01,
                                                        std::fabs(turn) / (0.5 * M_PI / 180.0)))));
    for (int k = 0; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps;
      const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y), yaw = a.yaw + t * turn;
      std::vector<kg::MapLocation> vertices, cells;
      for (const geometry_msgs::Point& p : kg::placeFootprint(robot.footprint, x, y, yaw)) {
        kg::MapLocation m{};
        if (!grid.worldToMap(p.x, p.y, m.x, m.y))
          return "vertex off the grid at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        vertices.push_back(m);
      }
      lister.convexFillCells(vertices, cells);
      for (const kg::MapLocation& c : cells)
        if (band.contains(grid.getCost(c.x, c.y)))
          return "cost " + std::to_string(grid.getCost(c.x, c.y)) + " at cell (" +
                 std::to_string(c.x) + ", " + std::to_string(c.y) + ") under (" +
                 std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(yaw) + ")";
    }
  }
  return "";
}

// The shipped warehouse, composed as kelgrid-compose composes it (no pose stamped), planned on
// through a snapshot of its layered master.
Problem warehouse() {
  const kg::Scene scene = kg::readSceneFile(KELGRID_WAREHOUSE_SCENE);
  const kg::SceneComposition composed = kg::composeScene(scene, {}, kg::PluginLoader());
  Problem p;
  p.snapshot = composed.stack->snapshot();
  p.robot.footprint = scene.footprint;
  p.start = {1.2, 1.7, 0.0};
  p.goal = {2.0, 5.3, -M_PI / 2};
  return p;
}

Problem site(bool blocked) {
  Problem p;
  p.snapshot = kg::takeSnapshot(kg::test::generatedSite(blocked));
  p.robot.footprint = kg::test::siteRobot();
  p.start = {1.0, 2.0, 0.0};
  p.goal = {21.0, 14.2, M_PI / 2};
  return p;
}

struct Case {
  const char* name;
  Problem (*make)();
  Planner planner;
  double seconds;
  unsigned int iterations;  // 0: until the first path (RRTConnect) or the time limit
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PlanAcross : public ::testing::TestWithParam<Case> {};

TEST_P(PlanAcross, FindsAPathTheFootprintStampsFreeAlong) {
  const Case& c = GetParam();
  const Problem problem = c.make();
  const Plan result = plan(problem, c.planner, c.seconds, c.iterations);
  ASSERT_TRUE(result.solved) << c.name;
  ASSERT_GE(result.path.size(), 2u);
  EXPECT_NEAR(result.path.front().x, problem.start.x, 1e-9);
  EXPECT_NEAR(result.path.back().y, problem.goal.y, 1e-9);
  EXPECT_EQ(firstCollision(problem.snapshot->grid(), problem.robot, result.path), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Planners, PlanAcross,
    ::testing::Values(
        Case{"warehouse_rrtconnect", warehouse, Planner::kRRTConnect, 30.0, 0},
        Case{"warehouse_rrtstar", warehouse, Planner::kRRTstar, 30.0, 6000},
        Case{"site_rrtconnect", [] { return site(false); }, Planner::kRRTConnect, 30.0, 0},
        Case{"site_rrtstar", [] { return site(false); }, Planner::kRRTstar, 30.0, 2500}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PlanAcrossBlockedSite, NoSolutionWithinTheTimeLimit) {
  const Problem problem = site(true);
  const Plan result = plan(problem, Planner::kRRTConnect, 1.0);
  EXPECT_FALSE(result.solved);
  // RRTConnect reports its nearest approach as an approximate solution; never an exact one.
  EXPECT_TRUE(result.status == ob::PlannerStatus::TIMEOUT ||
              result.status == ob::PlannerStatus::APPROXIMATE_SOLUTION)
      << result.status.asString();
}

}  // namespace
