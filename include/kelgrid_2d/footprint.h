#ifndef KELGRID_2D_FOOTPRINT_H
#define KELGRID_2D_FOOTPRINT_H

#include <geometry_msgs/Point.h>

#include <string>
#include <vector>

namespace kelgrid_2d {

// A robot's footprint is a polygon in the robot's own frame (metres, x forward, y left), as
// parseVVF reads it from a footprint string. These helpers place it at a pose in the grid's
// frame, so no host writes the rotation again.

// The footprint turned by yaw (radians, counter-clockwise) about the robot's origin, then moved
// to (x, y). Writes into `placed` (resized to the footprint's size), so a loop reuses its memory.
void placeFootprint(const std::vector<geometry_msgs::Point>& footprint, double x, double y,
                    double yaw, std::vector<geometry_msgs::Point>& placed);
std::vector<geometry_msgs::Point> placeFootprint(const std::vector<geometry_msgs::Point>& footprint,
                                                 double x, double y, double yaw);

// The radius of the largest circle about the robot's origin inside the footprint: the distance
// from the origin to the nearest edge. 0 for fewer than three points or an origin outside the
// footprint (by the even-odd rule of intersects in geometry.h).
double inscribedRadius(const std::vector<geometry_msgs::Point>& footprint);

// The points of a parsed footprint ([[x, y], ...], as parseVVF returns it), z = 0. Returns false
// and sets `error` (naming the entry) when an entry does not hold exactly two numbers or a number
// is not finite; `points` is then left as it was.
bool footprintFromVVF(const std::vector<std::vector<float>>& vvf,
                      std::vector<geometry_msgs::Point>& points, std::string& error);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_FOOTPRINT_H
