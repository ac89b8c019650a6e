// Composes the shipped warehouse, plans a path across it with OMPL's RRT* through the kelgrid_2d
// adapter, checks it, and draws it over the grid.
//
//   plan_warehouse examples/warehouse/scene.yaml planned.png
//
// The scene is composed as kelgrid-compose composes it (its poses left out: no robot stamped),
// and the planner plans on a snapshot of the layered master.
#include <kelgrid_2d/footprint.h>
#include <kelgrid_2d/grid_snapshot.h>
#include <kelgrid_2d/motion_check.h>
#include <kelgrid_2d/ompl/grid_cost_objective.h>
#include <kelgrid_2d/ompl/se2_on_grid.h>
#include <kelgrid_2d/scene_compose.h>
#include <stb/stb_image_write.h>

#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/ScopedState.h>
#include <ompl/base/terminationconditions/IterationTerminationCondition.h>
#include <ompl/geometric/PathGeometric.h>
#include <ompl/geometric/planners/rrt/RRTstar.h>
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace ob = ompl::base;
namespace kg = kelgrid_2d;

namespace {

// The grid at 4 pixels per cell, world y up: cheap cells light, dearer ones darker, inscribed
// blue, lethal black, unknown grey; the footprint every half metre of the path in orange, the
// path in red.
bool drawPlan(const kg::Kelgrid2D& grid, const std::vector<kg::Pose2D>& path,
              const std::vector<geometry_msgs::Point>& footprint, const std::string& file) {
  const int scale = 4;
  const int w = int(grid.getSizeInCellsX()) * scale, h = int(grid.getSizeInCellsY()) * scale;
  std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
  auto put = [&](double wx, double wy, unsigned char r, unsigned char g, unsigned char b) {
    const int px = int((wx - grid.getOriginX()) / grid.getResolution() * scale);
    const int py = h - 1 - int((wy - grid.getOriginY()) / grid.getResolution() * scale);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = px + dx, y = py + dy;
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
      }
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char c = grid.getCost(x / scale, grid.getSizeInCellsY() - 1 - y / scale);
      unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
      if (c == kg::NO_INFORMATION) {
        p[0] = p[1] = p[2] = 150;
      } else if (c == kg::LETHAL_OBSTACLE) {
        p[0] = p[1] = p[2] = 20;
      } else if (c == kg::INSCRIBED_INFLATED_OBSTACLE) {
        p[0] = 40, p[1] = 90, p[2] = 220;
      } else {
        p[0] = p[1] = p[2] = static_cast<unsigned char>(250 - c * 150 / 252);
      }
    }
  double since = 1e9;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const kg::Pose2D a = path[i], b = path[i + 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const double turn = std::remainder(b.yaw - a.yaw, 2 * M_PI);
    const int steps = std::max(1, int(length / (grid.getResolution() / scale)));
    for (int k = 0; k <= steps; ++k) {
      const double t = double(k) / steps;
      const kg::Pose2D p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.yaw + t * turn};
      since += length / steps;
      if (since < 0.5) continue;
      since = 0.0;
      const auto placed = kg::placeFootprint(footprint, p.x, p.y, p.yaw);
      for (std::size_t e = 0; e < placed.size(); ++e) {
        const auto& u = placed[e];
        const auto& v = placed[(e + 1) % placed.size()];
        for (int s = 0; s <= 40; ++s)
          put(u.x + (v.x - u.x) * s / 40, u.y + (v.y - u.y) * s / 40, 245, 150, 20);
      }
    }
  }
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    for (int s = 0; s <= 400; ++s)
      put(path[i].x + (path[i + 1].x - path[i].x) * s / 400,
          path[i].y + (path[i + 1].y - path[i].y) * s / 400, 220, 20, 20);
  return stbi_write_png(file.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: plan_warehouse SCENE.yaml [PICTURE.png]\n");
    return 2;
  }
  ompl::msg::setLogLevel(ompl::msg::LOG_WARN);
  ompl::RNG::setSeed(1);  // one plan, the same every run
  kg::Scene scene;
  kg::SceneComposition composed;
  try {
    scene = kg::readSceneFile(argv[1]);
    composed = kg::composeScene(scene, {}, kg::PluginLoader());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plan_warehouse: %s\n", e.what());
    return 1;
  }
  if (scene.footprint.size() < 3) {
    std::fprintf(stderr, "plan_warehouse: %s has no footprint\n", argv[1]);
    return 1;
  }
  // The scene's robot (0.68 m x 0.48 m in the warehouse); inscribed, lethal and unknown cells
  // stop it. The snapshot holds the master still however the stack goes on composing.
  kg::planning::GridRobot robot;
  robot.footprint = scene.footprint;
  const std::shared_ptr<const kg::GridSnapshot> snapshot = composed.stack->snapshot();

  auto space = kg::planning::se2SpaceFor(snapshot->grid());
  auto si = std::make_shared<ob::SpaceInformation>(space);
  kg::planning::useGrid(si, snapshot, robot);
  si->setup();

  // From the bottom left of the floor to the corridor along the top wall, around the racks.
  ob::ScopedState<ob::SE2StateSpace> start(space), goal(space);
  start->setXY(1.2, 1.7);
  start->setYaw(0.0);
  goal->setXY(2.0, 5.3);
  goal->setYaw(-M_PI / 2);
  auto pdef = std::make_shared<ob::ProblemDefinition>(si);
  pdef->setStartAndGoalStates(start, goal);
  // RRT* minimising the costs the path crosses: it keeps to the preferred aisle where it can.
  pdef->setOptimizationObjective(std::make_shared<kg::planning::GridCostObjective>(si, snapshot));
  auto planner = std::make_shared<ompl::geometric::RRTstar>(si);
  planner->setRange(2.0);
  planner->setProblemDefinition(pdef);
  planner->setup();
  const ob::PlannerStatus status = planner->solve(ob::plannerOrTerminationCondition(
      ob::timedPlannerTerminationCondition(20.0),
      ob::PlannerTerminationCondition(ob::IterationTerminationCondition(20000))));
  if (status != ob::PlannerStatus::EXACT_SOLUTION) {
    std::fprintf(stderr, "plan_warehouse: no path (%s)\n", status.asString().c_str());
    return 1;
  }
  auto* path = pdef->getSolutionPath()->as<ompl::geometric::PathGeometric>();
  std::vector<kg::Pose2D> poses;
  for (const ob::State* s : path->getStates()) {
    const auto* p = s->as<ob::SE2StateSpace::StateType>();
    poses.push_back({p->getX(), p->getY(), p->getYaw()});
    std::printf("pose %6.3f %6.3f %6.3f\n", p->getX(), p->getY(), p->getYaw());
  }
  // Every segment again through the core's motion check: the whole motion, not samples of it.
  for (std::size_t i = 0; i + 1 < poses.size(); ++i) {
    if (!kg::checkMotion(snapshot->grid(), robot.footprint, poses[i], poses[i + 1]).free) {
      std::fprintf(stderr, "plan_warehouse: segment %zu collides\n", i);
      return 1;
    }
  }
  double metres = 0.0;
  for (std::size_t i = 0; i + 1 < poses.size(); ++i)
    metres += std::hypot(poses[i + 1].x - poses[i].x, poses[i + 1].y - poses[i].y);
  std::printf("path of %zu poses, %.2f m, cost %.2f\n", poses.size(), metres,
              path->cost(pdef->getOptimizationObjective()).value());
  if (argc == 3) {
    if (!drawPlan(snapshot->grid(), poses, robot.footprint, argv[2])) {
      std::fprintf(stderr, "plan_warehouse: cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("wrote %s\n", argv[2]);
  }
  return 0;
}
