// Planar geometry, the bracket-list parser and footprints: free functions of the library.
#include <kelgrid_2d/float_list_parser.h>
#include <kelgrid_2d/footprint.h>
#include <kelgrid_2d/geometry.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"

namespace kelgrid_python {

// The leading :: picks the library functions declared at global scope; the parser and the
// footprint functions live in kelgrid_2d instead. Polygons pass through toPolygon together with
// the argument's name.
void bindGeometry(py::module_& m) {
  m.def("distance", &::distance, py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
        "The Euclidean distance between (x0, y0) and (x1, y1).");
  m.def("distance_to_line", &::distanceToLine, py::arg("px"), py::arg("py"), py::arg("x0"),
        py::arg("y0"), py::arg("x1"), py::arg("y1"),
        "The distance from (px, py) to the nearest point of the segment (x0, y0)-(x1, y1); a\n"
        "segment of zero length gives the distance to its start.");
  // Two functions share this Python name, and pybind11 chooses by the arguments: three for the
  // point test, two for the polygon pair. A Python float is narrowed before the test, so 0.1
  // arrives as about 0.100000001.
  m.def(
      "intersects",
      [](const PointsArg& polygon, float x, float y) {
        return ::intersects(toPolygon(polygon.value, "polygon"), x, y);
      },
      py::arg("polygon"), py::arg("x"), py::arg("y"),
      "Does (x, y) lie inside the polygon by the even-odd rule, in single precision? For an\n"
      "axis-aligned rectangle the left and bottom sides are inside, the right and top outside.");
  // Take the bars [0, 10] x [4, 6] and [4, 6] x [0, 10]: no corner of one lies in the other, so
  // the answer is False although they share the square [4, 6] x [4, 6].
  m.def(
      "intersects",
      [](const PointsArg& first, const PointsArg& second) {
        return ::intersects(toPolygon(first.value, "first"), toPolygon(second.value, "second"));
      },
      py::arg("first"), py::arg("second"),
      "Does a vertex of either polygon lie inside the other (the vertex rule)? Bars crossing\n"
      "like a plus sign do not intersect by it; polygons_overlap gives the true answer.");
  // One direction only, so the order of the arguments matters: with a small square wholly inside a
  // large one, (small, large) gives True and (large, small) gives False.
  m.def(
      "intersects_helper",
      [](const PointsArg& first, const PointsArg& second) {
        return ::intersects_helper(toPolygon(first.value, "first"),
                                   toPolygon(second.value, "second"));
      },
      py::arg("first"), py::arg("second"), "Does a vertex of `first` lie inside `second`?");
  // The two crossing bars that the vertex rule misses give True here, because their edges cross.
  m.def(
      "polygons_overlap",
      [](const PointsArg& first, const PointsArg& second) {
        return ::polygonsOverlap(toPolygon(first.value, "first"),
                                 toPolygon(second.value, "second"));
      },
      py::arg("first"), py::arg("second"),
      "Do the two polygons share any point, boundaries included (vertex inside, or edges that\n"
      "cross or touch)? An empty polygon overlaps nothing.");

  m.def(
      "parse_vvf",
      [](const std::string& text) {
        // The parser reports failure through this string, so it must start empty, and text in it
        // after the call means the lists are not to be used.
        std::string error;
        std::vector<std::vector<float>> lists = kelgrid_2d::parseVVF(text, error);
        if (!error.empty()) throw py::value_error(error);
        return lists;
      },
      py::arg("text"),
      "Reads a list of lists of numbers in bracket notation, such as \"[[1, 2.2], [.3, -4e4]]\",\n"
      "into a list of lists of floats (each the nearest float32). ValueError with the parser's\n"
      "message and byte offset, such as \"expected ']' at offset 17\", for malformed text.");
  m.def(
      "footprint_from_vvf",
      [](const std::vector<std::vector<float>>& lists) {
        // Here the return value tells failure, and the string only carries the reason. The points
        // are handed on after success alone, so a partly filled footprint does not reach the
        // caller.
        std::vector<geometry_msgs::Point> points;
        std::string error;
        if (!kelgrid_2d::footprintFromVVF(lists, points, error)) throw py::value_error(error);
        return fromPoints(points);
      },
      py::arg("lists"),
      "The points of a parsed footprint ([[x, y], ...], as parse_vvf returns it) as an (n, 2)\n"
      "float64 array. ValueError naming the entry that is not two finite numbers.");
  // The turn comes before the move: the point (1, 0) with yaw pi/2 and target (2, 3) is first
  // turned to (0, 1) and then lands at about (2, 4).
  m.def(
      "place_footprint",
      [](const PointsArg& footprint, double x, double y, double yaw) {
        return fromPoints(
            kelgrid_2d::placeFootprint(toPolygon(footprint.value, "footprint"), x, y, yaw));
      },
      py::arg("footprint"), py::arg("x"), py::arg("y"), py::arg("yaw"),
      "The footprint (robot frame, metres) turned by yaw (radians, counter-clockwise) and moved\n"
      "to (x, y), as an (n, 2) float64 array of world points.");
}

}  // namespace kelgrid_python
