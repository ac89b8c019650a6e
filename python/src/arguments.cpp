/*
 * Converts arguments from Python into checked C++ values, and point and cell lists back into numpy
 * arrays. Scalars are range-checked before they are narrowed; row data passes through asArray, a
 * dtype test and requireRows before its elements are read, while toPolygon reads lists and tuples
 * directly through the C API. A bad range or shape is refused with a ValueError and a wrong kind
 * of value with a TypeError, both naming the argument. No state is kept between calls, and the
 * functions that touch Python objects need the GIL held.
 */
#include "arguments.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kelgrid_python {

namespace {

std::string str(double value) { return shortNumber(value); }

// Spells the shape as Python prints a tuple, so one dimension gets a trailing comma: "(3,)"
// against "(3, 2)".
std::string shapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    text += (i ? ", " : "") + std::to_string(a.shape(i));
  }
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// np.asarray(obj), with numpy's refusal (a ragged list, say) reported under the argument's name.
py::array asArray(const py::handle& obj, const char* name, const char* expected) {
  // An existing array is only borrowed, not copied, so the result shares its data with the
  // caller's object.
  if (py::isinstance<py::array>(obj)) return py::reinterpret_borrow<py::array>(obj);
  try {
    return py::module_::import("numpy").attr("asarray")(obj);
  } catch (py::error_already_set& e) {
    // Only numpy's complaints about the input are reworded; anything else, such as a MemoryError,
    // goes on unchanged.
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    throw py::value_error(std::string(name) + ": expected " + expected + " (" + e.what() + ")");
  }
}

// An (n, columns) array, or an empty one of any shape standing for no rows.
void requireRows(const py::array& a, py::ssize_t columns, const char* name, const char* expected) {
  // With columns = 2, shapes (0,), (0, 5) and (0, 2) all pass as no rows. Shape (3, 0) does not:
  // it announces three rows of the wrong width and is refused below.
  if (a.size() == 0 && a.ndim() <= 2 && (a.ndim() != 2 || a.shape(1) == columns || a.shape(0) == 0))
    return;
  if (a.ndim() != 2 || a.shape(1) != columns) {
    throw py::value_error(std::string(name) + ": expected " + expected + ", got shape " +
                          shapeText(a));
  }
}

// One real number (a float, an int or anything with __float__, never a bool).
bool readNumber(PyObject* value, double& out) {
  if (PyFloat_CheckExact(value)) {
    out = PyFloat_AS_DOUBLE(value);
    return true;
  }
  // bool is a subclass of int and would convert to 0.0 or 1.0, so it has to be turned away before
  // the conversion.
  if (PyBool_Check(value) || !PyNumber_Check(value)) return false;
  out = PyFloat_AsDouble(value);
  // -1.0 is both a valid result and the error return of PyFloat_AsDouble; only the pending
  // exception tells them apart. An int too large for a double, such as 10**400, ends here. The
  // exception is cleared because the callers raise their own.
  if (out == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// A pair (x, y): a tuple or list of two real numbers, or any other sequence of two.
bool readPair(PyObject* item, double& x, double& y) {
  // The GET_ITEM macros do not check bounds, so the size is tested before they are used, here and
  // for lists.
  if ((PyTuple_Check(item) && PyTuple_GET_SIZE(item) == 2)) {
    return readNumber(PyTuple_GET_ITEM(item, 0), x) && readNumber(PyTuple_GET_ITEM(item, 1), y);
  }
  if (PyList_Check(item) && PyList_GET_SIZE(item) == 2) {
    return readNumber(PyList_GET_ITEM(item, 0), x) && readNumber(PyList_GET_ITEM(item, 1), y);
  }
  // A two-character string is a sequence of length 2 as well, hence the explicit test.
  // PySequence_Size returns -1 with an exception set when it fails, which also lands in this
  // branch and is cleared.
  if (PyUnicode_Check(item) || PyBytes_Check(item) || !PySequence_Check(item) ||
      PySequence_Size(item) != 2) {
    PyErr_Clear();
    return false;
  }
  // PySequence_GetItem returns a new reference; stealing it releases the item on every way out. A
  // failed call gives a null object, tested below.
  const py::object first = py::reinterpret_steal<py::object>(PySequence_GetItem(item, 0));
  const py::object second = py::reinterpret_steal<py::object>(PySequence_GetItem(item, 1));
  if (!first || !second) {
    PyErr_Clear();
    return false;
  }
  return readNumber(first.ptr(), x) && readNumber(second.ptr(), y);
}

// Raises the error for an item that readPair refused: ValueError for anything but a pair,
// TypeError for a pair that does not hold two real numbers.
[[noreturn]] void refusePair(PyObject* item, const char* name, Py_ssize_t i) {
  const std::string at = std::string(name) + "[" + std::to_string(i) + "]";
  const std::string text = py::repr(item);
  // The same test readPair makes, repeated because its false does not say whether the shape or the
  // numbers were at fault.
  const bool pair = !PyUnicode_Check(item) && !PyBytes_Check(item) && PySequence_Check(item) &&
                    PySequence_Size(item) == 2;
  // The size call may have left an exception pending, which must not stay set beside the one
  // thrown next.
  PyErr_Clear();
  if (!pair) throw py::value_error(at + ": expected a pair (x, y), got " + text);
  throw py::type_error(at + ": expected real numbers, got " + text);
}

}  // namespace

// For messages only: six significant digits are kept, so 0.1234567 reads 0.123457. The longest
// results, such as -1.23457e+308, take 13 characters and fit the buffer easily.
std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

unsigned int toUnsigned(long long value, const char* name) {
  // Tested while still 64 bits wide: after the cast 4294967296 would be 0 and -1 would be
  // 4294967295.
  if (value < 0 || value > std::numeric_limits<unsigned int>::max()) {
    throw py::value_error(std::string(name) + " must be 0 to 4294967295, got " +
                          std::to_string(value));
  }
  return static_cast<unsigned int>(value);
}

unsigned char toCost(long long value, const char* name) {
  // The cast alone would turn 256 into 0, a different cost, without any error.
  if (value < 0 || value > 255) {
    throw py::value_error(std::string(name) + " must be a cost 0 to 255, got " +
                          std::to_string(value));
  }
  return static_cast<unsigned char>(value);
}

double toResolution(double value, const char* name) {
  // The negated form also catches NaN, along with the infinities, zero and negative values.
  if (!(std::isfinite(value) && value > 0.0)) {
    throw py::value_error(std::string(name) + " must be a finite number of metres above 0, got " +
                          str(value));
  }
  return value;
}

double toFinite(double value, const char* name) {
  if (!std::isfinite(value)) {
    throw py::value_error(std::string(name) + " must be a finite number, got " + str(value));
  }
  return value;
}

void checkCellCount(unsigned int size_x, unsigned int size_y) {
  // Widened before multiplying: 65536 x 65536 is 4294967296, which would wrap to 0 in 32 bits and
  // pass the test. A product of two 32-bit sizes always fits in 64.
  const unsigned long long cells = static_cast<unsigned long long>(size_x) * size_y;
  if (cells > std::numeric_limits<unsigned int>::max()) {
    throw py::value_error("a grid of " + std::to_string(size_x) + " x " + std::to_string(size_y) +
                          " = " + std::to_string(cells) +
                          " cells exceeds the 4294967295 cells its index can address");
  }
}

// The first bad value in this order decides the error. The sizes must be narrowed before their
// product is checked; a size of 0 is accepted.
GridGeometry toGridGeometry(long long size_x, long long size_y, double resolution, double origin_x,
                            double origin_y) {
  GridGeometry g{};
  g.size_x = toUnsigned(size_x, "size_x");
  g.size_y = toUnsigned(size_y, "size_y");
  checkCellCount(g.size_x, g.size_y);
  g.resolution = toResolution(resolution, "resolution");
  g.origin_x = toFinite(origin_x, "origin_x");
  g.origin_y = toFinite(origin_y, "origin_y");
  return g;
}

py::array_t<double, py::array::c_style> toRealRows(const py::handle& rows, py::ssize_t columns,
                                                   const char* name, const char* expected) {
  // The common case, checked cheaply: already float64, C order, (n, columns).
  if (py::isinstance<py::array_t<double, py::array::c_style>>(rows)) {
    auto ready = py::reinterpret_borrow<py::array_t<double, py::array::c_style>>(rows);
    // Returned without a copy, so the result can be the caller's own array and writing to it would
    // change the caller's data. An array with another shape falls through to the full checks.
    if (ready.ndim() == 2 && ready.shape(1) == columns) return ready;
  }
  py::array a = asArray(rows, name, expected);
  const char kind = a.dtype().kind();
  // Tested before the forced cast below, which would otherwise accept bools and drop the imaginary
  // part of complex numbers.
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw py::type_error(std::string(name) + ": expected real numbers, got dtype " +
                         std::string(py::str(a.dtype())));
  }
  requireRows(a, columns, name, expected);
  // The converting constructor keeps numpy's error (a MemoryError for a copy too large to
  // make); ensure() would clear it.
  py::array_t<double, py::array::c_style> out =
      py::array_t<double, py::array::c_style | py::array::forcecast>(a);
  // Past requireRows only an empty array can lack two dimensions; np.asarray([]), of shape (0,),
  // becomes (0, columns) so that callers can read shape(0) as the row count.
  if (out.ndim() != 2) out = out.reshape({py::ssize_t{0}, columns});
  return out;
}

py::array_t<double, py::array::c_style> toPointArray(const py::handle& points, const char* name) {
  return toRealRows(points, 2, name, "an (n, 2) array of x, y pairs");
}

kelgrid_2d::Pose2D toPose(const py::handle& pose, const char* name) {
  const char* expected = "a pose (x, y, yaw)";
  if (PyUnicode_Check(pose.ptr()) || PyBytes_Check(pose.ptr()) || !PySequence_Check(pose.ptr()) ||
      PySequence_Size(pose.ptr()) != 3) {
    PyErr_Clear();
    throw py::value_error(std::string(name) + ": expected " + expected + ", got " +
                          std::string(py::repr(pose)));
  }
  double v[3];
  for (Py_ssize_t i = 0; i < 3; ++i) {
    const py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(pose.ptr(), i));
    // An exception from the sequence's own item access is passed on as it is.
    if (!item) throw py::error_already_set();
    if (!readNumber(item.ptr(), v[i])) {
      throw py::type_error(std::string(name) + ": expected three real numbers, got " +
                           std::string(py::repr(pose)));
    }
  }
  return {v[0], v[1], v[2]};
}

// Keeps the integer type the array came with; narrowing is left to the caller. The result is
// native and C-contiguous, so its elements can be read row by row through a plain typed pointer.
py::array toIntegerRows(const py::handle& rows, py::ssize_t columns, const char* name,
                        const char* expected) {
  py::array a = asArray(rows, name, expected);
  const char kind = a.dtype().kind();
  if (kind != 'i' && kind != 'u') {
    throw py::type_error(std::string(name) + ": expected whole cell indices, got dtype " +
                         std::string(py::str(a.dtype())));
  }
  requireRows(a, columns, name, expected);
  if (a.ndim() != 2) a = a.attr("reshape")(0, columns);
  // Another byte order or a strided view: one native, contiguous copy.
  if (!(a.flags() & py::array::c_style) || !a.dtype().attr("isnative").cast<bool>()) {
    a = py::module_::import("numpy").attr("ascontiguousarray")(a,
                                                               a.dtype().attr("newbyteorder")("="));
  }
  return a;
}

py::array_t<unsigned int, py::array::c_style> toCellArray(const py::handle& cells,
                                                          const char* name) {
  const py::array a = toIntegerRows(cells, 2, name, "an (n, 2) array of cell column, row pairs");
  const py::ssize_t n = a.shape(0);
  py::array_t<unsigned int, py::array::c_style> out({n, py::ssize_t{2}});
  unsigned int* dst = out.mutable_data();
  // The generic lambda is compiled for each element type it is called with, so values are compared
  // in their own type rather than after a conversion.
  forIntegerRows(a, [&](const auto* src) {
    const py::ssize_t bad = firstNotCellIndex(src, 2 * n);
    // The position counts single values, two to a row: position 5 is the second value of row 2.
    // The refusal comes before the copying loop, so the casts there do not wrap.
    if (bad < 2 * n) refuseCellIndex(name, bad / 2, static_cast<double>(src[bad]));
    for (py::ssize_t i = 0; i < 2 * n; ++i) dst[i] = static_cast<unsigned int>(src[i]);
  });
  return out;
}

// Taking the value as a double lets one function serve every integer type, at the price of rounded
// text: 4294967296 is shown as 4.29497e+09.
void refuseCellIndex(const char* name, py::ssize_t row, double value) {
  throw py::value_error(std::string(name) + "[" + std::to_string(row) + "] holds " + str(value) +
                        ", not a cell index 0 to 4294967295");
}

std::vector<geometry_msgs::Point> toPolygon(const py::handle& polygon, const char* name) {
  std::vector<geometry_msgs::Point> points;
  // A short list of pairs is the common call: read it through the C API rather than numpy, and
  // build no text unless a vertex is refused (the fixed cost of a stamp from Python).
  if (PyList_Check(polygon.ptr()) || PyTuple_Check(polygon.ptr())) {
    // For a list or tuple PySequence_Fast returns the object itself with a new reference, which
    // items owns and releases.
    const py::object items =
        py::reinterpret_steal<py::object>(PySequence_Fast(polygon.ptr(), "polygon"));
    if (!items) throw py::error_already_set();
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
    PyObject** item = PySequence_Fast_ITEMS(items.ptr());
    points.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      // refusePair does not return, so a list is either converted whole or refused at its first
      // bad vertex.
      if (!readPair(item[i], points[static_cast<size_t>(i)].x, points[static_cast<size_t>(i)].y)) {
        refusePair(item[i], name, i);
      }
    }
    return points;
  }
  // The array must outlive xy, which points into its data.
  const auto a = toPointArray(polygon, name);
  const double* xy = a.data();
  points.resize(static_cast<size_t>(a.shape(0)));
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].x = xy[2 * i];
    points[i].y = xy[2 * i + 1];
  }
  return points;
}

std::vector<kelgrid_2d::MapLocation> toGridCells(const py::handle& cells,
                                                 const kelgrid_2d::Kelgrid2D& grid,
                                                 const char* name) {
  const auto a = toCellArray(cells, name);
  const unsigned int* xy = a.data();
  std::vector<kelgrid_2d::MapLocation> out(static_cast<size_t>(a.shape(0)));
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = {xy[2 * i], xy[2 * i + 1]};
    // The indices are unsigned, so only the upper limits need a test: a grid 10 cells wide takes
    // columns 0 to 9, and a grid without cells refuses any index.
    if (out[i].x >= grid.getSizeInCellsX() || out[i].y >= grid.getSizeInCellsY()) {
      throw py::value_error(std::string(name) + "[" + std::to_string(i) + "]: cell (" +
                            std::to_string(out[i].x) + ", " + std::to_string(out[i].y) +
                            ") lies outside the grid's " + std::to_string(grid.getSizeInCellsX()) +
                            " x " + std::to_string(grid.getSizeInCellsY()) + " cells");
    }
  }
  return out;
}

// Copies x and y only; z is dropped. The array owns its data and does not depend on the vector.
py::array_t<double> fromPoints(const std::vector<geometry_msgs::Point>& points) {
  py::array_t<double> out({static_cast<py::ssize_t>(points.size()), py::ssize_t{2}});
  double* xy = out.mutable_data();
  for (size_t i = 0; i < points.size(); ++i) {
    xy[2 * i] = points[i].x;
    xy[2 * i + 1] = points[i].y;
  }
  return out;
}

py::array_t<unsigned int> fromCells(const std::vector<kelgrid_2d::MapLocation>& cells) {
  // The block copy below needs each cell to be exactly two unsigned ints; padding or a further
  // member would shift every later row.
  static_assert(sizeof(kelgrid_2d::MapLocation) == 2 * sizeof(unsigned int),
                "a cell list is read as (n, 2) unsigned ints");
  py::array_t<unsigned int> out({static_cast<py::ssize_t>(cells.size()), py::ssize_t{2}});
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!cells.empty()) std::memcpy(out.mutable_data(), cells.data(), cells.size() * sizeof cells[0]);
  return out;
}

std::string toPath(const py::handle& path, const char* name) {
  std::string text;
  try {
    // os.fsdecode takes str, bytes and os.PathLike objects alike, and raises TypeError for
    // anything else.
    text = py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    throw py::type_error(std::string(name) + ": expected a str or os.PathLike path, got " +
                         std::string(py::repr(path)));
  }
  // The C calls below would read the path only up to the NUL: another file than the one named.
  if (text.find('\0') != std::string::npos) {
    throw py::value_error(std::string(name) + ": embedded NUL character in " +
                          std::string(py::repr(path)));
  }
  return text;
}

void requireCells(const kelgrid_2d::Kelgrid2D& grid, const char* operation) {
  if (grid.getCharMap() != nullptr) return;
  // A grid with a zero side has no cells to hold, so a missing array is no error there. Returning
  // therefore means that the array exists or that there is nothing to access.
  if (grid.getSizeInCellsX() == 0 || grid.getSizeInCellsY() == 0) return;
  throw std::runtime_error(std::string(operation) +
                           ": the grid holds no cell array (its allocation failed or its cells "
                           "were released); resize_map gives it one");
}

}  // namespace kelgrid_python
