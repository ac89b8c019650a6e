// Planner queries: the distance field, the footprint, line and swept costs, one at a time and in
// batches. The batch forms and the distance field run with the interpreter lock released, the
// grid's cells pinned in place meanwhile (ReadPin): another thread cannot release them.
#include <kelgrid_2d/distance_field.h>
#include <kelgrid_2d/footprint.h>
#include <kelgrid_2d/footprint_cost.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "arguments.h"
#include "bindings.h"
#include "cell_views.h"

namespace kelgrid_python {

namespace {

namespace kg = kelgrid_2d;
using kg::FootprintCost;
using kg::Kelgrid2D;

using Window = std::tuple<long long, long long, long long, long long>;

kg::DistanceWindow distanceWindow(const Kelgrid2D& g, long long threshold,
                                  const std::optional<Window>& window,
                                  const std::optional<long long>& margin) {
  kg::DistanceWindow w;
  w.lowest = toCost(threshold, "threshold");
  w.highest = kg::NO_INFORMATION;
  w.width = g.getSizeInCellsX();
  w.height = g.getSizeInCellsY();
  if (window) {
    const auto [x, y, width, height] = *window;
    w.x = toUnsigned(x, "window x");
    w.y = toUnsigned(y, "window y");
    w.width = toUnsigned(width, "window width");
    w.height = toUnsigned(height, "window height");
    if (std::uint64_t(w.x) + w.width > g.getSizeInCellsX() ||
        std::uint64_t(w.y) + w.height > g.getSizeInCellsY()) {
      throw py::value_error("window: the cells [" + std::to_string(x) + ", " +
                            std::to_string(x + width) + ") x [" + std::to_string(y) + ", " +
                            std::to_string(y + height) + ") do not lie in the grid's " +
                            std::to_string(g.getSizeInCellsX()) + " x " +
                            std::to_string(g.getSizeInCellsY()) + " cells");
    }
  }
  w.margin = margin ? toUnsigned(*margin, "margin") : UINT_MAX;
  return w;
}

// `out` as the caller gives it: exactly the dtype, shape and C order the field is written in.
template <class Value>
py::array_t<Value> checkedOut(const py::object& out, py::ssize_t rows, py::ssize_t columns) {
  const char* dtype = std::is_same<Value, float>::value ? "float32" : "uint32";
  if (!py::isinstance<py::array>(out)) {
    throw py::type_error(std::string("out: expected a numpy array of ") + dtype + ", got " +
                         std::string(py::str(py::type::handle_of(out))));
  }
  const auto a = py::reinterpret_borrow<py::array>(out);
  if (!a.dtype().is(py::dtype::of<Value>())) {
    throw py::type_error(std::string("out: expected dtype ") + dtype + ", got " +
                         std::string(py::str(a.dtype())));
  }
  if (a.ndim() != 2 || a.shape(0) != rows || a.shape(1) != columns) {
    throw py::value_error("out: expected shape (" + std::to_string(rows) + ", " +
                          std::to_string(columns) + "), got " +
                          std::string(py::str(out.attr("shape"))));
  }
  if (!(a.flags() & py::array::c_style) || !a.writeable()) {
    throw py::value_error("out: expected a writeable C-contiguous array");
  }
  return py::reinterpret_borrow<py::array_t<Value>>(out);
}

template <class Value>
bool computeField(const Kelgrid2D& g, const kg::DistanceWindow& w, std::vector<Value>& field) {
  if constexpr (std::is_same<Value, float>::value) {
    return kg::distanceField(g, w, field);
  } else {
    return kg::squaredDistanceField(g, w, field);
  }
}

template <class Value>
py::array field(const Kelgrid2D& g, const kg::DistanceWindow& w, const py::object& out) {
  const auto rows = static_cast<py::ssize_t>(w.height);
  const auto columns = static_cast<py::ssize_t>(w.width);
  if (!out.is_none()) {
    auto target = checkedOut<Value>(out, rows, columns);
    // The field is computed into this thread's scratch buffer, kept from call to call, then
    // copied: the library's call sizes its own vector, and a planner calling again with the same
    // `out` then pays for no allocation or page faults.
    thread_local std::vector<Value> scratch;
    {
      ReadPin pin(g);
      py::gil_scoped_release release;
      computeField(g, w, scratch);
      if (!scratch.empty())
        std::memcpy(target.mutable_data(), scratch.data(), scratch.size() * sizeof(Value));
    }
    return std::move(target);
  }
  // A fresh result: the library's vector itself becomes the array's memory, no copy.
  auto* result = new std::vector<Value>;
  py::capsule owner(result, [](void* p) { delete static_cast<std::vector<Value>*>(p); });
  {
    ReadPin pin(g);
    py::gil_scoped_release release;
    computeField(g, w, *result);
  }
  if (result->empty()) return py::array_t<Value>({rows, columns});
  return py::array_t<Value>({rows, columns}, result->data(), owner);
}

py::array distanceField(const Kelgrid2D& g, long long threshold,
                        const std::optional<Window>& window, const std::optional<long long>& margin,
                        bool squared, const py::object& out) {
  const kg::DistanceWindow w = distanceWindow(g, threshold, window, margin);
  requireCells(g, "distance_field");
  return squared ? field<std::uint32_t>(g, w, out) : field<float>(g, w, out);
}

py::array_t<std::uint64_t> countsOf(const FootprintCost& c) {
  py::array_t<std::uint64_t> counts(256);
  std::uint64_t* out = counts.mutable_data();
  for (std::size_t i = 0; i < 256; ++i) out[i] = c.count[i];
  return counts;
}

std::string repr(const FootprintCost& c) {
  return std::string("FootprintCost(inside=") + (c.inside ? "True" : "False") +
         ", max_cost=" + std::to_string(c.max_cost) + ", cells=" + std::to_string(c.cells) + ")";
}

FootprintCost footprintCost(const Kelgrid2D& g, const PointsArg& footprint, const PoseArg& pose) {
  const auto polygon = toPolygon(footprint.value, "footprint");
  const kg::Pose2D p = toPose(pose.value, "pose");
  requireCells(g, "footprint_cost");
  return kg::footprintCost(g, polygon, p);
}

FootprintCost lineCost(const Kelgrid2D& g, double x0, double y0, double x1, double y1) {
  requireCells(g, "line_cost");
  return kg::lineCost(g, x0, y0, x1, y1);
}

FootprintCost sweptFootprintCost(const Kelgrid2D& g, const PointsArg& footprint,
                                 const PosesArg& path, double step) {
  const auto polygon = toPolygon(footprint.value, "footprint");
  const auto poses = toRealRows(path.value, 3, "path", "an (n, 3) array of x, y, yaw poses");
  if (poses.shape(0) != 2) {
    throw py::value_error("path: expected the two poses (2, 3) of one move, got " +
                          std::to_string(poses.shape(0)));
  }
  requireCells(g, "swept_footprint_cost");
  const double* p = poses.data();
  return kg::sweptFootprintCost(g, polygon, {p[0], p[1], p[2]}, {p[3], p[4], p[5]}, step);
}

// The results of a batch: the largest cost and whether the shape lay inside, per row, and the
// counts per cost value when asked (uint32: a query counts each cell once, and no grid has more
// than 2^32 - 1 cells).
struct Batch {
  py::array_t<std::uint8_t> max_cost;
  py::array_t<bool> inside;
  py::array_t<std::uint32_t> counts;
  std::uint8_t* max_out;
  bool* inside_out;
  std::uint32_t* counts_out = nullptr;

  Batch(py::ssize_t n, bool with_counts) : max_cost(n), inside(n) {
    max_out = max_cost.mutable_data();
    inside_out = inside.mutable_data();
    if (with_counts) {
      counts = py::array_t<std::uint32_t>({n, py::ssize_t{256}});
      counts_out = counts.mutable_data();
    }
  }
  void store(py::ssize_t i, const FootprintCost& c) {
    max_out[i] = c.max_cost;
    inside_out[i] = c.inside;
    if (counts_out != nullptr) {
      std::uint32_t* row = counts_out + i * 256;
      for (std::size_t k = 0; k < 256; ++k) row[k] = static_cast<std::uint32_t>(c.count[k]);
    }
  }
  py::tuple result() const {
    if (counts_out != nullptr) return py::make_tuple(max_cost, inside, counts);
    return py::make_tuple(max_cost, inside);
  }
};

// One query per row of `rows` in one C++ loop, with the interpreter lock released.
template <class Query>
py::tuple batch(const Kelgrid2D& g, const py::array_t<double, py::array::c_style>& rows,
                bool with_counts, const char* operation, Query query) {
  requireCells(g, operation);
  const py::ssize_t n = rows.shape(0);
  const py::ssize_t columns = rows.ndim() == 2 ? rows.shape(1) : 0;
  Batch out(n, with_counts);
  const double* row = rows.data();
  {
    ReadPin pin(g);
    py::gil_scoped_release release;
    for (py::ssize_t i = 0; i < n; ++i) out.store(i, query(row + i * columns));
  }
  return out.result();
}

py::tuple footprintCosts(const Kelgrid2D& g, const PointsArg& footprint, const PosesArg& poses,
                         bool counts) {
  const auto polygon = toPolygon(footprint.value, "footprint");
  const auto rows = toRealRows(poses.value, 3, "poses", "an (n, 3) array of x, y, yaw poses");
  return batch(g, rows, counts, "footprint_costs", [&](const double* p) {
    return kg::footprintCost(g, polygon, kg::Pose2D{p[0], p[1], p[2]});
  });
}

py::tuple lineCosts(const Kelgrid2D& g, const SegmentsArg& segments, bool counts) {
  const auto rows =
      toRealRows(segments.value, 4, "segments", "an (n, 4) array of x0, y0, x1, y1 segments");
  return batch(g, rows, counts, "line_costs",
               [&](const double* s) { return kg::lineCost(g, s[0], s[1], s[2], s[3]); });
}

}  // namespace

void bindQueries(py::module_& m) {
  py::class_<FootprintCost>(m, "FootprintCost",
                            "What one footprint, line or swept query read: each cell counted once.")
      .def_readonly("inside", &FootprintCost::inside,
                    "False when a vertex (or a line end) lies outside the grid: nothing was read\n"
                    "and the rest is 0.")
      .def_property_readonly(
          "max_cost", [](const FootprintCost& c) { return static_cast<int>(c.max_cost); },
          "The largest cost read; 0 when no cell was read.")
      .def_readonly("cells", &FootprintCost::cells, "The number of cells read.")
      .def_property_readonly("counts", &countsOf,
                             "The cells read per cost value, as a (256,) uint64 array (a copy).")
      .def_property_readonly("any_lethal", &FootprintCost::anyLethal,
                             "Was a LETHAL_OBSTACLE cell read?")
      .def_property_readonly("any_unknown", &FootprintCost::anyUnknown,
                             "Was a NO_INFORMATION cell read?")
      .def(
          "count_between",
          [](const FootprintCost& c, long long lowest, long long highest) {
            return c.countBetween(toCost(lowest, "lowest"), toCost(highest, "highest"));
          },
          py::arg("lowest"), py::arg("highest"),
          "The cells read whose cost lies in [lowest, highest].")
      .def("__repr__", &repr);

  m.def("distance_field", &distanceField, py::arg("grid"),
        py::arg("threshold") = static_cast<int>(kg::LETHAL_OBSTACLE),
        py::arg("window") = py::none(), py::arg("margin") = py::none(), py::arg("squared") = false,
        py::arg("out") = py::none(),
        "The exact Euclidean distance, in cells between cell centres, from every cell to the\n"
        "nearest obstacle (a cost at or above `threshold`; NO_INFORMATION is above every one),\n"
        "as a float32 array of shape (size_y, size_x); +inf where no obstacle is in reach, 0 on\n"
        "an obstacle. `window` (x, y, width, height) measures only those cells (shape (height,\n"
        "width)), obstacles outside it counting too; `margin` (cells) counts distances above it\n"
        "as +inf and reads only the window widened by it. `squared` gives the exact squared\n"
        "distances as uint32 instead, 4294967295 standing for none. `out` receives the result:\n"
        "a writeable C-contiguous array of that dtype and shape (TypeError, ValueError else).\n"
        "Runs with the interpreter lock released; meanwhile operations that would release the\n"
        "grid's cells raise BufferError.");

  m.def("footprint_cost", &footprintCost, py::arg("grid"), py::arg("footprint"), py::arg("pose"),
        "The cells set_convex_polygon_cost would write for the footprint (robot frame, metres)\n"
        "placed at `pose` (x, y, yaw), read instead, as a FootprintCost.");
  m.def("line_cost", &lineCost, py::arg("grid"), py::arg("x0"), py::arg("y0"), py::arg("x1"),
        py::arg("y1"),
        "The cells of the line traced between the cells holding the world points (x0, y0) and\n"
        "(x1, y1), both ends included, each once, as a FootprintCost.");
  m.def("swept_footprint_cost", &sweptFootprintCost, py::arg("grid"), py::arg("footprint"),
        py::arg("path"), py::arg("step"),
        "The union of the footprint's cells over a move: `path` the (2, 3) array of its start\n"
        "and end poses (x, y, yaw); the footprint is placed at both and at evenly spaced poses\n"
        "between (the yaw turning the shorter way), no point moving more than `step` metres from\n"
        "one to the next. Each cell counts once. ValueError for a step that is not a positive\n"
        "finite number or a move needing more than a million poses.");
  m.def(
      "inscribed_radius",
      [](const PointsArg& footprint) {
        return kg::inscribedRadius(toPolygon(footprint.value, "footprint"));
      },
      py::arg("footprint"),
      "The radius of the largest circle about the robot's origin inside the footprint; 0 for\n"
      "fewer than three points or an origin outside it.");

  m.def("footprint_costs", &footprintCosts, py::arg("grid"), py::arg("footprint"), py::arg("poses"),
        py::arg("counts") = false,
        "footprint_cost at every pose of an (n, 3) array of x, y, yaw, in one C++ loop with the\n"
        "interpreter lock released: returns (max_cost, inside), an (n,) uint8 and an (n,) bool\n"
        "array, and with counts=True also the (n, 256) uint32 counts per cost value. A pose\n"
        "partly outside the grid has inside False and max_cost 0. Meanwhile the grid's cells\n"
        "stay pinned: resize_map, assign, copy_window, delete_maps, load_map_file and the layer\n"
        "and stack operations that would release them raise BufferError in other threads.");
  m.def("line_costs", &lineCosts, py::arg("grid"), py::arg("segments"), py::arg("counts") = false,
        "line_cost for every row of an (n, 4) array of x0, y0, x1, y1, as footprint_costs does\n"
        "for poses: (max_cost, inside[, counts]).");
}

}  // namespace kelgrid_python
