// Maps to plan across, shared by the planning tests and benchmarks: a generated site of rooms,
// corridors and racks with doors a little wider than the robot, and the robot itself.
#ifndef KELGRID_2D_TESTS_PLANNING_PLANNING_MAPS_H
#define KELGRID_2D_TESTS_PLANNING_PLANNING_MAPS_H

#include <geometry_msgs/Point.h>

#include <vector>

#include "kelgrid_2d/cost_values.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {
namespace test {

inline geometry_msgs::Point point(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

// A rectangle of the robot's frame: length along x, width along y, centred on the origin.
inline std::vector<geometry_msgs::Point> boxFootprint(double length, double width) {
  return {point(length / 2, width / 2), point(length / 2, -width / 2),
          point(-length / 2, -width / 2), point(-length / 2, width / 2)};
}

// The generated site's robot: 1.1 m long, 0.7 m wide.
inline std::vector<geometry_msgs::Point> siteRobot() { return boxFootprint(1.1, 0.7); }

// A 24 m x 16 m site at 0.05 m: three rooms side by side behind 0.2 m walls, joined by doors
// 1.0 m wide (the robot is 0.7 m wide) at different heights, so a path must wind; racks in the
// outer rooms with aisles 1.6 m wide, and a corridor wall in the middle room. `blocked` closes
// the second door: no way leads from the first room to the third.
inline Kelgrid2D generatedSite(bool blocked = false) {
  const double res = 0.05;
  Kelgrid2D grid(480, 320, res, 0.0, 0.0, FREE_SPACE);
  auto fill = [&](double x0, double y0, double x1, double y1, unsigned char cost) {
    for (unsigned int y = 0; y < grid.getSizeInCellsY(); ++y)
      for (unsigned int x = 0; x < grid.getSizeInCellsX(); ++x) {
        const double cx = (x + 0.5) * res, cy = (y + 0.5) * res;
        if (cx >= x0 && cx < x1 && cy >= y0 && cy < y1) grid.setCost(x, y, cost);
      }
  };
  const unsigned char wall = LETHAL_OBSTACLE;
  fill(0, 0, 24, 0.2, wall);
  fill(0, 15.8, 24, 16, wall);
  fill(0, 0, 0.2, 16, wall);
  fill(23.8, 0, 24, 16, wall);
  // Room walls at x = 8 and x = 16; doors at y 2.5-3.5 and 12.5-13.5.
  fill(7.9, 0, 8.1, 2.5, wall);
  fill(7.9, 3.5, 8.1, 16, wall);
  fill(15.9, 0, 16.1, 12.5, wall);
  fill(15.9, 13.5, 16.1, 16, wall);
  if (blocked) fill(15.9, 12.5, 16.1, 13.5, wall);
  // Racks, 0.8 m deep and 9 m long, aisles 1.6 m wide between them.
  for (double x = 1.6; x + 0.8 < 7.0; x += 2.4) fill(x, 4.5, x + 0.8, 13.5, wall);
  for (double x = 17.6; x + 0.8 < 23.0; x += 2.4) fill(x, 2.5, x + 0.8, 11.5, wall);
  // The middle room's corridor: a wall along y = 8 with a gap of 1.2 m at its right end.
  fill(8.1, 7.9, 14.3, 8.1, wall);
  fill(15.5, 7.9, 15.9, 8.1, wall);
  return grid;
}

}  // namespace test
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_TESTS_PLANNING_PLANNING_MAPS_H
