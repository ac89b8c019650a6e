#ifndef KELGRID_2D_PLUGINS_SENSOR_LAYER_H
#define KELGRID_2D_PLUGINS_SENSOR_LAYER_H

#include <cstdint>
#include <vector>

#include "kelgrid_2d/observation_layer.h"

namespace kelgrid_2d {

// Marks and clears from range sensors. A cell holds NO_INFORMATION (not seen, when cells start
// unknown), FREE_SPACE (a beam passed through it, or not seen when cells start free) or
// LETHAL_OBSTACLE (a beam ended in it, within the mark range).
//
// Clearing comes before marking over a whole cycle, not only within one observation: a cell
// marked since the last updateBounds is marked again after every later observation's clearing,
// so an obstacle that one sensor sees is not wiped by another sensor's beam passing through the
// same cell in the same cycle, whichever message arrived first.
//
// The merge writes only what the sensor knows and leaves the master's other layers alone: a
// LETHAL_OBSTACLE cell wins everywhere; a FREE_SPACE cell fills only master cells that hold
// NO_INFORMATION (a plain maximum would raise critical and preferred regions, 0 and 20, to free,
// 60); a NO_INFORMATION cell writes nothing.
class SensorLayer : public ObservationLayer {
 public:
  SensorLayer() = default;
  ~SensorLayer() override;

  using ObservationLayer::addObservation;
  ObservationResult addObservation(double origin_x, double origin_y, const double* xy,
                                   std::size_t count, double mark_range,
                                   double clear_range) override;
  ObservationResult addObservation(double origin_x, double origin_y,
                                   const std::vector<geometry_msgs::Point>& points,
                                   double mark_range, double clear_range) override;
  ObservationResult addObservation(double origin_x, double origin_y,
                                   const std::vector<geometry_msgs::Point>& points,
                                   double mark_range, double clear_range, double min_height,
                                   double max_height) override;

  // Widens the bounds to the cells the observations since the last call changed (the whole grid
  // after a resize or reset), then starts a new cycle: later beams may clear this cycle's marks.
  void updateBounds(double pose_x, double pose_y, double pose_yaw, double* min_x, double* min_y,
                    double* max_x, double* max_y) override;
  // Merges by marks (KelgridLayer::updateWithMarks): lethal wins, a cleared cell fills only unknown
  // master cells.
  void updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) override;
  // Follows the stack's work grid (the master and its apron). On the same lattice (same resolution,
  // origins whole cells apart) the cells both geometries cover keep their values, so marks stay at
  // their world positions; another resolution starts the grid afresh.
  void matchSize() override;
  // Every cell back to its start value.
  void reset() override;
  // Takes the master's geometry at once when the stack already has one.
  void onInitialize() override;
  // Moves by whole cells keeping the cells both placements cover; the cells that open hold the
  // start value. KelgridLayer::matchOrigin moves the layer with its master through this.
  void updateOrigin(double new_origin_x, double new_origin_y) override;

 protected:
  // Every new cell array (resizeMap, assignment, copyKelgridWindow) and every release drops this
  // cycle's marks: they name cells of the array that went.
  void initMaps(unsigned int size_x, unsigned int size_y) override;
  void deleteMaps() override;
  // A new array drops this cycle's marks (they name cells of the old one).
  void beforeNewArray(bool keeping) override;

 private:
  struct Cell {
    int64_t x, y;
  };
  // Reads point i of the observation into x, y, z; false for a point to skip as invalid.
  template <class PointAt>
  ObservationResult observe(double origin_x, double origin_y, std::size_t count, PointAt point_at,
                            double mark_range, double clear_range, bool use_heights,
                            double min_height, double max_height);
  // Clears the cells of the line from `from` to `to` that lie in the grid; false if none does.
  bool clearLine(Cell from, Cell to);
  // Widens the box of cells this observation changed.
  void touch(uint32_t x, uint32_t y);

  // Sizes the mark bits to the grid, dropping a list made for another geometry.
  void prepareCycleMarks();
  void forgetCycleMarks();
  void dropCycleMarks();

  // Cells (linear indices) marked since the last updateBounds, each once: a host observing often
  // between cycles sees the same cells again and again, and the list would grow with every
  // observation. One bit per cell tells which are listed; the bits are set only for listed cells,
  // so forgetting them costs the list, not the grid.
  std::vector<uint32_t> cycle_marks_;
  std::vector<uint64_t> mark_bits_;
  std::size_t marks_cells_ = 0;  // the geometry the bits and the list were made for
  unsigned int marks_width_ = 0;
  // Cells the current observation changed: [x0, x1] x [y0, y1], empty when x0 > x1; handed to
  // addChangedCells when it ends.
  int64_t touched_x0_ = 1, touched_y0_ = 1, touched_x1_ = 0, touched_y1_ = 0;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_SENSOR_LAYER_H
