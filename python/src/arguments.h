// Python arguments checked and turned into the library's types. Every refusal names the argument
// and what was wrong: TypeError for the wrong kind of value, ValueError for a value out of range.
#ifndef KELGRID_PYTHON_ARGUMENTS_H
#define KELGRID_PYTHON_ARGUMENTS_H

#include <geometry_msgs/Point.h>
#include <kelgrid_2d/kelgrid_2d.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace kelgrid_python {

namespace py = pybind11;

// Arguments taken as any Python object and checked by the functions below; the wrappers only give
// help() and the signatures a name for what is expected.
struct PointsArg {
  py::object value;
};
struct CellsArg {
  py::object value;
};
struct PathArg {
  py::object value;
};
struct MapArrayArg {
  py::object value;
};

// A whole number 0 .. 4294967295 (a cell count or index).
unsigned int toUnsigned(long long value, const char* name);
// A cost 0 .. 255.
unsigned char toCost(long long value, const char* name);
// A resolution: finite and above 0.
double toResolution(double value, const char* name);
// A finite coordinate.
double toFinite(double value, const char* name);
// Width x height must fit the grid's 32-bit cell index.
void checkCellCount(unsigned int size_x, unsigned int size_y);

// A grid's geometry as Python gives it, checked in this order: the sizes, their cell count, the
// resolution, the origin.
struct GridGeometry {
  unsigned int size_x, size_y;
  double resolution, origin_x, origin_y;
};
GridGeometry toGridGeometry(long long size_x, long long size_y, double resolution, double origin_x,
                            double origin_y);

// A C-contiguous float64 array of shape (n, 2) from any array-like of real numbers.
py::array_t<double, py::array::c_style> toPointArray(const py::handle& points, const char* name);
// An (n, 2) uint32 array from any array-like of integers 0 .. 4294967295.
py::array_t<unsigned int, py::array::c_style> toCellArray(const py::handle& cells,
                                                          const char* name);

// A polygon: a sequence of (x, y) pairs or an (n, 2) array, as world points (z = 0).
std::vector<geometry_msgs::Point> toPolygon(const py::handle& polygon, const char* name);
// Cells that must lie in `grid`: a sequence of (x, y) pairs or an (n, 2) integer array.
std::vector<kelgrid_2d::MapLocation> toGridCells(const py::handle& cells,
                                                 const kelgrid_2d::Kelgrid2D& grid,
                                                 const char* name);

// Points as an (n, 2) float64 array.
py::array_t<double> fromPoints(const std::vector<geometry_msgs::Point>& points);
// Cells as an (n, 2) uint32 array, column then row.
py::array_t<unsigned int> fromCells(const std::vector<kelgrid_2d::MapLocation>& cells);

// A path from str or os.PathLike.
std::string toPath(const py::handle& path, const char* name);

// RuntimeError when the grid has cells but no array to hold them.
void requireCells(const kelgrid_2d::Kelgrid2D& grid, const char* operation);

}  // namespace kelgrid_python

namespace pybind11 {
namespace detail {

template <class Arg>
struct any_object_caster {
  bool load(handle src, bool /*convert*/) {
    value.value = reinterpret_borrow<object>(src);
    return true;
  }
  Arg value;
  operator Arg&() { return value; }
  template <typename T>
  using cast_op_type = Arg&;
};

template <>
struct type_caster<kelgrid_python::PointsArg> : any_object_caster<kelgrid_python::PointsArg> {
  static constexpr auto name = const_name("Sequence[Tuple[float, float]] | numpy.ndarray");
};
template <>
struct type_caster<kelgrid_python::CellsArg> : any_object_caster<kelgrid_python::CellsArg> {
  static constexpr auto name = const_name("Sequence[Tuple[int, int]] | numpy.ndarray");
};
template <>
struct type_caster<kelgrid_python::PathArg> : any_object_caster<kelgrid_python::PathArg> {
  static constexpr auto name = const_name("str | os.PathLike");
};
template <>
struct type_caster<kelgrid_python::MapArrayArg> : any_object_caster<kelgrid_python::MapArrayArg> {
  static constexpr auto name = const_name("numpy.ndarray[numpy.int8 | numpy.uint8]");
};

}  // namespace detail
}  // namespace pybind11

#endif  // KELGRID_PYTHON_ARGUMENTS_H
