// The Python module kelgrid_2d (the extension kelgrid_2d._kelgrid_2d; the package re-exports it).
#include <kelgrid_2d/cost_values.h>

#include "bindings.h"

PYBIND11_MODULE(_kelgrid_2d, m) {
  namespace kp = kelgrid_python;
  // Types, functions and signatures name the package users import, not this extension inside it.
  const pybind11::object own_name = m.attr("__name__");
  // pybind11 copies the module's __name__ into each class and function as it is bound, so the
  // change has to come before the first binding.
  m.attr("__name__") = "kelgrid_2d";
  m.doc() =
      "kelgrid_2d: cost grids for mobile-robot navigation, their semantic map layers and the\n"
      "layer plug-ins, from the C++ library itself.";
  m.attr("__version__") = KELGRID_VERSION;

  // The casts make these plain Python ints, whatever type the C++ constants have.
  m.attr("NO_INFORMATION") = static_cast<int>(kelgrid_2d::NO_INFORMATION);
  m.attr("LETHAL_OBSTACLE") = static_cast<int>(kelgrid_2d::LETHAL_OBSTACLE);
  m.attr("INSCRIBED_INFLATED_OBSTACLE") = static_cast<int>(kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE);
  m.attr("CRITICAL_SPACE") = static_cast<int>(kelgrid_2d::CRITICAL_SPACE);
  m.attr("FREE_SPACE") = static_cast<int>(kelgrid_2d::FREE_SPACE);
  m.attr("PREFERRED_SPACE") = static_cast<int>(kelgrid_2d::PREFERRED_SPACE);
  m.attr("UNPREFERRED_SPACE") = static_cast<int>(kelgrid_2d::UNPREFERRED_SPACE);

  // One class object is shared: bindGrid, bindCoordinates, bindDrawing and bindMapFiles all
  // receive it to add their methods.
  kp::GridClass grid(m, "Kelgrid2D");
  kp::bindGrid(m, grid);
  kp::bindCoordinates(grid);
  kp::bindDrawing(grid);
  kp::bindGeometry(m);
  // The order matters: bindPlanning looks up LayerStack on the module, and bindObservations needs
  // KelgridLayer registered as a base class, so the bindings that create them must run earlier.
  kp::bindHost(m);
  kp::bindMapFiles(m, grid);
  kp::bindPreviewColours(m);
  kp::bindQueries(m);
  kp::bindObservations(m);
  kp::bindPlanning(m);
  kp::bindColumnLayer(m);
  kp::bindScene(m);
  // Restored last, so that the import system finds the name it loaded the extension under.
  m.attr("__name__") = own_name;
}
