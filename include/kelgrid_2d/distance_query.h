#ifndef KELGRID_2D_DISTANCE_QUERY_H
#define KELGRID_2D_DISTANCE_QUERY_H

#include <cstddef>
#include <vector>

#include "kelgrid_2d/cost_values.h"
#include "kelgrid_2d/distance_field.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

// How far is a world point from the nearest obstacle, and which way is away from it? A planner
// asks this at arbitrary points (a clearance term, a gradient step of a trajectory optimiser),
// not at cell centres: DistanceMap holds a grid's distance field (distance_field.h) in metres and
// answers at any point, one at a time or over arrays.
//
// Value: the bilinear interpolation of the four cell centres around the point (the centres at
// the corners of the square of centre-to-centre spacing that holds it), each centre holding the
// exact distance, in metres, from its cell's centre to the nearest obstacle cell's centre.
//   - Error: the distance from the point to the nearest obstacle cell centre differs from the
//     value by at most resolution / sqrt(2) (the distance is 1-Lipschitz and each weight's
//     centre lies within that of the point); at a cell centre the two agree to float rounding.
//   - Obstacles: an obstacle cell's centre holds 0, so the value falls to 0 at the centre of an
//     obstacle cell and stays below one cell's width within it. It is not signed: inside a block
//     of obstacle cells it is 0, never negative.
//   - Border: between the outermost centres and the grid's edge the nearest centres are used
//     (the field is extended as a constant across that half cell).
//   - +inf: when any of the four centres holds +inf (no obstacle in reach: a grid without
//     obstacles, or beyond a window's margin) the value is +inf and the gradient (0, 0).
//   - Outside the grid (where worldToMap refuses the point, NaN coordinates included): NaN, for
//     the value and both gradient components, so that every comparison a planner makes with it
//     ("distance > clearance") is false.
//
// Gradient: the exact derivative of that interpolation, per metre, along world x and y: it
// points away from the nearest obstacle and is about 1 long away from obstacles, shorter where
// nearest obstacles compete (ridges) and 0 inside obstacle blocks. On a line through cell
// centres it is taken from the square above or to the right; across the border half cell the
// component across the border is 0.
//
// A DistanceMap is immutable once built and may be read from any number of threads.
class DistanceMap {
 public:
  // The distance and its gradient at one point.
  struct Sample {
    double distance;
    double dx;  // d distance / d world x
    double dy;  // d distance / d world y
  };

  // A map with no cells: every point is outside.
  DistanceMap() = default;
  // The whole grid, obstacles being the cells whose cost is at or above `threshold`
  // (NO_INFORMATION is at or above every threshold; use the window form to leave it out).
  explicit DistanceMap(const Kelgrid2D& grid, unsigned char threshold = LETHAL_OBSTACLE);
  // One window of the grid, with distanceField's window semantics (margin, cost band); the map
  // covers the window's cells only, its origin at the window's lower-left corner. Throws
  // std::invalid_argument when the window does not lie in the grid or the grid holds no array.
  DistanceMap(const Kelgrid2D& grid, const DistanceWindow& window);

  double distance(double wx, double wy) const;
  Sample sample(double wx, double wy) const;

  // Over n points given as x, y pairs (xy[2 i], xy[2 i + 1]); distances into out[i].
  void distances(const double* xy, std::size_t n, double* out) const;
  // The same with the gradients as pairs: gradient[2 i], gradient[2 i + 1].
  void samples(const double* xy, std::size_t n, double* distance, double* gradient) const;

  unsigned int getSizeInCellsX() const { return size_x_; }
  unsigned int getSizeInCellsY() const { return size_y_; }
  double getResolution() const { return resolution_; }
  double getOriginX() const { return origin_x_; }
  double getOriginY() const { return origin_y_; }
  // The cell centres' values in metres, laid out as the grid's cells.
  const std::vector<float>& field() const { return metres_; }

 private:
  bool inside(double wx, double wy, double qx, double qy) const;
  template <bool kGradient>
  double at(double wx, double wy, double* dx, double* dy) const;

  std::vector<float> metres_;
  unsigned int size_x_ = 0;
  unsigned int size_y_ = 0;
  double resolution_ = 1.0;
  double origin_x_ = 0.0;
  double origin_y_ = 0.0;
  double inverse_resolution_ = 1.0;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_DISTANCE_QUERY_H
