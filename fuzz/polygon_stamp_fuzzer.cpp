// Polygon stamping with arbitrary vertices (NaN, infinities and points outside included) on
// grids of arbitrary size, resolution and origin. A refused polygon must leave every cell as it
// was; an accepted one must write exactly the cells of the column-wise list fill, all inside
// the grid, and nothing else. The traced outline must stay inside the grid too.
#include <geometry_msgs/Point.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_grid.h"

namespace {

using kelgrid_2d::Kelgrid2D;
using kelgrid_2d::MapLocation;

// The list fill sorts its outline in quadratic time: compare against it only while cheap.
constexpr size_t kMaxListOutline = 600;

// Whether n bytes from p all hold value; block compares keep large grids fast under ASan.
bool allBytesAre(const unsigned char* p, size_t n, unsigned char value) {
  return n == 0 || (p[0] == value && std::memcmp(p, p + 1, n - 1) == 0);
}

bool allCellsAre(const Kelgrid2D& grid, unsigned char value) {
  return allBytesAre(grid.getCharMap(), size_t{grid.getSizeInCellsX()} * grid.getSizeInCellsY(),
                     value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  unsigned int size_x, size_y;
  kelgrid_2d::fuzz::consumeSize(in, size_x, size_y);
  const double res = kelgrid_2d::fuzz::consumeResolution(in);
  const double ox = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<double>(-100.0, 100.0)
                                     : in.ConsumeFloatingPoint<double>();
  const double oy = in.ConsumeFloatingPointInRange<double>(-100.0, 100.0);
  const unsigned char base = in.ConsumeIntegral<unsigned char>();
  unsigned char cost = in.ConsumeIntegral<unsigned char>();
  if (cost == base) cost = static_cast<unsigned char>(base ^ 0x5a);  // writes must show

  std::vector<geometry_msgs::Point> polygon(in.ConsumeIntegralInRange<size_t>(0, 12));
  for (geometry_msgs::Point& p : polygon) {
    p.x = kelgrid_2d::fuzz::consumeCoordinate(in, ox, ox + res * size_x);
    p.y = kelgrid_2d::fuzz::consumeCoordinate(in, oy, oy + res * size_y);
  }

  Kelgrid2D grid(size_x, size_y, res, ox, oy, base);
  const bool stamped = grid.setConvexPolygonCost(polygon, cost);

  std::vector<MapLocation> vertices;
  for (const geometry_msgs::Point& p : polygon) {
    MapLocation cell;
    if (!grid.worldToMap(p.x, p.y, cell.x, cell.y)) break;
    vertices.push_back(cell);
  }
  const bool all_inside = vertices.size() == polygon.size();
  FUZZ_CHECK(stamped == all_inside);
  if (!stamped || vertices.size() < 3) {
    FUZZ_CHECK(allCellsAre(grid, base));
    return 0;
  }

  std::vector<MapLocation> outline;
  grid.polygonOutlineCells(vertices, outline);
  for (const MapLocation& c : outline) FUZZ_CHECK(c.x < size_x && c.y < size_y);

  if (outline.size() <= kMaxListOutline) {
    std::vector<MapLocation> fill;
    grid.convexFillCells(vertices, fill);
    Kelgrid2D expected(size_x, size_y, res, ox, oy, base);
    for (const MapLocation& c : fill) {
      FUZZ_CHECK(c.x < size_x && c.y < size_y);
      expected.setCost(c.x, c.y, cost);
    }
    FUZZ_CHECK(std::memcmp(grid.getCharMap(), expected.getCharMap(), size_t{size_x} * size_y) == 0);
    return 0;
  }

  // Too long an outline for the list fill: the outline is covered and nothing lies outside the
  // vertices' bounding box.
  for (const MapLocation& c : outline) FUZZ_CHECK(grid.getCost(c.x, c.y) == cost);
  unsigned int lo_x = size_x, lo_y = size_y, hi_x = 0, hi_y = 0;
  for (const MapLocation& v : vertices) {
    lo_x = std::min(lo_x, v.x), lo_y = std::min(lo_y, v.y);
    hi_x = std::max(hi_x, v.x), hi_y = std::max(hi_y, v.y);
  }
  for (unsigned int y = 0; y < size_y; ++y) {
    const unsigned char* row = grid.getCharMap() + size_t{y} * size_x;
    if (y < lo_y || y > hi_y) {
      FUZZ_CHECK(allBytesAre(row, size_x, base));
    } else {
      FUZZ_CHECK(allBytesAre(row, lo_x, base));
      FUZZ_CHECK(allBytesAre(row + hi_x + 1, size_x - hi_x - 1, base));
    }
  }
  return 0;
}
