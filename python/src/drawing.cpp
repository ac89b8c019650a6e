// Drawing into a grid: polygon stamps, the polygon cell lists and line tracing.
#include <climits>
#include <optional>
#include <vector>

#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "grid_access.h"

namespace kelgrid_python {

namespace {

using kelgrid_2d::Kelgrid2D;
using kelgrid_2d::MapLocation;

// The tracing action: every visited linear index, in order.
struct CollectIndices {
  // The action is passed by value through GridAccess::trace, so it holds a pointer: a copy of it
  // still appends to the caller's one list. The vector must outlive the trace.
  std::vector<unsigned int>* indices;
  void operator()(unsigned int index) const { indices->push_back(index); }
};

// Checks both ends, lets the grid's own tracer collect linear indices, then turns these into (x,
// y) pairs. The coordinates arrive as signed 64-bit integers, and narrowing them is left to
// toUnsigned, which also gets each argument's name.
py::array_t<unsigned int> raytraceLine(Kelgrid2D& g, long long x0, long long y0, long long x1,
                                       long long y1, std::optional<long long> max_length) {
  const std::vector<MapLocation> ends = {{toUnsigned(x0, "x0"), toUnsigned(y0, "y0")},
                                         {toUnsigned(x1, "x1"), toUnsigned(y1, "y1")}};
  // Cells count from 0, so an end equal to the size is already outside: in a 10 x 5 grid (9, 4)
  // passes and (10, 4) raises. A 0 x 0 grid refuses every end.
  for (const MapLocation& end : ends) {
    if (end.x >= g.getSizeInCellsX() || end.y >= g.getSizeInCellsY()) {
      throw py::value_error("raytrace_line: cell (" + std::to_string(end.x) + ", " +
                            std::to_string(end.y) + ") lies outside the grid's " +
                            std::to_string(g.getSizeInCellsX()) + " x " +
                            std::to_string(g.getSizeInCellsY()) + " cells");
    }
  }
  // The optional is tested for presence, not for its value, so a given 0 is still a limit. Without
  // one, UINT_MAX is the largest value the tracer's parameter can carry.
  const unsigned int limit = max_length ? toUnsigned(*max_length, "max_length") : UINT_MAX;
  std::vector<unsigned int> indices;
  GridAccess::trace(g, CollectIndices{&indices}, ends[0].x, ends[0].y, ends[1].x, ends[1].y, limit);
  // The slots must exist before the loop, because indexToCells writes its results through
  // references into them. Equal positions in both vectors keep the visiting order; in a grid 10
  // cells wide, index 23 becomes (3, 2).
  std::vector<MapLocation> cells(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) g.indexToCells(indices[i], cells[i].x, cells[i].y);
  return fromCells(cells);
}

}  // namespace

void bindDrawing(GridClass& grid) {
  grid.def(
          "set_convex_polygon_cost",
          [](Kelgrid2D& g, const PointsArg& polygon, long long cost) {
            // Both conversions and the check for cells come before the stamp, so a refused
            // argument leaves the costs as they were.
            const unsigned char value = toCost(cost, "cost");
            const std::vector<geometry_msgs::Point> points = toPolygon(polygon.value, "polygon");
            requireCells(g, "set_convex_polygon_cost");
            return g.setConvexPolygonCost(points, value);
          },
          py::arg("polygon"), py::arg("cost"),
          "Stamps `cost` into every cell of the convex polygon, given as world (x, y) vertices in\n"
          "order (a list of pairs or an (n, 2) array). False, with no cell written, when a vertex\n"
          "lies outside the grid; fewer than three vertices write nothing and give True.")
      .def(
          "polygon_outline_cells",
          [](Kelgrid2D& g, const CellsArg& vertices) {
            // The conversion takes the grid as well, so that vertices are held against its size
            // before anything is traced.
            const auto cells = toGridCells(vertices.value, g, "vertices");
            std::vector<MapLocation> out;
            g.polygonOutlineCells(cells, out);
            return fromCells(out);
          },
          py::arg("vertices"),
          "The traced closed outline of the polygon with these cell vertices, edge after edge\n"
          "with both end cells of every edge, as an (n, 2) uint32 array of (mx, my). Every\n"
          "vertex must lie in the grid (ValueError).")
      .def(
          "convex_fill_cells",
          [](Kelgrid2D& g, const CellsArg& vertices) {
            // A caller who counts cells from this result has to drop the duplicates first.
            const auto cells = toGridCells(vertices.value, g, "vertices");
            std::vector<MapLocation> out;
            g.convexFillCells(cells, out);
            return fromCells(out);
          },
          py::arg("vertices"),
          "The cells of the convex polygon with these cell vertices: the outline sorted by\n"
          "column, then every column from its lowest to its highest outline cell (duplicates\n"
          "kept), as an (n, 2) uint32 array. Fewer than three vertices give no cells.")
      .def("raytrace_line", &raytraceLine, py::arg("x0"), py::arg("y0"), py::arg("x1"),
           py::arg("y1"), py::arg("max_length") = py::none(),
           "The cells a line from cell (x0, y0) to cell (x1, y1) visits, both ends included, in\n"
           "order, as an (n, 2) uint32 array. `max_length` (cells, measured along the line)\n"
           "shortens it. Both ends must lie in the grid (ValueError).");
}

}  // namespace kelgrid_python
