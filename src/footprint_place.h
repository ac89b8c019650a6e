// One footprint point placed at a pose, shared by placeFootprint and the footprint cost queries so
// that a query at a pose reads exactly the cells of stamping the placed footprint.
#ifndef KELGRID_2D_SRC_FOOTPRINT_PLACE_H
#define KELGRID_2D_SRC_FOOTPRINT_PLACE_H

#include <geometry_msgs/Point.h>

namespace kelgrid_2d {
namespace detail {

// The point turned by the angle whose cosine and sine are c and s, then moved to (x, y).
inline void placePoint(const geometry_msgs::Point& p, double x, double y, double c, double s,
                       double& wx, double& wy) {
  wx = x + c * p.x - s * p.y;
  wy = y + s * p.x + c * p.y;
}

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_FOOTPRINT_PLACE_H
