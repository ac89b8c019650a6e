#ifndef KELGRID_2D_OBSERVATION_TAKER_H
#define KELGRID_2D_OBSERVATION_TAKER_H

#include <geometry_msgs/Point.h>

#include <cstddef>
#include <vector>

namespace kelgrid_2d {

// What one observation did with its points. Every point is counted exactly once in one of the
// five outcomes: points == skipped_invalid + skipped_height + marked + beyond_mark_range +
// outside_grid.
struct ObservationResult {
  std::size_t points = 0;  // points handed in
  // A NaN or infinite coordinate, or a point so far (about 1.3e154 m) that the square of its
  // distance overflows: neither cleared nor marked.
  std::size_t skipped_invalid = 0;
  std::size_t skipped_height = 0;     // z outside the obstacle heights: neither cleared nor marked
  std::size_t marked = 0;             // within the mark range: their cell is LETHAL_OBSTACLE
  std::size_t beyond_mark_range = 0;  // farther than the mark range: their beam clears only
  std::size_t outside_grid = 0;       // within the mark range but outside the grid: clears only
  std::size_t traced = 0;             // beams that cleared at least one cell of the grid

  ObservationResult& operator+=(const ObservationResult& other);
};

// The hook through which a host hands a layer the observations of a scene entry (its
// `observations:`), and a host with sensors (kelgrid_node) the points of its messages: a layer
// that takes observations implements it beside its Layer base, and the hosts find it with
// dynamic_cast from the Layer a plug-in's create_plugin returns (the type information lives in
// kelgrid_host). A host never asks which plug-in a layer came from. ObservationLayer (the
// sensor layer's base) implements it; a 3-D layer does the same with the points' z.
class ObservationTaker {
 public:
  virtual ~ObservationTaker();

  // A sensor at `origin` saw `points`, all in world metres of the layer's frame. `has_z`: the
  // points were given with a height (z) for the layer to judge; without it z is 0 and carries
  // nothing. Called after the stack has sized the layer. Throws std::invalid_argument, with
  // nothing changed, for an observation the layer cannot take (a coordinate of the origin that
  // is not finite); points that are not finite are counted as skipped_invalid.
  virtual ObservationResult takeObservation(const geometry_msgs::Point& origin,
                                            const std::vector<geometry_msgs::Point>& points,
                                            bool has_z) = 0;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_OBSERVATION_TAKER_H
