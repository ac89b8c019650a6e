// World <-> cell conversion, for one point and over arrays of points. The array forms run the
// library's own conversion once per point in one C++ loop: the results are the scalar ones.
#include <pybind11/stl.h>

#include <optional>
#include <tuple>
#include <utility>

#include "arguments.h"
#include "bindings.h"

namespace kelgrid_python {

namespace {

using kelgrid_2d::Kelgrid2D;

// The library's false becomes an empty optional, which the pybind11/stl.h caster turns into None;
// a hit becomes a tuple of two ints. Callers must test for None rather than for a special cell,
// since (0, 0) is a valid answer.
std::optional<std::pair<unsigned int, unsigned int>> worldToMap(const Kelgrid2D& g, double wx,
                                                                double wy) {
  unsigned int mx = 0, my = 0;
  if (!g.worldToMap(wx, wy, mx, my)) return std::nullopt;
  return std::make_pair(mx, my);
}

// Both results have one row per input point, in input order, so `inside` can serve as a mask on
// `cells` and on the points. It is also the only way to tell a real cell (0, 0) from a point
// outside. No rows in gives two arrays of length 0.
std::tuple<py::array_t<unsigned int>, py::array_t<bool>> worldToMapArray(const Kelgrid2D& g,
                                                                         const PointsArg& points) {
  const auto in = toPointArray(points.value, "points");
  const py::ssize_t n = in.shape(0);
  py::array_t<unsigned int> cells({n, py::ssize_t{2}});
  py::array_t<bool> inside(n);
  // Plain indexing works because toPointArray returns C-contiguous rows: point 3 is xy[6] and
  // xy[7], its cell goes to out[6] and out[7], its flag to ok[3]. The new arrays start
  // uninitialised, so the loop has to write each element.
  const double* xy = in.data();
  unsigned int* out = cells.mutable_data();
  bool* ok = inside.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i) {
    unsigned int mx = 0, my = 0;
    const bool in_grid = g.worldToMap(xy[2 * i], xy[2 * i + 1], mx, my);
    // A point outside gets (0, 0) rather than whatever partial result the conversion left.
    out[2 * i] = in_grid ? mx : 0u;
    out[2 * i + 1] = in_grid ? my : 0u;
    ok[i] = in_grid;
  }
  return {cells, inside};
}

// The conversion is a template argument, so each one gets its own loop with the target fixed at
// compile time. Results go straight into the uninitialised output array: a conversion used here
// must write both ints for any input, NaN included.
template <void (Kelgrid2D::*Convert)(double, double, int&, int&) const>
py::array_t<int> signedArray(const Kelgrid2D& g, const PointsArg& points) {
  const auto in = toPointArray(points.value, "points");
  const py::ssize_t n = in.shape(0);
  py::array_t<int> cells({n, py::ssize_t{2}});
  const double* xy = in.data();
  int* out = cells.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i)
    (g.*Convert)(xy[2 * i], xy[2 * i + 1], out[2 * i], out[2 * i + 1]);
  return cells;
}

template <void (Kelgrid2D::*Convert)(double, double, int&, int&) const>
std::pair<int, int> signedScalar(const Kelgrid2D& g, double wx, double wy) {
  int mx = 0, my = 0;
  (g.*Convert)(wx, wy, mx, my);
  return {mx, my};
}

// The indices are signed and wide so that -1 or 4294967296 reaches toUnsigned and gets a
// ValueError naming the argument. Only the 32-bit range is checked, not the grid's size.
std::pair<double, double> mapToWorld(const Kelgrid2D& g, long long mx, long long my) {
  double wx = 0.0, wy = 0.0;
  g.mapToWorld(toUnsigned(mx, "mx"), toUnsigned(my, "my"), wx, wy);
  return {wx, wy};
}

// Reads the cells in their own dtype, checked and converted in the same loop as the library's
// conversion runs: no converted copy of the input, one pass over it.
py::array_t<double> mapToWorldArray(const Kelgrid2D& g, const CellsArg& cells) {
  const py::array in =
      toIntegerRows(cells.value, 2, "cells", "an (n, 2) array of cell column, row pairs");
  const py::ssize_t n = in.shape(0);
  py::array_t<double> points({n, py::ssize_t{2}});
  double* out = points.mutable_data();
  // The generic lambda is compiled once per integer type that forIntegerRows can pass, so `m` has
  // the input's own element type.
  forIntegerRows(in, [&](const auto* m) {
    bool bad = false;
    for (py::ssize_t i = 0; i < n; ++i) {
      const auto mx = m[2 * i], my = m[2 * i + 1];
      // The non-short-circuit | keeps the loop free of a branch per cell. A bad value only sets
      // the flag and the loop runs on.
      bad |= notCellIndex(mx) | notCellIndex(my);
      // The cast happens before the verdict. It is well defined for any integer, as it wraps
      // modulo 2^32 (-1 becomes 4294967295), and a point computed from a wrapped index never
      // reaches the caller, because the flag leads to the exception below.
      g.mapToWorld(static_cast<unsigned int>(mx), static_cast<unsigned int>(my), out[2 * i],
                   out[2 * i + 1]);
    }
    if (bad) {
      // The search runs over the 2 * n values as one flat run, so at / 2 is the row. For [[1, 2],
      // [3, -4], [5, 6]] `at` is 3, and the message names row 1 and the value -4.
      const py::ssize_t at = firstNotCellIndex(m, 2 * n);
      refuseCellIndex("cells", at / 2, static_cast<double>(m[at]));
    }
  });
  return points;
}

}  // namespace

void bindCoordinates(GridClass& grid) {
  using kelgrid_2d::Kelgrid2D;
  // Scalar and array forms share a name and are told apart by their argument count or keywords.
  // PointsArg and CellsArg accept any object, so a call with one argument always reaches the array
  // form, whose own checks then raise the error. Another one-argument overload added after it
  // would never be reached by position.
  grid.def("map_to_world", &mapToWorld, py::arg("mx"), py::arg("my"),
           "The world point (wx, wy) at the centre of cell (mx, my); cells outside the grid give\n"
           "points outside it.")
      .def("map_to_world", &mapToWorldArray, py::arg("cells"),
           "Every cell of an (n, 2) array of (mx, my) as an (n, 2) float64 array of (wx, wy).")
      .def("world_to_map", &worldToMap, py::arg("wx"), py::arg("wy"),
           "The cell (mx, my) holding the world point, or None when it lies outside the grid\n"
           "(left of or below the origin, at or past the far edge, or NaN). Indices truncate\n"
           "toward zero.")
      .def("world_to_map", &worldToMapArray, py::arg("points"),
           "Every point of an (n, 2) array of (wx, wy): returns (cells, inside), an (n, 2)\n"
           "uint32 array of (mx, my) and an (n,) bool array; a point outside has inside False\n"
           "and cell (0, 0).")
      .def("world_to_map_no_bounds", &signedScalar<&Kelgrid2D::worldToMapNoBounds>, py::arg("wx"),
           py::arg("wy"),
           "The cell (mx, my) holding the world point, inside the grid or not: truncated toward\n"
           "zero (so -0.5 cells gives 0), saturated to the int32 range, NaN giving 0.")
      .def("world_to_map_no_bounds", &signedArray<&Kelgrid2D::worldToMapNoBounds>,
           py::arg("points"),
           "world_to_map_no_bounds of every point of an (n, 2) array, as an (n, 2) int32 array.")
      .def("world_to_map_enforce_bounds", &signedScalar<&Kelgrid2D::worldToMapEnforceBounds>,
           py::arg("wx"), py::arg("wy"),
           "The cell holding the world point, clamped to the grid's border cells (on an empty\n"
           "axis: 0 below the origin, -1 at or past it).")
      .def("world_to_map_enforce_bounds", &signedArray<&Kelgrid2D::worldToMapEnforceBounds>,
           py::arg("points"),
           "world_to_map_enforce_bounds of every point of an (n, 2) array, as (n, 2) int32.");
}

}  // namespace kelgrid_python
