#ifndef KELGRID_2D_OBSERVATION_LAYER_H
#define KELGRID_2D_OBSERVATION_LAYER_H

#include <geometry_msgs/Point.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kelgrid_2d/kelgrid_layer.h"
#include "kelgrid_2d/observation_taker.h"

namespace kelgrid_2d {

// A layer fed by range sensors: each beam from a sensor origin to a point it saw clears the
// cells between, and the point marks its own cell as an obstacle. The layer keeps its own grid,
// cell-aligned with the master and moving with it, so a mark stays at its world position.
//
// Plug-ins implement it; hosts reach it through dynamic_cast from the Layer a plug-in's
// create_plugin returns (its type information lives in kelgrid_host, not in the plug-in).
//
// Settings: mark range and clear range (metres from the sensor origin), the obstacle heights of
// the z form, and whether cells start unknown (NO_INFORMATION until a beam sees them) or free.
// The explicit addObservation forms take their ranges as arguments; the short forms use the
// settings. A setter refuses a value it cannot use with std::invalid_argument naming it, and
// leaves the setting as it was.
class ObservationLayer : public KelgridLayer, public ObservationTaker {
 public:
  // Mark range 2.5 m, clear range 3.0 m, obstacle heights 0 to 2 m, cells start unknown.
  ObservationLayer();
  ~ObservationLayer() override;

  // Points as x, y pairs: xy[2 i], xy[2 i + 1] for i < count (world metres), seen from the
  // sensor at (origin_x, origin_y). A mark_range below 0 marks nothing: the form for beams that
  // returned no echo. Throws std::invalid_argument, with nothing changed, for a NaN or infinite
  // origin, a NaN mark range or a NaN or negative clear range.
  virtual ObservationResult addObservation(double origin_x, double origin_y, const double* xy,
                                           std::size_t count, double mark_range,
                                           double clear_range) = 0;
  // The same with points; their z is not read.
  virtual ObservationResult addObservation(double origin_x, double origin_y,
                                           const std::vector<geometry_msgs::Point>& points,
                                           double mark_range, double clear_range) = 0;
  // Points whose z lies outside [min_height, max_height] are skipped (neither cleared nor
  // marked): the floor and the ceiling are no obstacles. Also throws for NaN heights or
  // min_height above max_height.
  virtual ObservationResult addObservation(double origin_x, double origin_y,
                                           const std::vector<geometry_msgs::Point>& points,
                                           double mark_range, double clear_range, double min_height,
                                           double max_height) = 0;

  // The short forms: the ranges (and, with use_heights, the heights) from the settings.
  ObservationResult addObservation(double origin_x, double origin_y,
                                   const std::vector<geometry_msgs::Point>& points,
                                   bool use_heights = false);

  void setMarkRange(double metres);  // >= 0, infinity allowed
  double getMarkRange() const { return mark_range_; }
  void setClearRange(double metres);  // >= 0, infinity allowed
  double getClearRange() const { return clear_range_; }
  // min <= max; either may be infinite.
  void setObstacleHeights(double min_height, double max_height);
  double getMinObstacleHeight() const { return min_obstacle_height_; }
  double getMaxObstacleHeight() const { return max_obstacle_height_; }
  // True: cells start NO_INFORMATION; false: they start FREE_SPACE. Cells opened from now on
  // (by a move) take the new start at once; the whole grid at the next reset or resize.
  void setStartUnknown(bool unknown);
  bool getStartUnknown() const { return start_unknown_; }

  // The short form; the origin's z is not read.
  ObservationResult takeObservation(const geometry_msgs::Point& origin,
                                    const std::vector<geometry_msgs::Point>& points,
                                    bool has_z) override;

  // Keys mark_range, clear_range, min_obstacle_height, max_obstacle_height (metres) and
  // start_unknown (1 or 0), through the setters above.
  bool setParameter(const std::string& key, double value) override;

 protected:
  double mark_range_;
  double clear_range_;
  double min_obstacle_height_;
  double max_obstacle_height_;
  bool start_unknown_;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_OBSERVATION_LAYER_H
