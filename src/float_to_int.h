#ifndef KELGRID_2D_SRC_FLOAT_TO_INT_H
#define KELGRID_2D_SRC_FLOAT_TO_INT_H

#include <climits>

namespace kelgrid_2d {
namespace detail {

// Truncation toward zero to int that is never undefined: values beyond the int range saturate
// and NaN gives 0.
inline int truncateToInt(double v) {
  if (v >= 2147483648.0) return INT_MAX;
  if (v > -2147483649.0) return static_cast<int>(v);
  if (v <= -2147483649.0) return INT_MIN;
  return 0;  // NaN
}

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_FLOAT_TO_INT_H
