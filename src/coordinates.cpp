// Conversion between world coordinates in metres and cell indices.
#include <climits>
#include <cmath>

#include "float_to_int.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

namespace {

// One axis of worldToMapEnforceBounds: below the origin gives 0, at or past the far edge gives
// size - 1 (wrapping to -1 on an empty axis), else the truncated quotient. A quotient that a
// rounding error carries onto the far edge is clamped too, so a non-empty axis always yields a
// cell inside it.
int enforceBoundsAxis(double w, double origin, double resolution, unsigned int size) {
  if (w < origin) return 0;
  if (w >= resolution * size + origin) return static_cast<int>(size - 1);
  const int m = detail::truncateToInt((w - origin) / resolution);
  if (size != 0 && m >= 0 && static_cast<unsigned int>(m) >= size) {
    return static_cast<int>(size - 1);
  }
  return m;
}

}  // namespace

void Kelgrid2D::mapToWorld(unsigned int mx, unsigned int my, double& wx, double& wy) const {
  wx = origin_x_ + (static_cast<double>(mx) + 0.5) * resolution_;
  wy = origin_y_ + (static_cast<double>(my) + 0.5) * resolution_;
}

bool Kelgrid2D::worldToMap(double wx, double wy, unsigned int& mx, unsigned int& my) const {
  if (wx < origin_x_ || wy < origin_y_) return false;

  // NaN, or a quotient with no 32-bit signed cell index, lies in no cell.
  const double qx = (wx - origin_x_) / resolution_;
  if (!(qx < 2147483648.0)) return false;
  mx = static_cast<unsigned int>(detail::truncateToInt(qx));
  const double qy = (wy - origin_y_) / resolution_;
  if (!(qy < 2147483648.0)) return false;
  my = static_cast<unsigned int>(detail::truncateToInt(qy));

  return mx < size_x_ && my < size_y_;
}

void Kelgrid2D::worldToMapNoBounds(double wx, double wy, int& mx, int& my) const {
  mx = detail::truncateToInt((wx - origin_x_) / resolution_);
  my = detail::truncateToInt((wy - origin_y_) / resolution_);
}

void Kelgrid2D::worldToMapEnforceBounds(double wx, double wy, int& mx, int& my) const {
  mx = enforceBoundsAxis(wx, origin_x_, resolution_, size_x_);
  my = enforceBoundsAxis(wy, origin_y_, resolution_, size_y_);
}

unsigned int Kelgrid2D::cellDistance(double world_dist) {
  const double cells = std::ceil(world_dist / resolution_);
  if (!(cells > 0.0)) return 0;  // zero, negative or NaN
  if (cells >= 4294967295.0) return UINT_MAX;
  return static_cast<unsigned int>(cells);
}

}  // namespace kelgrid_2d
