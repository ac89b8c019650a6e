#ifndef KELGRID_2D_PLUGINS_COLUMN_LAYER_H
#define KELGRID_2D_PLUGINS_COLUMN_LAYER_H

#include <cstdint>
#include <vector>

#include "kelgrid_2d/column_observation_layer.h"

namespace kelgrid_2d {

// Height columns as bits: one uint16_t per floor cell, bit k for height cell k. The layer's own
// grid of costs (what it merges) is made from them over the cells an observation touched, and
// also remembers which floor cells a beam has seen (anything but NO_INFORMATION).
//
// Clearing comes before marking over a whole cycle, as in the sensor layer: the height cells
// marked since the last updateBounds are marked again after every later observation's
// clearing, so two sensors' observations in one cycle keep each other's marks, whatever order
// they arrive in.
//
// The merge is the sensor layer's (KelgridLayer::updateWithMarks): lethal wins, a floor cell
// seen free fills only unknown master cells, an unseen one writes nothing.
class ColumnLayer : public ColumnObservationLayer {
 public:
  ColumnLayer() = default;
  ~ColumnLayer() override;

  using ColumnObservationLayer::addObservation;
  ColumnObservationResult addObservation(double origin_x, double origin_y, double origin_z,
                                         const double* xyz, std::size_t count, double mark_range,
                                         double clear_range) override;
  ColumnObservationResult addObservation(double origin_x, double origin_y, double origin_z,
                                         const std::vector<geometry_msgs::Point>& points,
                                         double mark_range, double clear_range) override;
  unsigned int columnBits(unsigned int mx, unsigned int my) const override;
  const uint16_t* columnData() const override { return hasGrid() ? columns_.data() : nullptr; }

  // Widens the bounds to the floor cells the observations since the last call changed (the
  // whole grid after a resize, a reset or a change of the columns), then starts a new cycle.
  void updateBounds(double pose_x, double pose_y, double pose_yaw, double* min_x, double* min_y,
                    double* max_x, double* max_y) override;
  void updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) override;
  // Follows the master as the sensor layer does: on the same lattice the columns both
  // geometries cover are kept; another resolution starts afresh.
  void matchSize() override;
  void reset() override;
  void onInitialize() override;
  // Moves costs and columns by whole cells; the opened cells hold the start value and empty
  // columns. KelgridLayer::matchOrigin moves the layer with its master through this.
  void updateOrigin(double new_origin_x, double new_origin_y) override;
  // Also empties the columns of the cleared floor cells.
  void clearArea(int first_x, int first_y, int end_x, int end_y, bool invert) override;

 protected:
  void onColumnsChanged(bool geometry) override;
  // The columns follow the cost grid's array: allocated, reset and released with it.
  void initMaps(unsigned int size_x, unsigned int size_y) override;
  void resetMaps() override;
  void deleteMaps() override;
  // The columns of the cells matchSize keeps move with their costs.
  void beforeNewArray(bool keeping) override;
  void keepCells(const KeptCells& cells, unsigned int old_size_x) override;

 private:
  // Reads point i of the observation into x, y, z.
  template <class PointAt>
  ColumnObservationResult observe(double origin_x, double origin_y, double origin_z,
                                  std::size_t count, PointAt point_at, double mark_range,
                                  double clear_range);
  bool hasGrid() const;
  void touch(int64_t x, int64_t y);
  // Costs from columns over [x0, x1) x [y0, y1).
  void refreshCosts(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

  // This cycle's marks: (floor cell, height bits) entries, each floor cell once, found through
  // an open-addressing table of their floor cells. Sized up front for an observation's points,
  // so after the first observation of a size no observation allocates.
  struct CycleMark {
    uint32_t index;
    uint16_t bits;
    uint32_t slot;
  };
  void reserveCycleMarks(std::size_t more);
  void addCycleMark(uint32_t index, uint16_t bits);
  void forgetCycleMarks();
  std::vector<CycleMark> cycle_marks_;
  std::vector<uint32_t> cycle_slots_;  // index + 1 of the entry's floor cell's entry, 0 free
  struct PendingMark {
    uint32_t index;
    uint16_t bits;
  };
  std::vector<PendingMark> pending_;  // the current observation's marks, applied last

  std::vector<uint16_t> columns_;       // size_x_ * size_y_ while the grid has an array
  bool moving_ = false;                 // inside updateOrigin: resetMaps keeps the columns
  std::vector<uint16_t> kept_columns_;  // the old columns while matchSize keeps cells
  // Floor cells the current observation changed: [x0, x1] x [y0, y1], empty when x0 > x1.
  int64_t touched_x0_ = 1, touched_y0_ = 1, touched_x1_ = 0, touched_y1_ = 0;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_COLUMN_LAYER_H
