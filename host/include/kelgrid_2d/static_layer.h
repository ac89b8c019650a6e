#ifndef KELGRID_2D_STATIC_LAYER_H
#define KELGRID_2D_STATIC_LAYER_H

#include <map_msgs/OccupancyGridUpdate.h>
#include <nav_msgs/OccupancyGrid.h>

#include "kelgrid_2d/kelgrid_layer.h"
#include "kelgrid_2d/merge_rule.h"

namespace kelgrid_2d {

// A layer built from a static map: incomingMap turns every map byte into a cost through the
// interpretValue hook and keeps the result as the layer's own grid, which updateCosts merges
// into the master grid. The grid has the map's size, resolution and origin; the map must be
// cell-aligned with the master it is merged into.
class StaticLayer : public KelgridLayer {
 public:
  // How updateCosts merges the layer's grid into the master (see KelgridLayer's merges).
  using MergeMode = MergeRule;

  // No map yet (a 0 x 0 grid), threshold 100, merging enabled and by maximum.
  StaticLayer();
  ~StaticLayer() override;

  // Nothing while merging is disabled, else the merge of the merge mode (updateWithMax while
  // merge_by_max_ is set), once, with the bounds as received.
  void updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) override;
  // The layer's grid follows its map, never the master: a resize of the master keeps it. Its
  // whole extent counts as changed, for the master's new cells.
  void matchSize() override;
  // Nothing: the map stays at its world offset and keeps merging there. The master cells kept by
  // the move already hold its costs (the map lies on the master's lattice, so its cell offset
  // moves by exactly the cells moved), and the stack composes the opened ones.
  void matchOrigin(int cells_x, int cells_y) override;

  // Replaces the layer's grid by map.info.width x map.info.height cells at map.info.resolution
  // with origin map.info.origin.position; cell (x, y) becomes interpretValue of the map byte at
  // y * width + x, read as unsigned. Needs no setup first. Throws std::invalid_argument, with
  // the grid unchanged, when the data does not hold exactly width * height bytes, the map has no
  // cell (a width or height of 0, refused as a first map and as any later one) or more cells
  // than a grid can index, or, in a stack whose master has a lattice, the map does not lie on it
  // (LayerStack::checkLattice). The old and the new map's extents count as changed.
  virtual void incomingMap(const nav_msgs::OccupancyGrid& new_map);
  // Re-interprets the cells [x, x + width) x [y, y + height) from update.data (row by row,
  // width bytes each), which count as changed. Throws std::invalid_argument, with nothing
  // changed, when the window does not lie inside the grid or the data does not hold exactly
  // width * height bytes.
  virtual void incomingUpdate(const map_msgs::OccupancyGridUpdate& update);

  // The map value at and above which a cell belongs wholly to the layer's region class. Takes
  // effect at the next map or update.
  void setRegionThreshold(unsigned char threshold) { *region_threshold_ = threshold; }
  unsigned char getRegionThreshold() const { return *region_threshold_; }
  // A change of the merge settings counts the whole extent as changed.
  void setMergeEnabled(bool enabled);
  bool isMergeEnabled() const { return merge_enabled_; }
  // True: merge by maximum; false: merge by overwrite.
  void setMergeByMax(bool by_max);
  bool isMergeByMax() const { return merge_by_max_; }
  // The merge while merging is enabled: kMax is setMergeByMax(true), kOverwrite
  // setMergeByMax(false); kZone and kMarks merge as a zone and as marks. Throws
  // std::invalid_argument for kOff, which is setMergeEnabled(false).
  void setMergeMode(MergeMode mode);
  MergeMode getMergeMode() const { return merge_by_max_ ? MergeRule::kMax : merge_rule_; }
  // Both settings as one rule, as a scene writes it: kOff disables merging, any other rule
  // enables it and sets the merge mode.
  void setMergeRule(MergeRule rule);
  MergeRule getMergeRule() const { return merge_enabled_ ? getMergeMode() : MergeRule::kOff; }

 protected:
  // One map value to one cost. This version reads an occupancy map: 255 (unknown) gives
  // NO_INFORMATION, a value at or above the threshold LETHAL_OBSTACLE, any other FREE_SPACE.
  // Called for each of the 256 byte values once per map or update, never per cell.
  virtual unsigned char interpretValue(unsigned char value);

  // Points at region_threshold_value_, which this layer owns.
  unsigned char* region_threshold_;
  bool merge_enabled_;
  bool merge_by_max_;

 private:
  // The merge while merge_by_max_ is false: kOverwrite unless set otherwise, never kMax or kOff.
  // With merge_by_max_ it is the one merge setting, so whoever reads merge_by_max_ (the critical
  // layer) and getMergeMode agree.
  MergeRule merge_rule_;

 protected:
  // Every byte's cost, read from interpretValue with the threshold of this moment.
  void interpretationTable(unsigned char (&table)[256]);

  unsigned char region_threshold_value_;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_STATIC_LAYER_H
