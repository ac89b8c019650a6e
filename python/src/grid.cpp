// Kelgrid2D: construction, sizes and origin, single cells, the cell view and the operations that
// replace or move the cell array.
#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "arguments.h"
#include "bindings.h"
#include "cell_views.h"
#include "grid_access.h"

namespace kelgrid_python {

namespace {

using kelgrid_2d::Kelgrid2D;

// Guards the operations on single cells. The bounds come first, so a cell outside gives IndexError
// whatever the state of the array; requireCells then covers a grid that kept its sizes but gave up
// its array in delete_maps.
void checkCell(const Kelgrid2D& grid, long long mx, long long my, const char* operation) {
  // The comparison is made in 64 bits before any cast to unsigned. After a cast, 4294967296 would
  // have become 0 and passed as a valid column.
  if (mx < 0 || my < 0 || mx >= grid.getSizeInCellsX() || my >= grid.getSizeInCellsY()) {
    throw py::index_error(std::string(operation) + ": cell (" + std::to_string(mx) + ", " +
                          std::to_string(my) + ") lies outside the grid's " +
                          std::to_string(grid.getSizeInCellsX()) + " x " +
                          std::to_string(grid.getSizeInCellsY()) + " cells");
  }
  requireCells(grid, operation);
}

// Both conversions run before make_shared, so an argument they refuse raises before a grid is
// allocated.
std::shared_ptr<Kelgrid2D> makeGrid(long long size_x, long long size_y, double resolution,
                                    double origin_x, double origin_y, long long default_value) {
  const GridGeometry g = toGridGeometry(size_x, size_y, resolution, origin_x, origin_y);
  const unsigned char value = toCost(default_value, "default_value");
  return std::make_shared<Kelgrid2D>(g.size_x, g.size_y, g.resolution, g.origin_x, g.origin_y,
                                     value);
}

std::string repr(const Kelgrid2D& grid) {
  std::ostringstream out;
  // The default value is an unsigned char, which a stream would print as a character; the cast
  // makes it print as a number.
  out << "Kelgrid2D(size_x=" << grid.getSizeInCellsX() << ", size_y=" << grid.getSizeInCellsY()
      << ", resolution=" << grid.getResolution() << ", origin_x=" << grid.getOriginX()
      << ", origin_y=" << grid.getOriginY()
      << ", default_value=" << static_cast<int>(grid.getDefaultValue()) << ")";
  return out.str();
}

}  // namespace

// Two guards recur below. requireCells stands before operations that need the cell array, and
// requireNoViews before those that may release it, since a numpy view points straight into that
// memory. A new operation that can replace the array needs the second guard as well.
void bindGrid(py::module_& /*m*/, GridClass& grid) {
  grid.doc() =
      "A rectangle of square cells holding one cost 0..255 each.\n\n"
      "Cells are addressed by column x (along world x) and row y (along world y), counted from\n"
      "the origin, the world position (metres) of the outer lower-left corner of cell (0, 0).\n"
      "``costs`` is the cell array itself as a writeable numpy view of shape (size_y, size_x),\n"
      "row 0 at the lowest world y. While such a view is alive, the operations that would\n"
      "release the array (resize_map, copy_window, assign, delete_maps) raise BufferError and\n"
      "change nothing.";

  grid.def(py::init([] { return std::make_shared<Kelgrid2D>(); }),
           "An empty grid: 0 x 0 cells, resolution 0, origin (0, 0), default value 0.")
      .def(py::init(&makeGrid), py::arg("size_x"), py::arg("size_y"), py::arg("resolution"),
           py::arg("origin_x") = 0.0, py::arg("origin_y") = 0.0, py::arg("default_value") = 0,
           "A grid of size_x x size_y cells of `resolution` metres, every cell holding\n"
           "`default_value`. ValueError for a negative size, more than 4294967295 cells, a\n"
           "resolution that is not a finite number above 0 or a non-finite origin.")
      .def(py::init([](const Kelgrid2D& source) {
             // A source without cells is refused before anything is allocated. The source is only
             // read, so its live views do not matter here.
             requireCells(source, "Kelgrid2D(source)");
             return std::make_shared<Kelgrid2D>(source);
           }),
           py::arg("source"),
           "An independent copy of `source` (sizes, resolution, origin, default value, cells).")
      .def("__copy__", [](const Kelgrid2D& self) { return std::make_shared<Kelgrid2D>(self); })
      .def(
          "__deepcopy__",
          [](const Kelgrid2D& self, py::dict) { return std::make_shared<Kelgrid2D>(self); },
          py::arg("memo"))
      .def("__repr__", &repr);

  // Sizes, resolution and origin have no setters, because they change together with the cells
  // through resize_map, copy_window, assign and update_origin. The metre sizes stop half a cell
  // short of the outer edge: 10 columns of 0.05 m give 0.475, not 0.5. The getter of costs takes
  // the Python object itself, so that cellView can tie the array's life to its owner.
  grid.def_property_readonly("size_x", &Kelgrid2D::getSizeInCellsX, "Width in cells (columns).")
      .def_property_readonly("size_y", &Kelgrid2D::getSizeInCellsY, "Height in cells (rows).")
      .def_property_readonly(
          "size_in_meters_x", &Kelgrid2D::getSizeInMetersX,
          "Distance from the origin to the centre of the last column, (size_x - 0.5) x resolution.")
      .def_property_readonly(
          "size_in_meters_y", &Kelgrid2D::getSizeInMetersY,
          "Distance from the origin to the centre of the last row, (size_y - 0.5) x resolution.")
      .def_property_readonly("resolution", &Kelgrid2D::getResolution, "Metres per cell side.")
      .def_property_readonly("origin_x", &Kelgrid2D::getOriginX,
                             "World x of the lower-left corner of cell (0, 0).")
      .def_property_readonly("origin_y", &Kelgrid2D::getOriginY,
                             "World y of the lower-left corner of cell (0, 0).")
      .def_property_readonly(
          "origin",
          [](const Kelgrid2D& g) { return py::make_tuple(g.getOriginX(), g.getOriginY()); },
          "(origin_x, origin_y).")
      .def_property(
          "default_value", [](const Kelgrid2D& g) { return static_cast<int>(g.getDefaultValue()); },
          [](Kelgrid2D& g, long long v) { g.setDefaultValue(toCost(v, "default_value")); },
          "The cost that resets write (0..255).")
      .def_property_readonly(
          "costs", [](py::object self) { return cellView(self, self.cast<Kelgrid2D&>()); },
          "The cell array as a writeable uint8 numpy view of shape (size_y, size_x), no copy:\n"
          "costs[y, x] is cell (x, y), row 0 at the lowest world y. Writes reach the grid and the\n"
          "grid's writes show in the view. The view keeps the grid alive; while it lives the\n"
          "grid refuses to release its array (BufferError). Take .copy() to keep a snapshot.")
      .def_property_readonly(
          "has_cells", [](const Kelgrid2D& g) { return g.getCharMap() != nullptr; },
          "False while the grid holds no cell array (an empty grid, or after delete_maps).");

  // The coordinates are declared as long long so that a negative number gets as far as checkCell
  // and its IndexError. With unsigned parameters pybind11 would refuse -1 itself, with a TypeError
  // that says nothing about the grid.
  grid.def(
          "get_cost",
          [](const Kelgrid2D& g, long long mx, long long my) {
            checkCell(g, mx, my, "get_cost");
            return static_cast<int>(
                g.getCost(static_cast<unsigned>(mx), static_cast<unsigned>(my)));
          },
          py::arg("mx"), py::arg("my"), "The cost of cell (mx, my); IndexError outside the grid.")
      .def(
          "set_cost",
          [](Kelgrid2D& g, long long mx, long long my, long long cost) {
            // The cell is checked before the cost, so a call with both wrong gives IndexError.
            // toCost is evaluated before setCost is entered, so a refused cost leaves the cell as
            // it was.
            checkCell(g, mx, my, "set_cost");
            g.setCost(static_cast<unsigned>(mx), static_cast<unsigned>(my), toCost(cost, "cost"));
          },
          py::arg("mx"), py::arg("my"), py::arg("cost"),
          "Stores `cost` (0..255) in cell (mx, my); IndexError outside the grid.")
      .def(
          "get_index",
          [](const Kelgrid2D& g, long long mx, long long my) {
            // In a grid 10 cells wide, cell (3, 2) has the index 2 * 10 + 3 = 23, and
            // index_to_cells leads back from 23 to (3, 2). checkCell also asks for a cell array,
            // while index_to_cells looks at the sizes alone.
            checkCell(g, mx, my, "get_index");
            return g.getIndex(static_cast<unsigned>(mx), static_cast<unsigned>(my));
          },
          py::arg("mx"), py::arg("my"), "The linear index my * size_x + mx of cell (mx, my).")
      .def(
          "index_to_cells",
          [](const Kelgrid2D& g, long long index) {
            // The product is formed in 64 bits, so this bound cannot wrap even if the sizes are
            // large. With 0 cells each index is refused, and indexToCells is not reached with a
            // width of 0.
            const unsigned long long cells =
                static_cast<unsigned long long>(g.getSizeInCellsX()) * g.getSizeInCellsY();
            if (index < 0 || static_cast<unsigned long long>(index) >= cells) {
              throw py::index_error("index_to_cells: index " + std::to_string(index) +
                                    " lies outside the grid's " + std::to_string(cells) + " cells");
            }
            unsigned int mx = 0, my = 0;
            g.indexToCells(static_cast<unsigned>(index), mx, my);
            return py::make_tuple(mx, my);
          },
          py::arg("index"), "The cell (mx, my) of a linear index.");

  grid.def(
          "reset_maps",
          [](Kelgrid2D& g) {
            // The library's resetMaps is protected, so the call goes through the free function of
            // the same name in grid_access.h. The array stays where it is, hence no check for
            // views.
            requireCells(g, "reset_maps");
            resetMaps(g);
          },
          "Writes default_value into every cell (in place: views stay valid).")
      .def(
          "reset_map",
          [](Kelgrid2D& g, long long x0, long long y0, long long xn, long long yn) {
            // Passing means 0 <= x0 <= xn <= size_x, and the same for y, so the casts below lose
            // nothing. The ends are excluded: in a grid 10 cells wide xn = 10 is valid and reaches
            // the last column. An empty rectangle such as x0 = xn = 2 is accepted and covers no
            // cell.
            if (!(0 <= x0 && x0 <= xn && xn <= g.getSizeInCellsX() && 0 <= y0 && y0 <= yn &&
                  yn <= g.getSizeInCellsY())) {
              throw py::value_error(
                  "reset_map: the cells [" + std::to_string(x0) + ", " + std::to_string(xn) +
                  ") x [" + std::to_string(y0) + ", " + std::to_string(yn) +
                  ") are not a rectangle inside the grid's " + std::to_string(g.getSizeInCellsX()) +
                  " x " + std::to_string(g.getSizeInCellsY()) + " cells");
            }
            // Asked after the rectangle, so a wrong rectangle gives ValueError whether or not the
            // grid has cells.
            requireCells(g, "reset_map");
            g.resetMap(static_cast<unsigned>(x0), static_cast<unsigned>(y0),
                       static_cast<unsigned>(xn), static_cast<unsigned>(yn));
          },
          py::arg("x0"), py::arg("y0"), py::arg("xn"), py::arg("yn"),
          "Writes default_value into columns [x0, xn) of rows [y0, yn) (ends excluded).")
      .def(
          "delete_maps",
          [](Kelgrid2D& g) {
            // Releasing the array under a live view would leave numpy reading and writing freed
            // memory, so the check has to come before the release.
            requireNoViews(g, "delete_maps");
            deleteMaps(g);
          },
          "Releases the cell array; sizes, resolution and origin stay. BufferError while a view\n"
          "is alive.")
      .def(
          "resize_map",
          [](Kelgrid2D& g, long long size_x, long long size_y, double resolution, double origin_x,
             double origin_y) {
            // The arguments are converted before the views are looked at, and both before the
            // resize, so a refused call leaves the grid unchanged. If both are wrong, the error
            // about the arguments is the one raised.
            const GridGeometry geometry =
                toGridGeometry(size_x, size_y, resolution, origin_x, origin_y);
            requireNoViews(g, "resize_map");
            g.resizeMap(geometry.size_x, geometry.size_y, geometry.resolution, geometry.origin_x,
                        geometry.origin_y);
          },
          py::arg("size_x"), py::arg("size_y"), py::arg("resolution"), py::arg("origin_x"),
          py::arg("origin_y"),
          "New size, resolution and origin; every cell becomes default_value (nothing is kept).\n"
          "BufferError while a view is alive; ValueError for arguments the constructor refuses.")
      .def(
          "copy_window",
          [](Kelgrid2D& g, const Kelgrid2D& source, double window_x, double window_y,
             double window_width, double window_height) {
            // Only the source must have cells; this grid's own array is about to be replaced and
            // may be missing. Likewise only this grid's views are in the way. With origin 0 and
            // cells of 1 m, window_x = 2.5 and a width of 3 run from column 2 up to, but without,
            // column 5: three columns.
            requireCells(source, "copy_window (source)");
            requireNoViews(g, "copy_window");
            return g.copyKelgridWindow(source, window_x, window_y, window_width, window_height);
          },
          py::arg("source"), py::arg("window_x"), py::arg("window_y"), py::arg("window_width"),
          py::arg("window_height"),
          "Makes this grid a copy of the window of `source` from the cell holding the corner\n"
          "(window_x, window_y) (included) to the cell holding the far corner (excluded). False,\n"
          "with nothing changed, when `source` is this grid, a corner lies outside it or the\n"
          "extent is negative. BufferError while a view of this grid is alive.")
      .def(
          "assign",
          [](Kelgrid2D& g, const Kelgrid2D& source) {
            // Returning ahead of the guards lets a grid be assigned to itself even while a view of
            // it is alive.
            if (&g == &source) return;  // the library changes nothing then
            requireCells(source, "assign (source)");
            requireNoViews(g, "assign");
            g = source;
          },
          py::arg("source"),
          "Makes this grid equal to `source` in sizes, resolution, origin and cells, keeping its\n"
          "own default value (C++ assignment). BufferError while a view is alive.")
      .def(
          "update_origin",
          [](Kelgrid2D& g, double new_origin_x, double new_origin_y) {
            // Both calls are made for their check alone, and the returned values are dropped. NaN
            // or infinity could not be turned into a number of whole cells.
            toFinite(new_origin_x, "new_origin_x");
            toFinite(new_origin_y, "new_origin_y");
            // Written as a negated comparison so that NaN is refused together with 0 and negative
            // values. An empty grid, whose resolution is 0, stops here.
            if (!(g.getResolution() > 0.0)) {
              throw py::value_error("update_origin: the grid's resolution is " +
                                    std::to_string(g.getResolution()) + ", not above 0");
            }
            requireCells(g, "update_origin");
            // With cells of 0.5 m and the origin at 0, asking for 1.3 is 2.6 cells, cut to 2, so
            // the origin becomes 1.0. Asking for -1.3 gives -1.0. Callers that need the exact
            // place must read the origin back.
            g.updateOrigin(new_origin_x, new_origin_y);
          },
          py::arg("new_origin_x"), py::arg("new_origin_y"),
          "Moves the origin by whole cells toward (new_origin_x, new_origin_y), truncated toward\n"
          "zero, keeping the costs of the area both placements cover; the rest becomes\n"
          "default_value. Works in place, so views stay valid and show the moved cells.")
      .def(
          "cell_distance", [](Kelgrid2D& g, double d) { return g.cellDistance(d); },
          py::arg("world_dist"),
          "A world distance as whole cells, rounded up; 0 for zero, negative or NaN distances.")
      .def(
          "save_map",
          [](Kelgrid2D& g, const PathArg& path_arg) {
            // The caller's own object is kept beside the converted string: the library takes the
            // string, while the OSError carries the object as its filename.
            const py::object& path = path_arg.value;
            const std::string file = toPath(path, "path");
            requireCells(g, "save_map");
            // Library calls that succeed need not reset errno, so a value left by earlier work
            // could otherwise be reported as the reason for this failure.
            errno = 0;
            if (!g.saveMap(file)) {
              // Copied at once, before another call can change it, and put back just ahead of the
              // Python function that reads it. That function also picks the fitting subclass, such
              // as FileNotFoundError for ENOENT.
              const int error = errno;
              if (error != 0) {
                errno = error;
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
              } else {
                // The write failed without leaving a system reason, so the message names the file
                // and gives no cause.
                PyErr_SetString(PyExc_OSError, ("save_map: cannot write '" + file + "'").c_str());
              }
              // Both branches have set Python's error indicator. This exception picks it up and
              // carries it through the C++ frames back to pybind11, so it must not be thrown
              // without an indicator set.
              throw py::error_already_set();
            }
          },
          py::arg("path"),
          "Writes the grid as a plain grey map (P2), row 0 first, one cost per cell. OSError\n"
          "naming the file and the system's reason when it cannot be written.");
}

}  // namespace kelgrid_python
