// Planning on the grid beside its anchors: distance at a million points against a plain C++
// bilinear loop, a snapshot of a 4000 x 4000 master against a memcpy, and, through OMPL, the
// adapter's validity checks and RRTConnect plans against a checker written the obvious way with
// OpenCV (fillConvexPoly into a mask, minMaxLoc over it) with OMPL's own discrete motion
// validator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/planning/planning_maps.h"
#include "bench_util.h"
#include "kelgrid_2d/distance_query.h"
#include "kelgrid_2d/layer_stack.h"

#ifdef KELGRID_BENCH_HAVE_OMPL
#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/ScopedState.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/spaces/SE2StateSpace.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>

#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/ompl/se2_on_grid.h"
#include "kelgrid_2d/scene_compose.h"
#endif
#ifdef KELGRID_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using kelgrid_bench::setCells;

// A 1000 x 1000 grid at 0.05 m with scattered walls, and a million points over it.
kelgrid_2d::Kelgrid2D distanceGrid() {
  kelgrid_2d::Kelgrid2D grid(1000, 1000, 0.05, 0.0, 0.0, kelgrid_2d::FREE_SPACE);
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i)
    grid.setCost(rng() % 1000, rng() % 1000, kelgrid_2d::LETHAL_OBSTACLE);
  return grid;
}

std::vector<double> millionPoints() {
  std::mt19937 rng(6);
  std::uniform_real_distribution<double> u(0.0, 50.0);
  std::vector<double> xy(2000000);
  for (double& v : xy) v = u(rng);
  return xy;
}

void distanceAtPoints(benchmark::State& state) {
  const kelgrid_2d::DistanceMap map(distanceGrid());
  const std::vector<double> xy = millionPoints();
  std::vector<double> out(xy.size() / 2);
  for (auto _ : state) {
    map.distances(xy.data(), out.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  setCells(state, double(out.size()));
}

// The same interpolation as plainly as C++ writes it: floor, clamp, four reads, two lerps; no
// outside or +inf handling (every point lies in the grid and every centre is finite here).
void plainBilinear(benchmark::State& state) {
  const kelgrid_2d::DistanceMap map(distanceGrid());
  const std::vector<float>& field = map.field();
  const int sx = 1000, sy = 1000;
  const double inv = 1.0 / 0.05;
  const std::vector<double> xy = millionPoints();
  std::vector<double> out(xy.size() / 2);
  for (auto _ : state) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double u = std::min(std::max(xy[2 * i] * inv - 0.5, 0.0), double(sx - 1));
      const double v = std::min(std::max(xy[2 * i + 1] * inv - 0.5, 0.0), double(sy - 1));
      const int x0 = int(u), y0 = int(v);
      const int x1 = std::min(x0 + 1, sx - 1), y1 = std::min(y0 + 1, sy - 1);
      const double fx = u - x0, fy = v - y0;
      const double a = field[y0 * sx + x0] + fx * (field[y0 * sx + x1] - field[y0 * sx + x0]);
      const double b = field[y1 * sx + x0] + fx * (field[y1 * sx + x1] - field[y1 * sx + x0]);
      out[i] = a + fy * (b - a);
    }
    benchmark::DoNotOptimize(out.data());
  }
  setCells(state, double(out.size()));
}

KELGRID_BENCHMARK("DistanceMap::distances/1M", distanceAtPoints)->Unit(benchmark::kMillisecond);
KELGRID_BENCHMARK("plain bilinear loop/1M", plainBilinear)->Unit(benchmark::kMillisecond);

// A snapshot as a planning thread takes one per plan: the previous one released first, so the
// allocator hands the same block back, as in a planner's loop.
void stackSnapshot(benchmark::State& state) {
  kelgrid_2d::LayerStack stack;
  stack.resize(4000, 4000, 0.05, 0.0, 0.0);
  kelgrid_bench::fillPattern(stack.master());
  std::shared_ptr<const kelgrid_2d::GridSnapshot> held = stack.snapshot();
  for (auto _ : state) {
    held.reset();
    held = stack.snapshot();
    benchmark::DoNotOptimize(held->grid().getCharMap());
  }
  setCells(state, 4000.0 * 4000.0);
}
KELGRID_BENCHMARK("LayerStack::snapshot/4000", stackSnapshot)->Unit(benchmark::kMillisecond);

#ifdef KELGRID_BENCH_HAVE_OMPL
namespace ob = ompl::base;

// The robot: 1.1 m long, 0.7 m wide, at 0.05 m.
const std::vector<geometry_msgs::Point> kRobot = kelgrid_2d::test::siteRobot();

// Random states over the generated site, a fair share of them in collision.
std::vector<kelgrid_2d::Pose2D> siteStates() {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> x(0.8, 23.2), y(0.8, 15.2), yaw(-M_PI, M_PI);
  std::vector<kelgrid_2d::Pose2D> poses(4096);
  for (auto& p : poses) p = {x(rng), y(rng), yaw(rng)};
  return poses;
}

struct Setting {
  std::shared_ptr<const kelgrid_2d::GridSnapshot> snapshot;
  std::shared_ptr<ob::SE2StateSpace> space;
  ob::SpaceInformationPtr si;
};

#ifdef KELGRID_BENCH_HAVE_OPENCV
// The obvious OpenCV checker: the footprint's cells rasterised into a mask of its bounding box
// with fillConvexPoly, the largest cost under it with minMaxLoc; inscribed and up collide.
class OpenCvChecker : public ob::StateValidityChecker {
 public:
  OpenCvChecker(const ob::SpaceInformationPtr& si,
                std::shared_ptr<const kelgrid_2d::GridSnapshot> s,
                std::vector<geometry_msgs::Point> footprint)
      : ob::StateValidityChecker(si),
        snapshot_(std::move(s)),
        footprint_(std::move(footprint)),
        image_(int(snapshot_->grid().getSizeInCellsY()), int(snapshot_->grid().getSizeInCellsX()),
               CV_8UC1, snapshot_->grid().getCharMap()) {}
  bool isValid(const ob::State* state) const override {
    const auto* p = state->as<ob::SE2StateSpace::StateType>();
    kelgrid_2d::placeFootprint(footprint_, p->getX(), p->getY(), p->getYaw(), placed_);
    cv::Point corners[16];
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = 0, y1 = 0;
    const std::size_t n = std::min<std::size_t>(placed_.size(), 16);
    for (std::size_t k = 0; k < n; ++k) {
      unsigned int mx = 0, my = 0;
      if (!snapshot_->grid().worldToMap(placed_[k].x, placed_[k].y, mx, my)) return false;
      corners[k] = cv::Point(int(mx), int(my));
      x0 = std::min(x0, int(mx)), y0 = std::min(y0, int(my));
      x1 = std::max(x1, int(mx)), y1 = std::max(y1, int(my));
    }
    for (std::size_t k = 0; k < n; ++k) corners[k] -= cv::Point(x0, y0);
    mask_.create(y1 - y0 + 1, x1 - x0 + 1, CV_8UC1);
    mask_.setTo(0);
    cv::fillConvexPoly(mask_, corners, int(n), cv::Scalar(255), cv::LINE_8);
    double lowest = 0, highest = 0;
    cv::minMaxLoc(image_(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)), &lowest, &highest, nullptr,
                  nullptr, mask_);
    return highest < kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE;
  }

 private:
  std::shared_ptr<const kelgrid_2d::GridSnapshot> snapshot_;
  std::vector<geometry_msgs::Point> footprint_;
  cv::Mat image_;
  mutable std::vector<geometry_msgs::Point> placed_;
  mutable cv::Mat mask_;
};
#endif

// The adapter's checker and validator, or (opencv) the OpenCV checker with OMPL's default
// discrete motion validator.
Setting setting(const kelgrid_2d::Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& robot,
                bool opencv) {
  Setting s;
  s.snapshot = kelgrid_2d::takeSnapshot(grid);
  s.space = kelgrid_2d::planning::se2SpaceFor(grid);
  s.si = std::make_shared<ob::SpaceInformation>(s.space);
  if (opencv) {
#ifdef KELGRID_BENCH_HAVE_OPENCV
    s.si->setStateValidityChecker(std::make_shared<OpenCvChecker>(s.si, s.snapshot, robot));
#endif
  } else {
    kelgrid_2d::planning::GridRobot r;
    r.footprint = robot;
    kelgrid_2d::planning::useGrid(s.si, s.snapshot, r);
  }
  s.si->setup();
  return s;
}

void validityChecks(benchmark::State& state, bool opencv) {
  const Setting s = setting(kelgrid_2d::test::generatedSite(), kRobot, opencv);
  std::vector<ob::ScopedState<ob::SE2StateSpace>> states;
  for (const kelgrid_2d::Pose2D& p : siteStates()) {
    states.emplace_back(s.space);
    states.back()->setXY(p.x, p.y);
    states.back()->setYaw(p.yaw);
  }
  std::size_t i = 0, valid = 0;
  for (auto _ : state) valid += s.si->isValid(states[i++ & 4095].get());
  benchmark::DoNotOptimize(valid);
  state.counters["valid_share"] = double(valid) / double(state.iterations());
}

struct Problem {
  const char* name;
  kelgrid_2d::Kelgrid2D grid;
  std::vector<geometry_msgs::Point> robot;
  double start[3], goal[3];
};

// The median planning time over 50 seeds. Each plan re-seeds OMPL's generator of seeds first,
// so the planner and its sampler draw the same numbers for seed k whichever checker runs.
void plan(benchmark::State& state, const Problem* problem, bool opencv) {
  ompl::msg::setLogLevel(ompl::msg::LOG_NONE);
  const Setting s = setting(problem->grid, problem->robot, opencv);
  ob::ScopedState<ob::SE2StateSpace> start(s.space), goal(s.space);
  start->setXY(problem->start[0], problem->start[1]);
  start->setYaw(problem->start[2]);
  goal->setXY(problem->goal[0], problem->goal[1]);
  goal->setYaw(problem->goal[2]);
  int failures = 0;
  for (auto _ : state) {
    std::vector<double> seconds;
    for (unsigned int seed = 1; seed <= 50; ++seed) {
      ompl::RNG::setSeed(seed);
      auto pdef = std::make_shared<ob::ProblemDefinition>(s.si);
      pdef->setStartAndGoalStates(start, goal);
      auto planner = std::make_shared<ompl::geometric::RRTConnect>(s.si);
      planner->setProblemDefinition(pdef);
      planner->setup();
      const auto t0 = std::chrono::steady_clock::now();
      const ob::PlannerStatus status = planner->solve(ob::timedPlannerTerminationCondition(10.0));
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      failures += status != ob::PlannerStatus::EXACT_SOLUTION;
    }
    std::nth_element(seconds.begin(), seconds.begin() + 25, seconds.end());
    state.SetIterationTime(seconds[25]);
  }
  state.counters["failures"] = failures;
}

const Problem* warehouse() {
  static const Problem* p = [] {
    const kelgrid_2d::Scene scene = kelgrid_2d::readSceneFile(KELGRID_BENCH_WAREHOUSE_SCENE);
    const kelgrid_2d::SceneComposition composed =
        kelgrid_2d::composeScene(scene, {}, kelgrid_2d::PluginLoader());
    return new Problem{"warehouse",
                       composed.stack->master(),
                       scene.footprint,
                       {1.2, 1.7, 0.0},
                       {2.0, 5.3, -M_PI / 2}};
  }();
  return p;
}

const Problem* site() {
  static const Problem* p = new Problem{
      "site", kelgrid_2d::test::generatedSite(), kRobot, {1.0, 2.0, 0.0}, {21.0, 14.2, M_PI / 2}};
  return p;
}

const bool registered = [] {
  benchmark::RegisterBenchmark("GridValidityChecker/0.7x1.1", validityChecks, false);
#ifdef KELGRID_BENCH_HAVE_OPENCV
  benchmark::RegisterBenchmark("cv::fillConvexPoly+minMaxLoc checker/0.7x1.1", validityChecks,
                               true);
#endif
  for (const char* name : {"warehouse", "site"}) {
    const Problem* (*make)() = std::string(name) == "warehouse" ? warehouse : site;
    benchmark::RegisterBenchmark((std::string("RRTConnect median/") + name).c_str(),
                                 [make](benchmark::State& st) { plan(st, make(), false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
#ifdef KELGRID_BENCH_HAVE_OPENCV
    benchmark::RegisterBenchmark((std::string("RRTConnect median, cv checker/") + name).c_str(),
                                 [make](benchmark::State& st) { plan(st, make(), true); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
#endif
  }
  return true;
}();
#endif

}  // namespace
