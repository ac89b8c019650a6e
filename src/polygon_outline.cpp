// The traced closed outline of a polygon given in cells.
#include <climits>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

void Kelgrid2D::polygonOutlineCells(const std::vector<MapLocation>& polygon,
                                    std::vector<MapLocation>& polygon_cells) {
  PolygonOutlineCells cell_gatherer(*this, char_map_, polygon_cells);
  for (size_t i = 0; i + 1 < polygon.size(); ++i) {
    raytraceLine(cell_gatherer, polygon[i].x, polygon[i].y, polygon[i + 1].x, polygon[i + 1].y,
                 UINT_MAX);
  }
  // The closing edge; a single vertex traces to itself and gives its one cell.
  if (!polygon.empty()) {
    const MapLocation& last = polygon.back();
    const MapLocation& first = polygon.front();
    raytraceLine(cell_gatherer, last.x, last.y, first.x, first.y, UINT_MAX);
  }
}

}  // namespace kelgrid_2d
