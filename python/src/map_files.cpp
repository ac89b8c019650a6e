// Map files (a YAML description beside its image) read by the host library's reader.
#include <kelgrid_2d/grid_map_file.h>
#include <kelgrid_2d/map_file.h>
#include <pybind11/numpy.h>

#include <cstring>
#include <system_error>
#include <tuple>

#include "arguments.h"
#include "bindings.h"
#include "cell_views.h"

namespace kelgrid_python {

namespace {

// The match is exact and case-sensitive: 'PGM' or 'jpg' ends in a ValueError that quotes the name
// given. save_map_file calls this before it writes, so a bad name leaves no file behind.
kelgrid_2d::MapImageFormat imageFormat(const std::string& name) {
  if (name == "pgm") return kelgrid_2d::MapImageFormat::kPgm;
  if (name == "png") return kelgrid_2d::MapImageFormat::kPng;
  throw py::value_error("image_format: expected 'pgm' or 'png', got '" + name + "'");
}

}  // namespace

void bindMapFiles(py::module_& m, GridClass& grid) {
  // With PyExc_ValueError as its base, MapFileError is also caught by Python code that handles
  // ValueError. The registration also installs the translation that turns the C++ exception into
  // this class when it leaves any binding below.
  py::register_exception<kelgrid_2d::MapFileError>(m, "MapFileError", PyExc_ValueError);
  m.attr("MapFileError").attr("__doc__") =
      "A map file that cannot be read: missing, malformed, over a limit or holding a field the\n"
      "reader refuses; the message names the file and, where there is one, the line and field.";

  m.def(
      "read_map",
      [](const PathArg& yaml_path) {
        const std::string path = toPath(yaml_path.value, "yaml_path");
        kelgrid_2d::MapDescription description;
        // This local grid is the loaded message and hides the GridClass parameter of the same
        // name. loadMap also fills the description, from which the returned resolution and origin
        // are taken.
        nav_msgs::OccupancyGrid grid = kelgrid_2d::loadMap(path, &description);
        // Rows come first, so a map 3 cells wide and 2 high gives shape (2, 3), and message index
        // y * width + x lands at data[y, x].
        py::array_t<int8_t> data({static_cast<py::ssize_t>(grid.info.height),
                                  static_cast<py::ssize_t>(grid.info.width)});
        // An empty map has nothing to copy and skips memcpy. Otherwise the byte count comes from
        // the message's data while the array was sized from its info, so the copy relies on data
        // holding exactly height * width cells of one byte.
        if (!grid.data.empty())
          std::memcpy(data.mutable_data(), grid.data.data(), grid.data.size());
        return std::make_tuple(
            data, description.resolution,
            std::make_tuple(description.origin_x, description.origin_y, description.origin_yaw));
      },
      py::arg("yaml_path"),
      "Reads a map in the common robot map format (a YAML description beside a PNG or PGM\n"
      "image) as (data, resolution, origin): `data` an int8 array of shape (rows, columns), row 0\n"
      "at the lowest world y, holding 0..100 and -1 for unknown (raw mode: the bytes as they\n"
      "are); `resolution` in metres per cell; `origin` the (x, y, yaw) of the map's lower-left\n"
      "corner. StaticLayer.incoming_map(data, resolution, origin) takes it as it is.\n"
      "MapFileError (a ValueError) naming the file, line and field of what is wrong.");

  grid.def(
          "save_map_file",
          [](const kelgrid_2d::Kelgrid2D& g, const PathArg& yaml_path,
             const std::string& image_format) {
            // The path, the format name and the grid's cells are all checked before the file is
            // written, so a refused argument touches nothing on disk.
            const std::string path = toPath(yaml_path.value, "yaml_path");
            const kelgrid_2d::MapImageFormat format = imageFormat(image_format);
            requireCells(g, "save_map_file");
            try {
              // Only std::system_error is turned into OSError here; other exceptions pass on to
              // pybind11's own translation.
              kelgrid_2d::saveGridAsMapFile(g, path, format);
            } catch (const std::system_error& e) {
              // The system's reason as an OSError, as Python's own file calls give it.
              PyErr_SetObject(PyExc_OSError,
                              py::make_tuple(e.code().value(), std::string(e.what())).ptr());
              // error_already_set picks up the Python error that is current when it is
              // constructed, so PyErr_SetObject has to come first. The pair (code, message) fills
              // errno and strerror, and Python chooses the subclass from the code: ENOENT arrives
              // as FileNotFoundError.
              throw py::error_already_set();
            }
          },
          py::arg("yaml_path"), py::arg("image_format") = "pgm",
          "Saves the grid as a map file that reads back exactly: a raw-mode YAML description at\n"
          "`yaml_path` and beside it the costs as a grey image ('pgm', binary P5, or 'png'),\n"
          "top row first as the format requires. OSError naming the file that could not be\n"
          "written; ValueError for a grid without cells or a PNG beyond 2^28 cells.")
      .def(
          "load_map_file",
          [](kelgrid_2d::Kelgrid2D& g, const PathArg& yaml_path) {
            const std::string path = toPath(yaml_path.value, "yaml_path");
            // Loading can change the grid's size, which would leave a numpy view looking at cells
            // that have moved, so this check must stay ahead of the load.
            requireNoViews(g, "load_map_file");
            kelgrid_2d::loadGridFromMapFile(path, g);
          },
          py::arg("yaml_path"),
          "Reads a map file into this grid, which takes the image's size and the description's\n"
          "resolution and origin; a file save_map_file wrote gives back every cost exactly.\n"
          "MapFileError (a ValueError), with the grid unchanged, for a file the reader refuses;\n"
          "BufferError while a view of the cells is alive.");
}

}  // namespace kelgrid_python
