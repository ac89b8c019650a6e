// A robot drives through a 40 m x 20 m hall while a 6 m x 6 m master grid follows it.
//
// Each step the host moves the master with LayerStack::updateOrigin so that the robot stays at
// its centre, then runs one cycle at the robot's pose: the hall's static map merges at its world
// offset, a charging-dock zone is stamped where it lies, and the footprint is stamped at the
// pose. On the way the robot waits at the dock (cycles that change nothing touch no cell) and
// turns in place (cycles that touch only the footprint's cells).
//
// The program checks every cycle against a new stack given the same map, zone and footprint
// and composed once at the same pose, and exits with status 1 if any cell differs.
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/static_layer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace kg = kelgrid_2d;

namespace {

constexpr double kResolution = 0.1;        // metres per cell
constexpr unsigned int kWindowCells = 60;  // the master: 6 m on a side
constexpr unsigned int kHallX = 400, kHallY = 200;

geometry_msgs::Point point(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

// The hall as an occupancy map: outer walls, a row of pillars, an unmapped store room.
nav_msgs::OccupancyGrid hallMap() {
  nav_msgs::OccupancyGrid map;
  map.info.width = kHallX;
  map.info.height = kHallY;
  map.info.resolution = static_cast<float>(kResolution);
  map.data.assign(size_t{kHallX} * kHallY, 0);
  for (unsigned int y = 0; y < kHallY; ++y) {
    for (unsigned int x = 0; x < kHallX; ++x) {
      int8_t& cell = map.data[size_t{y} * kHallX + x];
      const bool wall = x < 2 || y < 2 || x >= kHallX - 2 || y >= kHallY - 2;
      const bool pillar = y >= 120 && y < 126 && x % 50 >= 20 && x % 50 < 26;
      const bool store = x >= 320 && y >= 150;
      if (wall || pillar) cell = 100;
      if (store) cell = -1;  // unknown
    }
  }
  return map;
}

const std::vector<geometry_msgs::Point> kDock = {point(30.0, 4.0), point(32.0, 4.0),
                                                 point(32.0, 6.0), point(30.0, 6.0)};
const std::vector<geometry_msgs::Point> kRobot = {point(0.4, 0.3), point(0.4, -0.3),
                                                  point(-0.4, -0.3), point(-0.4, 0.3)};

// The master's origin that puts the robot at its centre.
double windowOrigin(double robot) { return robot - kWindowCells * kResolution / 2; }

// A stack set up the way the host sets up its own.
void setUp(kg::LayerStack& stack, const nav_msgs::OccupancyGrid& map, double origin_x,
           double origin_y) {
  auto floor = std::make_shared<kg::StaticLayer>();
  floor->incomingMap(map);
  stack.add(floor, "floor");
  stack.resize(kWindowCells, kWindowCells, kResolution, origin_x, origin_y);
  stack.setZone("dock", kDock, kg::CRITICAL_SPACE);
  stack.setFootprint(kRobot, kg::INSCRIBED_INFLATED_OBSTACLE);
}

struct Pose {
  double x, y, yaw;
};

// Drives along the bottom aisle to the dock, waits there, turns in place, then drives up past
// the pillars.
std::vector<Pose> route() {
  std::vector<Pose> poses;
  for (int i = 0; i <= 130; ++i) poses.push_back({5.0 + 0.2 * i, 5.0, 0.0});
  for (int i = 0; i < 10; ++i) poses.push_back(poses.back());
  for (int i = 1; i <= 8; ++i) poses.push_back({31.0, 5.0, i * M_PI / 16});
  for (int i = 1; i <= 60; ++i) poses.push_back({31.0 - 0.05 * i, 5.0 + 0.2 * i, M_PI / 2});
  return poses;
}

}  // namespace

int main() {
  const nav_msgs::OccupancyGrid map = hallMap();
  const std::vector<Pose> poses = route();

  kg::LayerStack stack;
  setUp(stack, map, windowOrigin(poses.front().x), windowOrigin(poses.front().y));

  unsigned long long composed = 0;
  int moves = 0, idle = 0, footprint_only = 0, refused = 0, differing = 0;
  const size_t cells = size_t{kWindowCells} * kWindowCells;
  for (size_t step = 0; step < poses.size(); ++step) {
    const Pose& pose = poses[step];
    const double old_x = stack.master().getOriginX(), old_y = stack.master().getOriginY();
    stack.updateOrigin(windowOrigin(pose.x), windowOrigin(pose.y));
    const bool moved = stack.master().getOriginX() != old_x || stack.master().getOriginY() != old_y;
    moves += moved;
    stack.update(pose.x, pose.y, pose.yaw);
    refused += stack.isFootprintRefused();

    int x0, y0, x1, y1;
    stack.getUpdatedBounds(x0, y0, x1, y1);
    const unsigned long long window = static_cast<unsigned long long>(x1 - x0) * (y1 - y0);
    composed += window;
    if (window == 0) ++idle;
    if (!moved && window != 0 && window < cells) ++footprint_only;

    kg::LayerStack fresh;
    setUp(fresh, map, stack.master().getOriginX(), stack.master().getOriginY());
    fresh.update(pose.x, pose.y, pose.yaw);
    if (std::memcmp(fresh.master().getCharMap(), stack.master().getCharMap(), cells) != 0) {
      std::fprintf(stderr, "moving_window: step %zu differs from a fresh composition\n", step);
      ++differing;
    }
  }

  std::printf(
      "moving_window: %zu steps, a %u x %u master at %.2f m following the robot over a "
      "%u x %u map\n",
      poses.size(), kWindowCells, kWindowCells, kResolution, kHallX, kHallY);
  std::printf("  the master moved %d times; each following cycle composed the opened strips\n",
              moves);
  std::printf("  %d cycles changed nothing and touched no cell; %d touched only the footprint\n",
              idle, footprint_only);
  std::printf("  %llu cells reported in all, %.0f per cycle (the master holds %zu)\n", composed,
              static_cast<double>(composed) / poses.size(), cells);
  std::printf("  final origin (%.2f, %.2f); footprint refused in %d cycles\n",
              stack.master().getOriginX(), stack.master().getOriginY(), refused);
  if (differing != 0) {
    std::printf("  %d cycles differ from a fresh composition\n", differing);
    return 1;
  }
  std::printf("  every cycle equals a fresh composition\n");
  return 0;
}
