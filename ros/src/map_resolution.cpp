// Float32 map resolutions back to the decimal their author wrote.
#include "map_resolution.h"

#include <charconv>
#include <cmath>

namespace kelgrid_node {

double authoredResolution(float resolution) {
  if (!(resolution > 0.0f) || !std::isfinite(resolution)) return resolution;
  // to_chars without a precision writes the shortest text that reads back as this float;
  // from_chars reads it as the nearest double. Both ignore the locale.
  char text[64];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, resolution);
  double value = resolution;
  if (written.ec != std::errc() || std::from_chars(text, written.ptr, value).ec != std::errc())
    return resolution;
  return value;
}

}  // namespace kelgrid_node
