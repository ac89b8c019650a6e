// Python arguments checked and turned into the library's types. Every refusal names the argument
// and what was wrong: TypeError for the wrong kind of value, ValueError for a value out of range.
#ifndef KELGRID_PYTHON_ARGUMENTS_H
#define KELGRID_PYTHON_ARGUMENTS_H

#include <geometry_msgs/Point.h>
#include <kelgrid_2d/footprint_cost.h>
#include <kelgrid_2d/kelgrid_2d.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <type_traits>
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
struct PoseArg {
  py::object value;
};
struct PosesArg {
  py::object value;
};
struct SegmentsArg {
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

// A number in a short form for messages (6 significant digits: 1e+300, not 301 digits).
std::string shortNumber(double value);

// A C-contiguous float64 array of shape (n, columns) from any array-like of real numbers (bool,
// complex, text and object arrays are refused with TypeError, another shape with ValueError). An
// empty array of any shape stands for no rows. `expected` describes the rows for the messages.
py::array_t<double, py::array::c_style> toRealRows(const py::handle& rows, py::ssize_t columns,
                                                   const char* name, const char* expected);
// The same for (n, 2) rows of x, y.
py::array_t<double, py::array::c_style> toPointArray(const py::handle& points, const char* name);
// A pose (x, y, yaw): any sequence of three real numbers. NaN and infinite values pass (the
// queries call such a pose outside the grid).
kelgrid_2d::Pose2D toPose(const py::handle& pose, const char* name);
// A C-contiguous, native-order array of shape (n, columns) of whole numbers in the dtype they came
// in (any integer width, signed or not; floats and bool are refused with TypeError), for loops that
// read them without a converted copy: see forIntegerRows.
py::array toIntegerRows(const py::handle& rows, py::ssize_t columns, const char* name,
                        const char* expected);

// Calls action(const T* values) with the data of an array from toIntegerRows, T its element type.
template <class Action>
void forIntegerRows(const py::array& a, Action&& action) {
  const bool is_signed = a.dtype().kind() == 'i';
  const void* p = a.data();
  switch (a.dtype().itemsize()) {
    case 1:
      return is_signed ? action(static_cast<const int8_t*>(p))
                       : action(static_cast<const uint8_t*>(p));
    case 2:
      return is_signed ? action(static_cast<const int16_t*>(p))
                       : action(static_cast<const uint16_t*>(p));
    case 4:
      return is_signed ? action(static_cast<const int32_t*>(p))
                       : action(static_cast<const uint32_t*>(p));
    case 8:
      return is_signed ? action(static_cast<const int64_t*>(p))
                       : action(static_cast<const uint64_t*>(p));
  }
  throw py::type_error("unsupported integer width " + std::to_string(a.dtype().itemsize()));
}

// Is v no cell index 0 .. 4294967295?
template <class T>
inline bool notCellIndex(T v) {
  if constexpr (std::is_signed<T>::value && sizeof(T) > 4) {
    return (v < 0) | (v > T(0xffffffffLL));
  } else if constexpr (std::is_signed<T>::value) {
    return v < 0;
  } else if constexpr (sizeof(T) > 4) {
    return v > T(0xffffffffULL);
  } else {
    return false;
  }
}

// The position of the first of `count` values that is no cell index, or `count`. One pass without
// a branch per value first: the common case, every value good, costs no search.
template <class T>
py::ssize_t firstNotCellIndex(const T* values, py::ssize_t count) {
  bool bad = false;
  for (py::ssize_t i = 0; i < count; ++i) bad |= notCellIndex(values[i]);
  if (!bad) return count;
  for (py::ssize_t i = 0; i < count; ++i)
    if (notCellIndex(values[i])) return i;
  return count;
}

// Raises the ValueError for row `row` of `name` holding `value`, not a cell index.
[[noreturn]] void refuseCellIndex(const char* name, py::ssize_t row, double value);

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

// A path from str or os.PathLike; ValueError for a NUL character, which would cut it short.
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
struct type_caster<kelgrid_python::PoseArg> : any_object_caster<kelgrid_python::PoseArg> {
  static constexpr auto name = const_name("Tuple[float, float, float]");
};
template <>
struct type_caster<kelgrid_python::PosesArg> : any_object_caster<kelgrid_python::PosesArg> {
  static constexpr auto name = const_name("numpy.ndarray[numpy.float64]");
};
template <>
struct type_caster<kelgrid_python::SegmentsArg> : any_object_caster<kelgrid_python::SegmentsArg> {
  static constexpr auto name = const_name("numpy.ndarray[numpy.float64]");
};
template <>
struct type_caster<kelgrid_python::MapArrayArg> : any_object_caster<kelgrid_python::MapArrayArg> {
  static constexpr auto name = const_name("numpy.ndarray[numpy.int8 | numpy.uint8]");
};

}  // namespace detail
}  // namespace pybind11

#endif  // KELGRID_PYTHON_ARGUMENTS_H
