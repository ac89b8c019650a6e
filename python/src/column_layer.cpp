// The column layer (the columns plug-in's layer): 3-D observations, its settings, its columns,
// and what an observation did with its points.
#include <kelgrid_2d/column_observation_layer.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <optional>
#include <sstream>

#include "arguments.h"
#include "bindings.h"

namespace kelgrid_python {

namespace {

namespace kg = kelgrid_2d;

// The ranges are optional so that None can mean the layer's own setting, read at the time of the
// call. The test is for presence, not for value: with a layer set to 5.0, mark_range=-1.0 hands
// over -1.0, and 0.0 stays 0.0. The pybind11/stl.h caster accepts only three numbers for `origin`;
// another length ends in a TypeError before this body runs. Nothing here releases the interpreter
// lock.
kg::ColumnObservationResult addObservation(kg::ColumnObservationLayer& layer,
                                           std::array<double, 3> origin, const PointsArg& points,
                                           std::optional<double> mark_range,
                                           std::optional<double> clear_range) {
  // Checked before the layer is called, so refused points leave it as it was. `rows` has to stay a
  // named local: the pointer taken from it below points into its buffer and is valid only while
  // the array lives.
  const auto rows = toRealRows(points.value, 3, "points", "an (n, 3) array of x, y, z points");
  // C order and three columns make the buffer a plain run of x, y, z triples: point i starts at
  // value 3 * i, so point 2 is values 6, 7 and 8. The count handed over is in points, not in
  // doubles.
  return layer.addObservation(origin[0], origin[1], origin[2], rows.data(),
                              static_cast<std::size_t>(rows.shape(0)),
                              mark_range ? *mark_range : layer.getMarkRange(),
                              clear_range ? *clear_range : layer.getClearRange());
}

// A copy of the columns, (size_y, size_x) uint16, row 0 first as the costs.
py::array_t<uint16_t> columns(const kg::ColumnObservationLayer& layer) {
  const auto w = static_cast<py::ssize_t>(layer.getSizeInCellsX());
  const auto h = static_cast<py::ssize_t>(layer.getSizeInCellsY());
  const uint16_t* data = layer.columnData();
  // Without column data the result has shape (0, 0), whatever w and h say, and the null pointer is
  // never read.
  if (data == nullptr) return py::array_t<uint16_t>(std::vector<py::ssize_t>{0, 0});
  // An array made from a shape alone owns its memory, in C order and uninitialised, so the copy
  // below has to fill all h * w elements. Python may keep or change the result: it shares nothing
  // with the layer.
  py::array_t<uint16_t> out({h, w});
  // Source and target are both read as one run, row after row. With w = 4 and h = 3 twelve values
  // are copied, and value 9 lands at [2, 1], since 2 * 4 + 1 = 9. Swapping h and w in the shape
  // would keep the count but misplace the cells of any grid that is not square.
  std::copy(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
            out.mutable_data());
  return out;
}

// The five outcomes stand between `points` and `traced` and add up to `points`: 10 points may
// split into 1 + 2 + 0 + 3 + 4. `traced` counts beams and is no part of that sum. A new outcome
// has to be added here, to the properties and to the sum in the class text.
std::string repr(const kg::ColumnObservationResult& r) {
  std::ostringstream out;
  out << "ColumnObservationResult(points=" << r.points << ", skipped_invalid=" << r.skipped_invalid
      << ", beyond_mark_range=" << r.beyond_mark_range << ", outside_columns=" << r.outside_columns
      << ", outside_grid=" << r.outside_grid << ", marked=" << r.marked << ", traced=" << r.traced
      << ")";
  return out.str();
}

}  // namespace

// The result class is registered before the layer so that the signature of add_observation can
// show its Python name. KelgridLayer has to be registered before this runs, because pybind11
// raises on an unknown base class when the layer's class is created.
void bindColumnLayer(py::module_& m) {
  using Result = kg::ColumnObservationResult;
  // There is no constructor and each field is read-only, so Python gets these objects only from
  // calls that return them. addObservation returns by value: each result is an object of its own,
  // which later observations leave unchanged.
  py::class_<Result>(
      m, "ColumnObservationResult",
      "What one 3-D observation did with its points. Every point is counted once in\n"
      "one of five outcomes: points == skipped_invalid + beyond_mark_range +\n"
      "outside_columns + outside_grid + marked.")
      .def_readonly("points", &Result::points, "Points handed in.")
      .def_readonly("skipped_invalid", &Result::skipped_invalid,
                    "Points with a NaN or infinite coordinate (or too far to measure): neither\n"
                    "cleared nor marked.")
      .def_readonly("beyond_mark_range", &Result::beyond_mark_range,
                    "Points farther than the mark range (in 3-D): their beam clears only.")
      .def_readonly("outside_columns", &Result::outside_columns,
                    "Points below floor_height or above the columns: their beam clears only.")
      .def_readonly("outside_grid", &Result::outside_grid,
                    "Points within range and height but outside the floor grid: clears only.")
      .def_readonly("marked", &Result::marked, "Points whose height cell is marked.")
      .def_readonly("traced", &Result::traced,
                    "Beams that cleared at least one height cell of the grid.")
      .def("__repr__", &repr);

  // The shared_ptr holder lets Python references and C++ owners keep one layer alive together. No
  // constructor is bound either. Members bound directly convert their arguments by pybind11's
  // rules, without the checks of arguments.h.
  py::class_<kg::ColumnObservationLayer, kg::KelgridLayer,
             std::shared_ptr<kg::ColumnObservationLayer>>(
      m, "ColumnLayer",
      "A layer of height columns for depth cameras and 3-D lidars (the columns plug-in's layer,\n"
      "from PluginLoader.create_layer): each beam from the sensor's origin (x, y, z) clears the\n"
      "height cells it passes through in 3-D, each point marks its own height cell, and a floor\n"
      "cell is LETHAL_OBSTACLE while at least min_marked cells of its column are marked. Its\n"
      "grid follows the stack's master.")
      .def("add_observation", &addObservation, py::arg("origin"), py::arg("points"),
           py::arg("mark_range") = py::none(), py::arg("clear_range") = py::none(),
           "Adds the beams from `origin` (x, y, z) to every point of an (n, 3) array of x, y, z\n"
           "(world metres). The ranges (3-D distances) are the layer's settings unless given (a\n"
           "mark_range below 0 marks nothing: beams without an echo). Returns the\n"
           "ColumnObservationResult. ValueError, with nothing changed, for a NaN or infinite\n"
           "origin, a NaN mark range or a NaN or negative clear range; points of another shape\n"
           "are refused naming `points`.")
      .def("column_bits", &kg::ColumnObservationLayer::columnBits, py::arg("mx"), py::arg("my"),
           "The marked height cells of floor cell (mx, my): bit k for the cell from floor_height\n"
           "+ k * height_resolution up; 0 outside the grid.")
      .def_property_readonly("columns", &columns,
                             "A copy of every column, (size_y, size_x) uint16, row 0 first.")
      .def("set_columns", &kg::ColumnObservationLayer::setColumns, py::arg("height_resolution"),
           py::arg("floor_height"), py::arg("height_cells"),
           "The columns' geometry: cells of height_resolution metres (> 0) from floor_height up,\n"
           "height_cells of them (1 to 16). Empties every column. ValueError naming the value.")
      .def_property_readonly("height_resolution", &kg::ColumnObservationLayer::getHeightResolution,
                             "Metres per height cell.")
      .def_property_readonly("floor_height", &kg::ColumnObservationLayer::getFloorHeight,
                             "The bottom of the columns, metres.")
      .def_property_readonly("height_cells", &kg::ColumnObservationLayer::getHeightCells,
                             "Height cells per column, 1 to 16.")
      .def_property_readonly("top_height", &kg::ColumnObservationLayer::getTopHeight,
                             "floor_height + height_cells * height_resolution.")
      .def_property("min_marked", &kg::ColumnObservationLayer::getMinMarked,
                    &kg::ColumnObservationLayer::setMinMarked,
                    "Marked cells that make a floor cell an obstacle, 1 to height_cells.")
      .def_property("mark_range", &kg::ColumnObservationLayer::getMarkRange,
                    &kg::ColumnObservationLayer::setMarkRange,
                    "Metres from the origin within which a point marks its cell (>= 0, inf\n"
                    "allowed; ValueError else).")
      .def_property("clear_range", &kg::ColumnObservationLayer::getClearRange,
                    &kg::ColumnObservationLayer::setClearRange,
                    "Metres from the origin up to which a beam clears (>= 0, inf allowed).")
      .def_property("start_unknown", &kg::ColumnObservationLayer::getStartUnknown,
                    &kg::ColumnObservationLayer::setStartUnknown,
                    "True: floor cells start NO_INFORMATION until a beam sees them; False:\n"
                    "FREE_SPACE.");
}

}  // namespace kelgrid_python
