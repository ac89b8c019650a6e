// The grid's protected operations, reached from the bindings. A pointer to a member named through
// this class is a pointer to Kelgrid2D's own member, so calling it on any grid (a layer included)
// is an ordinary call, virtual dispatch and all; no object is ever cast to GridAccess.
#ifndef KELGRID_PYTHON_GRID_ACCESS_H
#define KELGRID_PYTHON_GRID_ACCESS_H

#include <kelgrid_2d/kelgrid_2d.h>

namespace kelgrid_python {

struct GridAccess : kelgrid_2d::Kelgrid2D {
  using Kelgrid2D::deleteMaps;
  using Kelgrid2D::resetMaps;

  template <class Action>
  static void trace(Kelgrid2D& grid, Action action, unsigned int x0, unsigned int y0,
                    unsigned int x1, unsigned int y1, unsigned int max_length) {
    using Trace = void (Kelgrid2D::*)(Action, unsigned int, unsigned int, unsigned int,
                                      unsigned int, unsigned int);
    const Trace trace = &GridAccess::raytraceLine<Action>;
    (grid.*trace)(action, x0, y0, x1, y1, max_length);
  }
};

inline void resetMaps(kelgrid_2d::Kelgrid2D& grid) { (grid.*(&GridAccess::resetMaps))(); }
inline void deleteMaps(kelgrid_2d::Kelgrid2D& grid) { (grid.*(&GridAccess::deleteMaps))(); }

}  // namespace kelgrid_python

#endif  // KELGRID_PYTHON_GRID_ACCESS_H
