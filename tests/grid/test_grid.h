#ifndef KELGRID_2D_TESTS_GRID_TEST_GRID_H
#define KELGRID_2D_TESTS_GRID_TEST_GRID_H

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {
namespace test {

// Opens the grid's protected operations to the tests.
class TestGrid : public Kelgrid2D {
 public:
  using Kelgrid2D::bresenham2D;
  using Kelgrid2D::copyMapRegion;
  using Kelgrid2D::default_value_;
  using Kelgrid2D::deleteMaps;
  using Kelgrid2D::initMaps;
  using Kelgrid2D::kClosedFormSteps;
  using Kelgrid2D::Kelgrid2D;
  using Kelgrid2D::minorSteps;
  using Kelgrid2D::mutex_;
  using Kelgrid2D::PolygonOutlineCells;
  using Kelgrid2D::raytraceLine;
  using Kelgrid2D::resetMaps;
  using Kelgrid2D::sign;
};

// A grid whose cell (c, r) holds (c + size_x * r) mod 256.
inline TestGrid numberedGrid(unsigned int size_x, unsigned int size_y, double resolution = 1.0,
                             double origin_x = 0.0, double origin_y = 0.0,
                             unsigned char default_value = 0) {
  TestGrid grid(size_x, size_y, resolution, origin_x, origin_y, default_value);
  for (unsigned int r = 0; r < size_y; ++r)
    for (unsigned int c = 0; c < size_x; ++c)
      grid.setCost(c, r, static_cast<unsigned char>(c + size_x * r));
  return grid;
}

}  // namespace test
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_TESTS_GRID_TEST_GRID_H
