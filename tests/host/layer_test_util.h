#ifndef KELGRID_2D_TESTS_HOST_LAYER_TEST_UTIL_H
#define KELGRID_2D_TESTS_HOST_LAYER_TEST_UTIL_H

#include <cstdint>
#include <vector>

#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {
namespace test {

// An occupancy map of width x height cells holding the given bytes, row 0 first.
inline nav_msgs::OccupancyGrid makeMap(unsigned int width, unsigned int height,
                                       const std::vector<unsigned char>& bytes,
                                       double resolution = 1.0, double origin_x = 0.0,
                                       double origin_y = 0.0) {
  nav_msgs::OccupancyGrid map;
  map.info.width = width;
  map.info.height = height;
  map.info.resolution = static_cast<float>(resolution);
  map.info.origin.position.x = origin_x;
  map.info.origin.position.y = origin_y;
  for (unsigned char b : bytes) map.data.push_back(static_cast<int8_t>(b));
  return map;
}

inline map_msgs::OccupancyGridUpdate makeUpdate(int x, int y, unsigned int width,
                                                unsigned int height,
                                                const std::vector<unsigned char>& bytes) {
  map_msgs::OccupancyGridUpdate update;
  update.x = x;
  update.y = y;
  update.width = width;
  update.height = height;
  for (unsigned char b : bytes) update.data.push_back(static_cast<int8_t>(b));
  return update;
}

// The cells of a grid, row 0 first.
inline std::vector<unsigned char> cells(const Kelgrid2D& grid) {
  const unsigned char* p = grid.getCharMap();
  return std::vector<unsigned char>(p, p + grid.getSizeInCellsX() * grid.getSizeInCellsY());
}

// Calls the protected interpretValue of any static layer, through its virtual slot: a pointer to
// member formed in a derived class may be applied to any StaticLayer.
struct InterpretProbe : StaticLayer {
  static unsigned char interpret(StaticLayer& layer, unsigned char value) {
    return (layer.*(&InterpretProbe::interpretValue))(value);
  }
};

}  // namespace test
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_TESTS_HOST_LAYER_TEST_UTIL_H
