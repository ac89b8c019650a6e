#include "cell_views.h"

#include <string>
#include <unordered_map>

#include "arguments.h"

namespace kelgrid_python {

namespace {

// Live views per grid. Only touched with the GIL held (creating a view, a capsule's release,
// the checks), so it needs no lock of its own.
std::unordered_map<const kelgrid_2d::Kelgrid2D*, std::size_t>& viewCounts() {
  // Never destroyed: a capsule released during interpreter shutdown still finds it.
  static auto* counts = new std::unordered_map<const kelgrid_2d::Kelgrid2D*, std::size_t>;
  return *counts;
}

// Calls reading each grid with the interpreter lock released; touched with the lock held only.
std::unordered_map<const kelgrid_2d::Kelgrid2D*, std::size_t>& pinCounts() {
  static auto* counts = new std::unordered_map<const kelgrid_2d::Kelgrid2D*, std::size_t>;
  return *counts;
}

// What a capsule holds: the owner, referenced until the last array on this view is gone.
struct ViewBase {
  py::object owner;
  const kelgrid_2d::Kelgrid2D* grid;
};

void releaseView(void* pointer) {
  auto* base = static_cast<ViewBase*>(pointer);
  auto& counts = viewCounts();
  const auto it = counts.find(base->grid);
  if (it != counts.end() && --it->second == 0) counts.erase(it);
  delete base;  // drops the owner last: the grid may go with it
}

}  // namespace

py::array cellView(py::object owner, kelgrid_2d::Kelgrid2D& grid) {
  const auto size_x = static_cast<py::ssize_t>(grid.getSizeInCellsX());
  const auto size_y = static_cast<py::ssize_t>(grid.getSizeInCellsY());
  requireCells(grid, "costs");
  unsigned char* cells = grid.getCharMap();
  if (cells == nullptr) {
    // No cell to share: an empty array of its own, which no reallocation can invalidate.
    return py::array_t<unsigned char>({size_y, size_x});
  }
  auto* base = new ViewBase{std::move(owner), &grid};
  py::capsule capsule;
  try {
    capsule = py::capsule(base, &releaseView);
  } catch (...) {
    delete base;
    throw;
  }
  ++viewCounts()[&grid];
  return py::array_t<unsigned char>({size_y, size_x}, {size_x, py::ssize_t{1}}, cells, capsule);
}

std::size_t liveViews(const kelgrid_2d::Kelgrid2D& grid) {
  const auto& counts = viewCounts();
  const auto it = counts.find(&grid);
  return it == counts.end() ? 0 : it->second;
}

void requireNoViews(const kelgrid_2d::Kelgrid2D& grid, const char* operation) {
  const auto pinned = pinCounts().find(&grid);
  if (pinned != pinCounts().end()) {
    throw py::buffer_error(std::string(operation) +
                           ": a query is reading the grid's cells in another thread "
                           "(distance_field, footprint_costs or line_costs); this would release "
                           "the memory it reads. Wait for it to return");
  }
  const std::size_t views = liveViews(grid);
  if (views == 0) return;
  const std::string what = std::string(operation) + ": " + std::to_string(views) +
                           (views == 1 ? " view" : " views") +
                           " of the grid's cells (from .costs) still alive; this would release "
                           "the memory they show. Delete them (del view) or take a .copy() first";
  throw py::buffer_error(what);
}

ReadPin::ReadPin(const kelgrid_2d::Kelgrid2D& grid) : grid_(&grid) { ++pinCounts()[grid_]; }

ReadPin::~ReadPin() {
  auto& counts = pinCounts();
  const auto it = counts.find(grid_);
  if (it != counts.end() && --it->second == 0) counts.erase(it);
}

}  // namespace kelgrid_python
