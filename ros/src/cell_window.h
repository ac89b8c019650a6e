#ifndef KELGRID_NODE_CELL_WINDOW_H
#define KELGRID_NODE_CELL_WINDOW_H

namespace kelgrid_node {

// A window of master cells [first_x, end_x) x [first_y, end_y); empty when either extent is 0.
struct CellWindow {
  unsigned int first_x = 0, first_y = 0, end_x = 0, end_y = 0;

  bool empty() const { return end_x <= first_x || end_y <= first_y; }
  // The smallest window holding both.
  void join(const CellWindow& other);
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_CELL_WINDOW_H
