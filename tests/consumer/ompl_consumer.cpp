// A user's planner: RRTConnect through the installed OMPL adapter, across a wall with one door.
#include <kelgrid_2d/grid_snapshot.h>
#include <kelgrid_2d/ompl/se2_on_grid.h>

#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/ScopedState.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/util/Console.h>
#include <cstdio>
#include <memory>
#include <utility>

int main() {
  namespace ob = ompl::base;
  ompl::msg::setLogLevel(ompl::msg::LOG_WARN);
  kelgrid_2d::Kelgrid2D grid(80, 40, 0.05, 0.0, 0.0, kelgrid_2d::FREE_SPACE);
  // The wall is column 40, x from 2.0 to 2.05 m. Rows 15 to 27 stay free: 13 cells, a door 0.65 m
  // wide from y = 0.75 to 1.40.
  for (unsigned int y = 0; y < 40; ++y)
    if (y < 15 || y > 27) grid.setCost(40, y, kelgrid_2d::LETHAL_OBSTACLE);
  kelgrid_2d::planning::GridRobot robot;
  // The corners run in order round a 0.4 by 0.3 m rectangle. Its diagonal is 0.5 m, so it fits the
  // door at any heading.
  for (auto [x, y] : {std::pair{0.2, 0.15}, {0.2, -0.15}, {-0.2, -0.15}, {-0.2, 0.15}}) {
    geometry_msgs::Point p;
    p.x = x;
    p.y = y;
    robot.footprint.push_back(p);
  }
  auto space = kelgrid_2d::planning::se2SpaceFor(grid);
  auto si = std::make_shared<ob::SpaceInformation>(space);
  kelgrid_2d::planning::useGrid(si, kelgrid_2d::takeSnapshot(grid), robot);
  si->setup();
  ob::ScopedState<ob::SE2StateSpace> start(space), goal(space);
  // Start and goal lie on opposite sides of the wall at y = 1.0, within the door's span.
  start->setXY(0.5, 1.0);
  start->setYaw(0.0);
  goal->setXY(3.5, 1.0);
  goal->setYaw(0.0);
  auto pdef = std::make_shared<ob::ProblemDefinition>(si);
  pdef->setStartAndGoalStates(start, goal);
  auto planner = std::make_shared<ompl::geometric::RRTConnect>(si);
  planner->setProblemDefinition(pdef);
  planner->setup();
  const ob::PlannerStatus status = planner->solve(ob::timedPlannerTerminationCondition(10.0));
  // An approximate solution also converts to true as a PlannerStatus, so the test compares with
  // EXACT_SOLUTION to insist that the goal was reached.
  if (status != ob::PlannerStatus::EXACT_SOLUTION) {
    std::fputs("ompl consumer: no path\n", stderr);
    return 1;
  }
  std::puts("ompl consumer ok");
  return 0;
}
