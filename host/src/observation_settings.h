// The settings the sensor and column layer interfaces share, checked alike in both.
#ifndef KELGRID_2D_HOST_SRC_OBSERVATION_SETTINGS_H
#define KELGRID_2D_HOST_SRC_OBSERVATION_SETTINGS_H

#include <stdexcept>
#include <string>

#include "kelgrid_2d/scene.h"

namespace kelgrid_2d {
namespace detail {

// A mark or clear range: 0 or more metres (infinity allowed, NaN not).
inline double checkedRange(const char* name, double metres) {
  if (!(metres >= 0.0))  // also NaN
    throw std::invalid_argument(std::string(name) + ": expected a distance of 0 or more metres, " +
                                "got " + shortNumber(metres));
  return metres;
}

// start_unknown as setParameter hands it over: 1 (unknown) or 0 (free).
inline bool checkedStartUnknown(double value) {
  if (value != 0.0 && value != 1.0)
    throw std::invalid_argument("start_unknown: expected 1 (unknown) or 0 (free), got " +
                                shortNumber(value));
  return value == 1.0;
}

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_SRC_OBSERVATION_SETTINGS_H
