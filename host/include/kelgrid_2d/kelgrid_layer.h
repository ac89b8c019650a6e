#ifndef KELGRID_2D_KELGRID_LAYER_H
#define KELGRID_2D_KELGRID_LAYER_H

#include "kelgrid_2d/kelgrid_2d.h"
#include "kelgrid_2d/layer.h"

namespace kelgrid_2d {

// A layer that keeps its own grid of costs and merges it into the master grid. The layer's grid
// is cell-aligned with the master: same resolution, origins a whole number of cells apart (the
// offset is rounded to the nearest cell). Its cells start as NO_INFORMATION, which the merges
// read as "this layer knows nothing here" and never write into the master.
//
// The grid's own virtual operations (updateOrigin, deleteMaps, resetMaps, initMaps) are kept as
// they are. Merges take no lock: a host sharing grids between threads serialises through them.
class KelgridLayer : public Layer, public Kelgrid2D {
 public:
  KelgridLayer();
  ~KelgridLayer() override;

  // Resizes this layer's grid to the master grid of its stack (all NO_INFORMATION). Does
  // nothing before the layer belongs to a stack.
  void matchSize() override;

  // Writes the default value into this layer's cells [first_x, end_x) x [first_y, end_y), or
  // into every cell outside that rectangle when invert is true. The rectangle is clipped to
  // the grid.
  virtual void clearArea(int first_x, int first_y, int end_x, int end_y, bool invert);

  // Both merges cover the master cells [first_x, end_x) x [first_y, end_y), clipped to the
  // master and to the part of it this layer covers; nothing happens while either grid holds
  // no array. A layer cell of NO_INFORMATION leaves its master cell as it is.
  //
  // By maximum: the master takes the layer's cost where it holds NO_INFORMATION or a smaller
  // cost.
  void updateWithMax(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);
  // By overwrite: the master takes the layer's cost.
  void updateWithOverwrite(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);

 private:
  // The clipped window in master cells and the layer cell under its first master cell.
  struct MergeWindow {
    unsigned int master_x, master_y, layer_x, layer_y, width, height;
  };
  bool mergeWindow(const Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y,
                   MergeWindow& window) const;
  // Both merges: one cell rule applied over the clipped window, a row at a time.
  template <class Merge>
  void mergeInto(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_KELGRID_LAYER_H
