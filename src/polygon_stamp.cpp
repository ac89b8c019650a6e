// Stamping one cost into the column-wise fill of a polygon given in world coordinates.
//
// The cells written are exactly those convexFillCells lists for the converted vertices, found as
// row runs (polygon_runs.h) and written one memset per run.
#include <cstring>

#include "kelgrid_2d/kelgrid_2d.h"
#include "polygon_runs.h"

namespace kelgrid_2d {

bool Kelgrid2D::setConvexPolygonCost(const std::vector<geometry_msgs::Point>& polygon,
                                     unsigned char cost_value) {
  const size_t n = polygon.size();
  detail::Scratch<MapLocation, detail::kLocalVertices> vertex_storage(n);
  MapLocation* vertices = vertex_storage.data();
  for (size_t i = 0; i < n; ++i) {
    if (!worldToMap(polygon[i].x, polygon[i].y, vertices[i].x, vertices[i].y)) return false;
  }
  if (n < 3) return true;

  detail::forEachFillRun(vertices, n,
                         [this, cost_value](unsigned int y, unsigned int x, size_t count) {
                           std::memset(char_map_ + getIndex(x, y), cost_value, count);
                         });
  return true;
}

}  // namespace kelgrid_2d
