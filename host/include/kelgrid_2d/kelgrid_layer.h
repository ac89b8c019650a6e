#ifndef KELGRID_2D_KELGRID_LAYER_H
#define KELGRID_2D_KELGRID_LAYER_H

#include <cmath>

#include "kelgrid_2d/kelgrid_2d.h"
#include "kelgrid_2d/layer.h"
#include "kelgrid_2d/merge_rule.h"

namespace kelgrid_2d {

// A layer that keeps its own grid of costs and merges it into the master grid. The layer's grid
// is cell-aligned with the master: same resolution, origins a whole number of cells apart (the
// offset is rounded to the nearest cell). Its cells start as NO_INFORMATION, which the merges
// read as "this layer knows nothing here" and never write into the master.
//
// The layer remembers which of its cells changed since the last cycle (addChangedCells) and
// reports them in updateBounds, so a stack recomposes only those.
//
// The grid's own virtual operations (updateOrigin, deleteMaps, resetMaps, initMaps) are kept as
// they are. Merges take no lock: a host sharing grids between threads serialises through them.
class KelgridLayer : public Layer, public Kelgrid2D {
 public:
  KelgridLayer();
  ~KelgridLayer() override;

  // Widens the bounds to the centres of the cells recorded by addChangedCells since the last
  // call, then forgets them.
  void updateBounds(double pose_x, double pose_y, double pose_yaw, double* min_x, double* min_y,
                    double* max_x, double* max_y) override;
  // Resizes this layer's grid to its stack's work grid (LayerStack::workGrid(): the master with
  // the apron), every cell NO_INFORMATION: what the grid held is gone. Does nothing before the
  // layer belongs to a stack.
  void matchSize() override;
  // Moves this layer's grid by the master's whole cells with the grid's own updateOrigin: the
  // kept costs stay at their world positions, the opened cells become the default value. A
  // grid aligned with the master before the move has the master's new origin after it.
  void matchOrigin(int cells_x, int cells_y) override;

  // Writes the default value into this layer's cells [first_x, end_x) x [first_y, end_y), or
  // into every cell outside that rectangle when invert is true. The rectangle is clipped to
  // the grid. The cleared cells count as changed.
  virtual void clearArea(int first_x, int first_y, int end_x, int end_y, bool invert);

  // The merges cover the master cells [first_x, end_x) x [first_y, end_y), clipped to the
  // master and to the part of it this layer covers; nothing happens while either grid holds
  // no array. A layer cell of NO_INFORMATION leaves its master cell as it is.
  //
  // By maximum: the master takes the layer's cost where it holds NO_INFORMATION or a smaller
  // cost.
  void updateWithMax(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);
  // By overwrite: the master takes the layer's cost.
  void updateWithOverwrite(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);
  // As a zone: the master takes the layer's cost, except that a master cell at or above
  // INSCRIBED_INFLATED_OBSTACLE (253, 254 and NO_INFORMATION 255) keeps its cost. Meant for
  // regions that cost less than free space (critical, preferred): by maximum they would
  // vanish, by overwrite a region drawn over an obstacle would erase it.
  void updateWithZone(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);
  // As sensor marks: a layer cell of LETHAL_OBSTACLE wins; any other layer cost (a cell seen
  // empty) fills only a master cell holding NO_INFORMATION, so what other layers say is kept.
  void updateWithMarks(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);
  // The merge the rule names, over the same window; kOff merges nothing. The one place that
  // turns a rule into its merge.
  void updateWith(MergeRule rule, Kelgrid2D& master, int first_x, int first_y, int end_x,
                  int end_y);

 protected:
  // Records this layer's cells [first_x, end_x) x [first_y, end_y) (clipped to the grid) as
  // changed, for the next updateBounds. Kept as world points, so a later move or new grid
  // of this layer keeps them where they were.
  void addChangedCells(int first_x, int first_y, int end_x, int end_y);
  // Where world coordinates count from in this grid's cells: cell q of a world x is
  // (x - origin_x) / resolution + cells_x (y alike). In a stack that is the master's origin
  // and the whole cells from this grid's origin to it: a grid that reaches into the apron has an
  // origin (master origin minus whole cells) that floating point cannot hold exactly, and
  // counting from it puts a point on a cell edge into the neighbouring cell, off the cell the
  // stack and the other layers take. Outside a stack, or off the master's lattice, this grid's
  // own origin.
  struct CellFrame {
    double origin_x, origin_y, cells_x, cells_y;
    // q + cells, kept in the cell floor(q) + cells: the sum alone rounds a q just below a whole
    // number up into the next cell, off the cell the stack floors it to.
    static double shifted(double q, double cells) {
      if (cells == 0.0 || !std::isfinite(q)) return q;
      const double top = std::floor(q) + cells + 1.0;
      const double sum = q + cells;
      return sum >= top ? std::nextafter(top, 0.0 - top) : sum;
    }
  };
  CellFrame cellFrame() const;
  // Records every cell of the grid as it is now.
  void addChangedExtent() {
    addChangedCells(0, 0, static_cast<int>(size_x_), static_cast<int>(size_y_));
  }

  // The cells two placements of this grid on one lattice both cover: cell (from_x + i, from_y + j)
  // of the old array is cell (to_x + i, to_y + j) of the new one, for i < width, j < height.
  struct KeptCells {
    unsigned int from_x, from_y, to_x, to_y, width, height;
  };
  // matchSize for a layer whose cells hold what it observed. On the same lattice (same resolution,
  // origins whole cells apart) the cells both geometries cover keep their costs, so marks stay at
  // their world positions; a grid of the work grid's size only moves (matchOrigin). Another
  // resolution starts the grid afresh as matchSize does. Before the grid takes a new array it
  // calls beforeNewArray, and after it keepCells with the cells kept (keeping is false and
  // keepCells is not called when none are), so a layer carries per-cell data of its own along.
  // Every cell counts as changed.
  void matchSizeKeepingCells();
  virtual void beforeNewArray(bool /*keeping*/) {}
  virtual void keepCells(const KeptCells& /*cells*/, unsigned int /*old_size_x*/) {}

 private:
  // The clipped window in master cells and the layer cell under its first master cell.
  struct MergeWindow {
    unsigned int master_x, master_y, layer_x, layer_y, width, height;
  };
  bool mergeWindow(const Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y,
                   MergeWindow& window) const;
  // Every merge: one cell rule applied over the clipped window, a row at a time.
  template <class Merge>
  void mergeInto(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);

  // The world box of the changed cells' centres; empty while min > max.
  double changed_min_x_, changed_min_y_, changed_max_x_, changed_max_y_;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_KELGRID_LAYER_H
