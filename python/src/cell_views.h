// grid.costs: the cell array of a grid as a numpy array, without a copy.
//
// The trap: numpy holds a bare pointer into the grid's array. Two things keep it valid.
// - The array's base is a capsule that holds the Python object owning the grid, so the grid
//   outlives every view, whatever the order in which they are released.
// - Each capsule counts as one live view of its grid (the count is keyed by the grid's own
//   address, so every Python object standing for one grid shares it). An operation that would
//   release or replace the array calls requireNoViews first and raises BufferError, before
//   anything changes, while the count is above 0. Slices and np.asarray of a view keep its
//   capsule, so they count as well; a .copy() does not.
// A call that reads the cells without the interpreter lock pins them the same way (ReadPin).
#ifndef KELGRID_PYTHON_CELL_VIEWS_H
#define KELGRID_PYTHON_CELL_VIEWS_H

#include <kelgrid_2d/kelgrid_2d.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>

namespace kelgrid_python {

namespace py = pybind11;

// A writeable uint8 view of shape (size_y, size_x) over `grid`'s cells, whose base keeps
// `owner` (the Python object that keeps `grid` alive) referenced. RuntimeError for a grid that
// holds no array although it has cells.
py::array cellView(py::object owner, kelgrid_2d::Kelgrid2D& grid);

// The number of live views of `grid`'s cells.
std::size_t liveViews(const kelgrid_2d::Kelgrid2D& grid);

// Raises BufferError naming `operation` while a view of `grid`'s cells is alive, or while a
// ReadPin holds them.
void requireNoViews(const kelgrid_2d::Kelgrid2D& grid, const char* operation);

// Holds `grid`'s cell array in place while a call reads it with the interpreter lock released
// (the batch queries): as long as the pin lives, every operation that checks requireNoViews
// raises BufferError, so no other Python thread can release or replace the array under the
// loop. Create and destroy it with the lock held; release the lock only inside its lifetime.
class ReadPin {
 public:
  explicit ReadPin(const kelgrid_2d::Kelgrid2D& grid);
  ~ReadPin();
  ReadPin(const ReadPin&) = delete;
  ReadPin& operator=(const ReadPin&) = delete;

 private:
  const kelgrid_2d::Kelgrid2D* grid_;
};

}  // namespace kelgrid_python

#endif  // KELGRID_PYTHON_CELL_VIEWS_H
