// Distance and gradient at world points: bilinear interpolation of a distance field's centres.
#include "kelgrid_2d/distance_query.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kelgrid_2d {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

DistanceWindow wholeGrid(const Kelgrid2D& grid, unsigned char threshold) {
  DistanceWindow window;
  window.width = grid.getSizeInCellsX();
  window.height = grid.getSizeInCellsY();
  window.lowest = threshold;
  window.highest = NO_INFORMATION;
  return window;
}

// One axis: the centre-lattice coordinate of a point (centre i at i), clamped to the outermost
// centres, split into the lower centre and the fraction towards the next. `inner` is false
// where the clamp acted, so the derivative across it is 0. Without branches, NaN clamped to 0
// (the caller discards the value of a point outside): loops over arrays keep many cells' loads
// in flight, which is what a random point's cache miss needs.
struct Axis {
  unsigned int low;
  unsigned int high;
  double fraction;
  bool inner;
};

inline Axis axis(double q, unsigned int size) {
  const double u = q - 0.5;
  const double last = static_cast<double>(size - 1);
  Axis a;
  a.inner = u >= 0.0 && u < last;
  double c = u > 0.0 ? u : 0.0;
  c = c < last ? c : last;
  a.low = static_cast<unsigned int>(c);
  a.fraction = c - static_cast<double>(a.low);
  a.high = a.low + (a.low + 1 < size ? 1u : 0u);
  return a;
}

}  // namespace

DistanceMap::DistanceMap(const Kelgrid2D& grid, unsigned char threshold)
    : DistanceMap(grid, wholeGrid(grid, threshold)) {}

DistanceMap::DistanceMap(const Kelgrid2D& grid, const DistanceWindow& window)
    : size_x_(window.width),
      size_y_(window.height),
      resolution_(grid.getResolution()),
      origin_x_(grid.getOriginX() + window.x * grid.getResolution()),
      origin_y_(grid.getOriginY() + window.y * grid.getResolution()),
      inverse_resolution_(1.0 / grid.getResolution()) {
  if (window.width == 0 || window.height == 0) {
    // Nothing to measure; an empty window of an array-less grid is no error either.
    if (window.x > grid.getSizeInCellsX() || window.y > grid.getSizeInCellsY())
      throw std::invalid_argument("DistanceMap: the window does not lie in the grid");
    size_x_ = size_y_ = 0;
    return;
  }
  if (!distanceField(grid, window, metres_))
    throw std::invalid_argument(grid.getCharMap() == nullptr
                                    ? "DistanceMap: the grid holds no array"
                                    : "DistanceMap: the window does not lie in the grid");
  const float res = static_cast<float>(resolution_);
  for (float& d : metres_) d *= res;  // +inf stays +inf, 0 stays 0
}

// Inside exactly where worldToMap accepts the point. The quotient is formed with the inverse
// resolution, which can differ from worldToMap's division in the last bit: only a point within
// a millionth of a cell of the far edges can be judged differently, and such a point is judged
// again by the division itself. (At the near edges the sign of w - origin decides, either way.)
inline bool DistanceMap::inside(double wx, double wy, double qx, double qy) const {
  const double sx = size_x_, sy = size_y_;
  if (qx < sx - 1e-6 && qy < sy - 1e-6) return wx >= origin_x_ && wy >= origin_y_;
  return wx >= origin_x_ && wy >= origin_y_ && (wx - origin_x_) / resolution_ < sx &&
         (wy - origin_y_) / resolution_ < sy;
}

template <bool kGradient>
inline double DistanceMap::at(double wx, double wy, double* dx, double* dy) const {
  const double qx = (wx - origin_x_) * inverse_resolution_;
  const double qy = (wy - origin_y_) * inverse_resolution_;
  const bool in = size_x_ != 0 && inside(wx, wy, qx, qy);
  const Axis ax = axis(qx, size_x_), ay = axis(qy, size_y_);
  // An empty map has no cell to read; every point is outside it.
  if (size_x_ == 0) {
    if (kGradient) *dx = *dy = kNaN;
    return kNaN;
  }
  const float* low_row = metres_.data() + std::size_t(ay.low) * size_x_;
  const float* high_row = metres_.data() + std::size_t(ay.high) * size_x_;
  const double d00 = low_row[ax.low], d10 = low_row[ax.high];
  const double d01 = high_row[ax.low], d11 = high_row[ax.high];
  const double fx = ax.fraction, fy = ay.fraction;
  const double bottom = d00 + fx * (d10 - d00);
  const double top = d01 + fx * (d11 - d01);
  double value = bottom + fy * (top - bottom);
  // inf - inf gives NaN where a weight is 0: any infinite centre makes the value +inf.
  const bool infinite = !(value <= std::numeric_limits<double>::max());
  value = infinite ? std::numeric_limits<double>::infinity() : value;
  if (kGradient) {
    const double gx =
        ax.inner ? ((d10 - d00) + fy * ((d11 - d01) - (d10 - d00))) / resolution_ : 0.0;
    const double gy = ay.inner ? (top - bottom) / resolution_ : 0.0;
    *dx = !in ? kNaN : infinite ? 0.0 : gx;
    *dy = !in ? kNaN : infinite ? 0.0 : gy;
  }
  return in ? value : kNaN;
}

double DistanceMap::distance(double wx, double wy) const {
  return at<false>(wx, wy, nullptr, nullptr);
}

DistanceMap::Sample DistanceMap::sample(double wx, double wy) const {
  Sample s;
  s.distance = at<true>(wx, wy, &s.dx, &s.dy);
  return s;
}

void DistanceMap::distances(const double* xy, std::size_t n, double* out) const {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = at<false>(xy[2 * i], xy[2 * i + 1], nullptr, nullptr);
}

void DistanceMap::samples(const double* xy, std::size_t n, double* distance,
                          double* gradient) const {
  for (std::size_t i = 0; i < n; ++i)
    distance[i] = at<true>(xy[2 * i], xy[2 * i + 1], gradient + 2 * i, gradient + 2 * i + 1);
}

}  // namespace kelgrid_2d
