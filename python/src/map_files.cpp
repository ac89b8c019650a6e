// Map files (a YAML description beside its image) read by the host library's reader.
#include <kelgrid_2d/map_file.h>
#include <pybind11/numpy.h>

#include <cstring>
#include <tuple>

#include "arguments.h"
#include "bindings.h"

namespace kelgrid_python {

void bindMapFiles(py::module_& m) {
  py::register_exception<kelgrid_2d::MapFileError>(m, "MapFileError", PyExc_ValueError);
  m.attr("MapFileError").attr("__doc__") =
      "A map file that cannot be read: missing, malformed, over a limit or holding a field the\n"
      "reader refuses; the message names the file and, where there is one, the line and field.";

  m.def(
      "read_map",
      [](const PathArg& yaml_path) {
        const std::string path = toPath(yaml_path.value, "yaml_path");
        kelgrid_2d::MapDescription description;
        nav_msgs::OccupancyGrid grid = kelgrid_2d::loadMap(path, &description);
        py::array_t<int8_t> data({static_cast<py::ssize_t>(grid.info.height),
                                  static_cast<py::ssize_t>(grid.info.width)});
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
      "corner. StaticLayer.incoming_map(data, resolution, origin[:2]) takes it as it is.\n"
      "MapFileError (a ValueError) naming the file, line and field of what is wrong.");
}

}  // namespace kelgrid_python
