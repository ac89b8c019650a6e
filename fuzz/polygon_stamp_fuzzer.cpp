// Polygon stamping with arbitrary vertices (NaN, infinities and points outside included) on
// grids of arbitrary size, resolution and origin. A refused polygon must leave every cell as it
// was; an accepted one must write exactly the cells of the column-wise list fill, all inside
// the grid, and nothing else. The traced outline must stay inside the grid too. The footprint
// queries must read exactly the cells the stamp writes: one polygon, the same footprint placed at
// a pose, and the union over a few poses, on a grid of varied costs.
#include <geometry_msgs/Point.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_costs.h"
#include "fuzz_grid.h"
#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/footprint_cost.h"

namespace {

using geometry_msgs::Point;
using kelgrid_2d::Kelgrid2D;
using kelgrid_2d::MapLocation;
using kelgrid_2d::Pose2D;
using kelgrid_2d::fuzz::ExpectedCost;

// Pose and swept checks stamp a grid per pose: only on grids this small.
constexpr size_t kMaxPoseCells = size_t{1} << 12;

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

// The cells a stamp wrote (those holding `cost`, which differs from the grid's base), read from
// `costs` in reading order: rows from the lowest up, each from left to right.
ExpectedCost readStamped(const Kelgrid2D& stamp, unsigned char cost, const Kelgrid2D& costs,
                         unsigned char threshold) {
  ExpectedCost want(threshold);
  const unsigned int size_x = stamp.getSizeInCellsX();
  for (unsigned int y = 0; y < stamp.getSizeInCellsY(); ++y) {
    const unsigned char* row = stamp.getCharMap() + size_t{y} * size_x;
    // memchr skips the untouched stretches: large grids stay fast under ASan.
    for (const void* hit = std::memchr(row, cost, size_x); hit != nullptr;) {
      unsigned int x = static_cast<unsigned int>(static_cast<const unsigned char*>(hit) - row);
      for (; x < size_x && row[x] == cost; ++x) want.read(costs.getCost(x, y), MapLocation{x, y});
      hit = x < size_x ? std::memchr(row + x, cost, size_x - x) : nullptr;
    }
  }
  return want;
}

void checkPolygonQueries(const Kelgrid2D& stamp, const std::vector<Point>& polygon, bool stamped,
                         unsigned char cost, const Kelgrid2D& costs, unsigned char threshold) {
  const kelgrid_2d::FootprintCost full = kelgrid_2d::footprintCost(costs, polygon);
  const kelgrid_2d::MaxCost quick = kelgrid_2d::footprintMaxCost(costs, polygon, threshold);
  if (!stamped) {
    FUZZ_CHECK(!full.inside && full.cells == 0 && !quick.inside && !quick.reached);
    return;
  }
  const ExpectedCost want = readStamped(stamp, cost, costs, threshold);
  FUZZ_CHECK(kelgrid_2d::fuzz::sameFull(full, want));
  FUZZ_CHECK(kelgrid_2d::fuzz::sameMax(quick, want));
}

// The polygon as a footprint about the grid's centre, placed at up to four poses: each pose's
// query against its own stamp, the swept forms against the union of the stamps.
void checkPoseQueries(FuzzedDataProvider& in, const std::vector<Point>& polygon,
                      const Kelgrid2D& costs, unsigned char threshold) {
  const unsigned int size_x = costs.getSizeInCellsX(), size_y = costs.getSizeInCellsY();
  const double res = costs.getResolution(), ox = costs.getOriginX(), oy = costs.getOriginY();
  const double cx = ox + 0.5 * res * size_x, cy = oy + 0.5 * res * size_y;
  std::vector<Point> footprint = polygon;
  for (Point& p : footprint) p.x -= cx, p.y -= cy;

  std::vector<Pose2D> poses(in.ConsumeIntegralInRange<size_t>(1, 4));
  for (Pose2D& pose : poses) {
    pose.x = cx + res * in.ConsumeFloatingPointInRange<double>(-4.0, 4.0);
    pose.y = cy + res * in.ConsumeFloatingPointInRange<double>(-4.0, 4.0);
    pose.yaw = in.ConsumeFloatingPointInRange<double>(-7.0, 7.0);
  }
  // Per cell the first pose covering it, or -1.
  std::vector<int> first_pose(size_t{size_x} * size_y, -1);
  bool all_stamped = true;
  size_t first_outside = poses.size();
  kelgrid_2d::SweptMaxCost want_swept;
  want_swept.first_blocked = poses.size();
  bool blocked = false;
  ExpectedCost swept_read(threshold);
  for (size_t i = 0; i < poses.size(); ++i) {
    Kelgrid2D stamp(size_x, size_y, res, ox, oy, 0);
    const bool stamped = stamp.setConvexPolygonCost(
        kelgrid_2d::placeFootprint(footprint, poses[i].x, poses[i].y, poses[i].yaw), 1);
    const kelgrid_2d::FootprintCost one = kelgrid_2d::footprintCost(costs, footprint, poses[i]);
    const kelgrid_2d::MaxCost quick =
        kelgrid_2d::footprintMaxCost(costs, footprint, poses[i], threshold);
    FUZZ_CHECK(one.inside == stamped && quick.inside == stamped);
    if (stamped) {
      const ExpectedCost want = readStamped(stamp, 1, costs, threshold);
      FUZZ_CHECK(kelgrid_2d::fuzz::sameFull(one, want));
      FUZZ_CHECK(kelgrid_2d::fuzz::sameMax(quick, want));
    }
    if (!stamped && all_stamped) first_outside = i;
    all_stamped = all_stamped && stamped;
    if (!blocked && !stamped) {
      blocked = true;
      want_swept.first_blocked = i;
      want_swept.outside = true;
    }
    // The cells no earlier pose covers, in reading order, up to the first blocked pose.
    for (unsigned int y = 0; y < size_y; ++y) {
      for (unsigned int x = 0; x < size_x; ++x) {
        int& first = first_pose[size_t{y} * size_x + x];
        if (!stamped || stamp.getCost(x, y) != 1 || first >= 0) continue;
        first = static_cast<int>(i);
        if (blocked) continue;
        swept_read.read(costs.getCost(x, y), MapLocation{x, y});
        if (swept_read.reached && want_swept.first_blocked == poses.size()) {
          want_swept.first_blocked = i;
          want_swept.reached = true;
          want_swept.cell = swept_read.first;
        }
      }
    }
    if (want_swept.reached) blocked = true;
  }

  const kelgrid_2d::FootprintCost swept = kelgrid_2d::sweptFootprintCost(costs, footprint, poses);
  FUZZ_CHECK(swept.inside == all_stamped);
  if (all_stamped) {
    ExpectedCost want(threshold);
    for (unsigned int y = 0; y < size_y; ++y)
      for (unsigned int x = 0; x < size_x; ++x)
        if (first_pose[size_t{y} * size_x + x] >= 0)
          want.read(costs.getCost(x, y), MapLocation{x, y});
    FUZZ_CHECK(kelgrid_2d::fuzz::sameFull(swept, want));
  } else {
    FUZZ_CHECK(swept.cells == 0 && swept.max_cost == 0);
  }

  const kelgrid_2d::SweptMaxCost got = kelgrid_2d::sweptMaxCost(costs, footprint, poses, threshold);
  FUZZ_CHECK(got.first_blocked == want_swept.first_blocked && got.outside == want_swept.outside &&
             got.reached == want_swept.reached);
  FUZZ_CHECK(got.max_cost == (swept_read.reached ? swept_read.max_to_first : swept_read.max_cost));
  if (got.reached) FUZZ_CHECK(got.cell.x == want_swept.cell.x && got.cell.y == want_swept.cell.y);

  // Every cell of the union once, to the first pose covering it, up to the first pose outside.
  std::vector<char> visited(first_pose.size(), 0);
  const size_t stopped = kelgrid_2d::forEachSweptRun(
      costs, footprint, poses, [&](size_t pose, unsigned int row, unsigned int x, size_t count) {
        FUZZ_CHECK(pose < first_outside && row < size_y && x + count <= size_x);
        for (size_t k = 0; k < count; ++k) {
          const size_t at = size_t{row} * size_x + x + k;
          FUZZ_CHECK(!visited[at] && first_pose[at] == static_cast<int>(pose));
          visited[at] = 1;
        }
        return true;
      });
  FUZZ_CHECK(stopped == first_outside);
  for (size_t at = 0; at < visited.size(); ++at) {
    const bool before_outside =
        first_pose[at] >= 0 && static_cast<size_t>(first_pose[at]) < first_outside;
    FUZZ_CHECK(static_cast<bool>(visited[at]) == before_outside);
  }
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

  {
    Kelgrid2D costs(size_x, size_y, res, ox, oy, 0);
    kelgrid_2d::fuzz::fillVariedCosts(costs, in.ConsumeIntegral<uint32_t>());
    const unsigned char threshold = in.ConsumeIntegral<unsigned char>();
    checkPolygonQueries(grid, polygon, stamped, cost, costs, threshold);
    if (size_t{size_x} * size_y <= kMaxPoseCells) checkPoseQueries(in, polygon, costs, threshold);
  }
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
