// The parts of the module, one per file; module.cpp calls them in this order.
#ifndef KELGRID_PYTHON_BINDINGS_H
#define KELGRID_PYTHON_BINDINGS_H

#include <kelgrid_2d/kelgrid_2d.h>
#include <pybind11/pybind11.h>

#include <memory>

namespace kelgrid_python {

namespace py = pybind11;

using GridClass = py::class_<kelgrid_2d::Kelgrid2D, std::shared_ptr<kelgrid_2d::Kelgrid2D>>;

void bindGrid(py::module_& m, GridClass& grid);      // grid.cpp
void bindCoordinates(GridClass& grid);               // coordinates.cpp
void bindDrawing(GridClass& grid);                   // drawing.cpp
void bindGeometry(py::module_& m);                   // geometry.cpp
void bindHost(py::module_& m);                       // host.cpp
void bindMapFiles(py::module_& m, GridClass& grid);  // map_files.cpp
void bindPreviewColours(py::module_& m);             // preview_colours.cpp
void bindQueries(py::module_& m);                    // queries.cpp
void bindObservations(py::module_& m);               // observations.cpp
void bindPlanning(py::module_& m);                   // planning.cpp (after bindHost)
void bindColumnLayer(py::module_& m);                // column_layer.cpp
void bindScene(py::module_& m);                      // scene.cpp

}  // namespace kelgrid_python

#endif  // KELGRID_PYTHON_BINDINGS_H
