// The column-wise fill of a polygon given in cells, as a cell list.
#include <algorithm>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

void Kelgrid2D::convexFillCells(const std::vector<MapLocation>& polygon,
                                std::vector<MapLocation>& polygon_cells) {
  if (polygon.size() < 3) return;

  polygonOutlineCells(polygon, polygon_cells);

  // By x alone, stably: cells of one column keep their outline order, which callers of this
  // list rely on. The exchange sort this replaces gives the same list (it swaps only on a larger
  // x) but is quadratic, minutes for the outline of a footprint a few hundred metres wide.
  std::vector<MapLocation>& cells = polygon_cells;
  std::stable_sort(cells.begin(), cells.end(),
                   [](const MapLocation& a, const MapLocation& b) { return a.x < b.x; });
  size_t i = 0;

  // Every column between the first and the last holds at least two outline cells (the closed
  // outline crosses it on the way out and back, and each vertex cell is listed twice), so each
  // column's walk starts at its own first cell. Cells are copied, not referenced: the appends
  // below may move the list.
  const unsigned int first_column = cells.front().x;
  const unsigned int last_column = cells.back().x;
  // Both loops end on equality, so a column or row of UINT_MAX cannot wrap them.
  for (unsigned int c = first_column;; ++c) {
    if (i + 1 >= cells.size()) break;

    unsigned int low_y, high_y;
    if (cells[i].y < cells[i + 1].y) {
      low_y = cells[i].y;
      high_y = cells[i + 1].y;
    } else {
      low_y = cells[i + 1].y;
      high_y = cells[i].y;
    }

    i += 2;
    while (i < cells.size() && cells[i].x == c) {
      if (cells[i].y < low_y) {
        low_y = cells[i].y;
      } else if (cells[i].y > high_y) {
        high_y = cells[i].y;
      }
      ++i;
    }

    for (unsigned int y = low_y;; ++y) {
      cells.push_back(MapLocation{c, y});
      if (y == high_y) break;
    }

    if (c == last_column) break;
  }
}

}  // namespace kelgrid_2d
