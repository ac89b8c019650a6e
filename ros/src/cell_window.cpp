/*
 * Grows one half-open cell window to the bounding box of itself and another, where an empty window
 * adds nothing.
 */
#include "cell_window.h"

#include <algorithm>

namespace kelgrid_node {

void CellWindow::join(const CellWindow& other) {
  if (other.empty()) return;
  // An empty window's zeros would otherwise pull the minimum down to cell 0.
  if (empty()) {
    *this = other;
    return;
  }
  first_x = std::min(first_x, other.first_x);
  first_y = std::min(first_y, other.first_y);
  end_x = std::max(end_x, other.end_x);
  end_y = std::max(end_y, other.end_y);
}

}  // namespace kelgrid_node
