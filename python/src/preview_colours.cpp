// The preview colours and cost names of kelgrid_host, so a plot made in Python looks like
// kelgrid-compose's preview and reads scenes' cost names the same way.
#include <kelgrid_2d/cost_classes.h>
#include <kelgrid_2d/cost_colours.h>
#include <pybind11/numpy.h>

#include <cstring>

#include "bindings.h"

namespace kelgrid_python {

void bindPreviewColours(py::module_& m) {
  m.def(
      "preview_colours",
      [] {
        py::array_t<unsigned char> table({py::ssize_t{256}, py::ssize_t{3}});
        static_assert(sizeof(kelgrid_2d::Rgb) == 3, "colours are packed RGB triples");
        std::memcpy(table.mutable_data(), kelgrid_2d::colourOfCost(0).data(), 256 * 3);
        return table;
      },
      "kelgrid-compose's preview colour of every cost, as a (256, 3) uint8 RGB array: index\n"
      "it with a cost grid (preview_colours()[grid.costs]) for an image like the tool's.");
  m.def(
      "cost_of_name",
      [](const std::string& name) {
        const auto cost = kelgrid_2d::costOfName(name);
        if (!cost) {
          throw py::value_error("unknown cost name '" + name +
                                "': expected critical, preferred, free, unpreferred, inscribed, "
                                "lethal or unknown");
        }
        return static_cast<int>(*cost);
      },
      py::arg("name"), "The cost a class name stands for, as kelgrid-compose's scenes read it.");
}

}  // namespace kelgrid_python
