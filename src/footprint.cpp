// Placing a footprint at a pose, and footprints from parsed bracket lists.
#include "kelgrid_2d/footprint.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "footprint_place.h"
#include "kelgrid_2d/geometry.h"

namespace kelgrid_2d {

// The caller's vector is resized and overwritten, so its capacity can be reused between calls. It
// must not be the footprint itself: placePoint writes q.x before it reads p.x again for q.y.
void placeFootprint(const std::vector<geometry_msgs::Point>& footprint, double x, double y,
                    double yaw, std::vector<geometry_msgs::Point>& placed) {
  const double c = std::cos(yaw);
  const double s = std::sin(yaw);
  placed.resize(footprint.size());
  for (std::size_t i = 0; i < footprint.size(); ++i) {
    const geometry_msgs::Point& p = footprint[i];
    geometry_msgs::Point& q = placed[i];
    detail::placePoint(p, x, y, c, s, q.x, q.y);
    q.z = 0.0;
  }
}

std::vector<geometry_msgs::Point> placeFootprint(const std::vector<geometry_msgs::Point>& footprint,
                                                 double x, double y, double yaw) {
  std::vector<geometry_msgs::Point> placed;
  placeFootprint(footprint, x, y, yaw, placed);
  return placed;
}

double inscribedRadius(const std::vector<geometry_msgs::Point>& footprint) {
  // Distances to edges are positive on either side of them, so without the intersects test a
  // footprint lying away from the origin would still get a radius.
  if (footprint.size() < 3 || !intersects(footprint, 0.0f, 0.0f)) return 0.0;
  double radius = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < footprint.size(); ++i) {
    const geometry_msgs::Point& a = footprint[i];
    // The modulo closes the outline: with 4 points, i = 3 pairs point 3 with point 0.
    const geometry_msgs::Point& b = footprint[(i + 1) % footprint.size()];
    radius = std::min(radius, distanceToLine(0.0, 0.0, a.x, a.y, b.x, b.y));
  }
  return radius;
}

// An empty list succeeds and gives no points; a minimum number of points is not checked here. On
// success error keeps its old text, so only the return value tells the outcome.
bool footprintFromVVF(const std::vector<std::vector<float>>& vvf,
                      std::vector<geometry_msgs::Point>& points, std::string& error) {
  // Filled aside and swapped in at the end, so a bad entry leaves the caller's points unchanged.
  std::vector<geometry_msgs::Point> result;
  result.reserve(vvf.size());
  for (std::size_t i = 0; i < vvf.size(); ++i) {
    const std::vector<float>& entry = vvf[i];
    if (entry.size() != 2) {
      error = "point " + std::to_string(i) + " has " + std::to_string(entry.size()) +
              " numbers, not 2 (x, y)";
      return false;
    }
    if (!std::isfinite(entry[0]) || !std::isfinite(entry[1])) {
      error = "point " + std::to_string(i) + " is not finite";
      return false;
    }
    geometry_msgs::Point p;
    p.x = entry[0];
    p.y = entry[1];
    result.push_back(p);
  }
  points.swap(result);
  return true;
}

}  // namespace kelgrid_2d
