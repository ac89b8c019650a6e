// Sensor observations: the observation layer a sensor plug-in makes, its settings, and what an
// observation did with its points.
#include <kelgrid_2d/observation_layer.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "arguments.h"
#include "bindings.h"

namespace kelgrid_python {

namespace {

namespace kg = kelgrid_2d;

// Points as (n, 2) x, y or (n, 3) x, y, z rows, whichever the caller gave.
py::array_t<double, py::array::c_style> observedPoints(const py::handle& points) {
  const char* expected = "an (n, 2) or (n, 3) array of x, y[, z] points";
  // Two columns is the fallback: shape (4, 3) selects 3, while (4, 2), (6,) or input that numpy
  // cannot convert stays at 2 and is left to toRealRows to judge.
  py::ssize_t columns = 2;
  try {
    // This array serves only to learn the shape. An existing numpy array is borrowed without a
    // copy, and a list or tuple goes through numpy.asarray.
    const py::array a = py::isinstance<py::array>(points)
                            ? py::reinterpret_borrow<py::array>(points)
                            : py::array(py::module_::import("numpy").attr("asarray")(points));
    // ndim is tested first because shape(1) throws a C++ index_error on a one-dimensional array,
    // which the catch below, meant for Python errors, would let through.
    if (a.ndim() == 2 && a.shape(1) == 3) columns = 3;
  } catch (py::error_already_set&) {
    // Refused again below, with the argument's name.
  }
  // The caller's original object is converted here, not the array used for probing, so type and
  // value checks are made in one place and report the argument as 'points'.
  return toRealRows(points, columns, "points", expected);
}

// Picks the layer call from the column count: two columns go straight from the array, three are
// copied into points with a height. The interpreter lock stays held throughout, unlike in the
// batch queries of planning.cpp.
kg::ObservationResult addObservation(kg::ObservationLayer& layer, std::pair<double, double> origin,
                                     const PointsArg& points, std::optional<double> mark_range,
                                     std::optional<double> clear_range) {
  const auto rows = observedPoints(points.value);
  // The test is whether a value was given, not whether it is non-zero, so an explicit 0.0 is used
  // as it is. A given range holds for this call only; the layer's own setting is read afresh each
  // time and never written here.
  const double mark = mark_range ? *mark_range : layer.getMarkRange();
  const double clear = clear_range ? *clear_range : layer.getClearRange();
  const auto n = static_cast<std::size_t>(rows.shape(0));
  const double* p = rows.data();
  // With two columns the c_style rows are already packed as x, y, x, y, so the layer reads the
  // array's memory directly. rows must stay alive until the call returns.
  if (rows.shape(1) == 2) {
    return layer.addObservation(origin.first, origin.second, p, n, mark, clear);
  }
  // The layer's overload with heights takes a vector of points, so the rows are copied. Row i
  // starts at p[3 * i]: for i = 2 the values are p[6], p[7] and p[8].
  std::vector<geometry_msgs::Point> cloud(n);
  for (std::size_t i = 0; i < n; ++i) {
    cloud[i].x = p[3 * i];
    cloud[i].y = p[3 * i + 1];
    cloud[i].z = p[3 * i + 2];
  }
  // The height limits are read from the layer at the time of the call and have no per-call
  // override, unlike the two ranges.
  return layer.addObservation(origin.first, origin.second, cloud, mark, clear,
                              layer.getMinObstacleHeight(), layer.getMaxObstacleHeight());
}

// Prints the total, then the five outcomes that add up to it, then traced, which counts beams and
// is not part of the sum.
std::string repr(const kg::ObservationResult& r) {
  std::ostringstream out;
  out << "ObservationResult(points=" << r.points << ", skipped_invalid=" << r.skipped_invalid
      << ", skipped_height=" << r.skipped_height << ", marked=" << r.marked
      << ", beyond_mark_range=" << r.beyond_mark_range << ", outside_grid=" << r.outside_grid
      << ", traced=" << r.traced << ")";
  return out.str();
}

}  // namespace

void bindObservations(py::module_& m) {
  using Result = kg::ObservationResult;
  // There is no constructor and every field is read-only, so Python only gets results from
  // add_observation. As an example of the sum, 10 points may split into 1 invalid, 2 outside the
  // heights, 4 marked, 2 beyond the mark range and 1 outside the grid; traced is then at most 7,
  // since the first 3 clear nothing.
  py::class_<Result>(m, "ObservationResult",
                     "What one observation did with its points. Every point is counted once in\n"
                     "one of five outcomes: points == skipped_invalid + skipped_height + marked\n"
                     "+ beyond_mark_range + outside_grid.")
      .def_readonly("points", &Result::points, "Points handed in.")
      .def_readonly("skipped_invalid", &Result::skipped_invalid,
                    "Points with a NaN or infinite coordinate (or too far to measure): neither\n"
                    "cleared nor marked.")
      .def_readonly("skipped_height", &Result::skipped_height,
                    "Points whose z lies outside the obstacle heights: neither cleared nor marked.")
      .def_readonly("marked", &Result::marked,
                    "Points within the mark range: their cell is LETHAL_OBSTACLE.")
      .def_readonly("beyond_mark_range", &Result::beyond_mark_range,
                    "Points farther than the mark range: their beam clears only.")
      .def_readonly("outside_grid", &Result::outside_grid,
                    "Points within the mark range but outside the grid: their beam clears only.")
      .def_readonly("traced", &Result::traced, "Beams that cleared at least one cell of the grid.")
      .def("__repr__", &repr);

  // pybind11 needs KelgridLayer registered before this line, or the import fails. The shared_ptr
  // holder lets Python and C++ own a layer together, and it has to match the holder of the base
  // class. No constructor is bound, so layers come from the plug-in loader.
  py::class_<kg::ObservationLayer, kg::KelgridLayer, std::shared_ptr<kg::ObservationLayer>>(
      m, "ObservationLayer",
      "A layer fed by range sensors (the sensor plug-in's layer, from PluginLoader.create_layer):\n"
      "each beam from the sensor's origin to a point it saw clears the cells between, and the\n"
      "point marks its own cell LETHAL_OBSTACLE. Its grid follows the stack's master.")
      .def("add_observation", &addObservation, py::arg("origin"), py::arg("points"),
           py::arg("mark_range") = py::none(), py::arg("clear_range") = py::none(),
           "Adds the beams from `origin` (x, y) to every point of an (n, 2) array of x, y or an\n"
           "(n, 3) array of x, y, z (world metres); with z, points outside obstacle_heights are\n"
           "skipped. The ranges are the layer's settings unless given (a mark_range below 0\n"
           "marks nothing: beams without an echo). Returns the ObservationResult. ValueError,\n"
           "with nothing changed, for a NaN or infinite origin, a NaN mark range or a NaN or\n"
           "negative clear range.")
      .def_property("mark_range", &kg::ObservationLayer::getMarkRange,
                    &kg::ObservationLayer::setMarkRange,
                    "Metres from the origin within which a point marks its cell (>= 0, inf\n"
                    "allowed; ValueError else).")
      .def_property("clear_range", &kg::ObservationLayer::getClearRange,
                    &kg::ObservationLayer::setClearRange,
                    "Metres from the origin up to which a beam clears (>= 0, inf allowed).")
      .def_property(
          "obstacle_heights",
          [](const kg::ObservationLayer& l) {
            // The pair reaches Python as a (min, max) tuple, the same form the setter accepts, so
            // a value read can be assigned back.
            return std::make_pair(l.getMinObstacleHeight(), l.getMaxObstacleHeight());
          },
          [](kg::ObservationLayer& l, std::pair<double, double> heights) {
            // Both limits go in with one call. Set one by one, a move from (0, 1) to (2, 3) would
            // pass through a minimum of 2 above a maximum of 1, which the layer refuses.
            l.setObstacleHeights(heights.first, heights.second);
          },
          "(min_height, max_height): the z range of points that are obstacles, for (n, 3)\n"
          "points. ValueError for NaN or min above max.")
      .def_property("start_unknown", &kg::ObservationLayer::getStartUnknown,
                    &kg::ObservationLayer::setStartUnknown,
                    "True: cells start NO_INFORMATION until a beam sees them; False: FREE_SPACE.");
}

}  // namespace kelgrid_python
