#ifndef KELGRID_2D_COLUMN_OBSERVATION_LAYER_H
#define KELGRID_2D_COLUMN_OBSERVATION_LAYER_H

#include <geometry_msgs/Point.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelgrid_2d/kelgrid_layer.h"
#include "kelgrid_2d/observation_taker.h"

namespace kelgrid_2d {

// What one 3-D observation did with its points. Every point is counted exactly once in one of
// the five outcomes: points == skipped_invalid + beyond_mark_range + outside_columns +
// outside_grid + marked.
struct ColumnObservationResult {
  std::size_t points = 0;             // points handed in
  std::size_t skipped_invalid = 0;    // a NaN or infinite coordinate: neither cleared nor marked
  std::size_t beyond_mark_range = 0;  // farther than the mark range (in 3-D): their beam clears
  std::size_t outside_columns = 0;    // below floor_height or above the columns: clears only
  std::size_t outside_grid = 0;       // within range and height, outside the floor grid
  std::size_t marked = 0;             // their height cell is marked
  std::size_t traced = 0;             // beams that cleared at least one height cell of the grid

  ColumnObservationResult& operator+=(const ColumnObservationResult& other);
};

// A layer fed by 3-D range sensors (depth cameras, 3-D lidars). Every floor cell holds a column
// of height cells, from floor_height up in steps of height_resolution. A beam from the sensor's
// origin (x, y, z) to a point it saw clears the height cells it passes through in 3-D, and the
// point marks its own height cell; a floor cell costs LETHAL_OBSTACLE while at least min_marked
// cells of its column are marked. A beam under a table top or over a low box clears only the
// cells it really crosses, where a 2-D trace would clear the whole floor cell.
//
// Plug-ins implement it; hosts reach it through dynamic_cast from the Layer a plug-in's
// create_plugin returns (its type information lives in kelgrid_host, not in the plug-in), and
// feed it through the ObservationTaker hook like the sensor layer.
//
// A setter refuses a value it cannot use with std::invalid_argument naming it, and leaves the
// setting as it was. The column settings (height_resolution, floor_height, height_cells) empty
// every column when they change: marks made with other heights mean other places.
class ColumnObservationLayer : public KelgridLayer, public ObservationTaker {
 public:
  // 16 height cells of 0.05 m from 0.05 m up, mark range 2.5 m, clear range 3.0 m, one marked
  // cell makes an obstacle, cells start unknown.
  ColumnObservationLayer();
  ~ColumnObservationLayer() override;

  // Points as x, y, z triples: xyz[3 i], xyz[3 i + 1], xyz[3 i + 2] for i < count (world
  // metres), seen from the sensor at (origin_x, origin_y, origin_z). A mark_range below 0 marks
  // nothing: the form for beams that returned no echo. Throws std::invalid_argument, with
  // nothing changed, for a null array with points, a NaN or infinite origin, a NaN mark range or
  // a NaN or negative clear range.
  virtual ColumnObservationResult addObservation(double origin_x, double origin_y, double origin_z,
                                                 const double* xyz, std::size_t count,
                                                 double mark_range, double clear_range) = 0;
  // The same with points.
  virtual ColumnObservationResult addObservation(double origin_x, double origin_y, double origin_z,
                                                 const std::vector<geometry_msgs::Point>& points,
                                                 double mark_range, double clear_range) = 0;
  // The short forms: the ranges from the settings.
  ColumnObservationResult addObservation(double origin_x, double origin_y, double origin_z,
                                         const double* xyz, std::size_t count);
  ColumnObservationResult addObservation(double origin_x, double origin_y, double origin_z,
                                         const std::vector<geometry_msgs::Point>& points);

  // The hosts' hook: the points with their heights, from the origin with its height, and the
  // ranges from the settings. The counts map as the sensor layer's: outside_columns is
  // skipped_height (those points clear, they mark nothing). Points without a height (has_z
  // false) are refused: a column layer cannot place them.
  ObservationResult takeObservation(const geometry_msgs::Point& origin,
                                    const std::vector<geometry_msgs::Point>& points,
                                    bool has_z) override;

  // The marked height cells of floor cell (mx, my): bit k set when cell k (from floor_height +
  // k * height_resolution up to the next) is marked. 0 outside the grid.
  virtual unsigned int columnBits(unsigned int mx, unsigned int my) const = 0;
  // Every floor cell's marked height cells at once, row by row as the costs (getCharMap): bit k
  // of entry my * size_x + mx for height cell k. Null while the grid holds no array. For hosts
  // that show the columns (the node's ~columns cloud).
  virtual const uint16_t* columnData() const = 0;

  void setMarkRange(double metres);  // >= 0, infinity allowed
  double getMarkRange() const { return mark_range_; }
  void setClearRange(double metres);  // >= 0, infinity allowed
  double getClearRange() const { return clear_range_; }
  // The columns' geometry: cells of `resolution` metres (> 0, finite), the lowest starting at
  // `floor_height` (finite), `cells` of them (1 to 16). Empties every column.
  void setColumns(double resolution, double floor_height, unsigned int cells);
  double getHeightResolution() const { return height_resolution_; }
  double getFloorHeight() const { return floor_height_; }
  unsigned int getHeightCells() const { return height_cells_; }
  // The top of the columns: floor_height + height_cells * height_resolution.
  double getTopHeight() const { return floor_height_ + height_cells_ * height_resolution_; }
  // Marked cells that make a floor cell an obstacle, 1 to height_cells.
  void setMinMarked(unsigned int cells);
  unsigned int getMinMarked() const { return min_marked_; }
  // True: floor cells start NO_INFORMATION; false: FREE_SPACE. Cells opened from now on (by a
  // move) take the new start at once; the whole grid at the next reset or resize.
  void setStartUnknown(bool unknown);
  bool getStartUnknown() const { return start_unknown_; }

  // Keys mark_range, clear_range, height_resolution, floor_height (metres), height_cells,
  // min_marked (whole numbers) and start_unknown (1 or 0), through the setters above.
  bool setParameter(const std::string& key, double value) override;

 protected:
  // Called after the columns' geometry (geometry true) or min_marked changed: the plug-in
  // empties its columns or recomputes its costs from them.
  virtual void onColumnsChanged(bool geometry) = 0;

  double mark_range_;
  double clear_range_;
  double height_resolution_;
  double floor_height_;
  unsigned int height_cells_;
  unsigned int min_marked_;
  bool start_unknown_;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_COLUMN_OBSERVATION_LAYER_H
