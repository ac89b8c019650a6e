// Pose and motion checks for planners: the first collision along a swept footprint.
#include "kelgrid_2d/motion_check.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "footprint_place.h"
#include "polygon_runs.h"

namespace kelgrid_2d {

namespace {

// Whether a run of cells holds a cost in the band: one unsigned compare per cell, no branch,
// so the loop vectorises ((c - lowest) mod 256 <= highest - lowest exactly for c in the band).
inline bool runHits(const unsigned char* cells, std::size_t n, const CostBand& band) {
  const unsigned char lowest = band.lowest;
  const unsigned char span = static_cast<unsigned char>(band.highest - band.lowest);
  unsigned char hit = 0;
  for (std::size_t i = 0; i < n; ++i)
    hit |= static_cast<unsigned char>(static_cast<unsigned char>(cells[i] - lowest) <= span);
  return hit != 0;
}

// The footprint's vertex cells at a pose; false at the first vertex outside the grid.
bool placeCells(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                const Pose2D& pose, MapLocation* cells) {
  const double c = std::cos(pose.yaw), s = std::sin(pose.yaw);
  for (std::size_t k = 0; k < footprint.size(); ++k) {
    double wx = 0.0, wy = 0.0;
    detail::placePoint(footprint[k], pose.x, pose.y, c, s, wx, wy);
    if (!grid.worldToMap(wx, wy, cells[k].x, cells[k].y)) return false;
  }
  return true;
}

MotionCheck collidesAt(std::size_t pose, std::size_t poses, bool outside) {
  MotionCheck check;
  check.poses = poses;
  check.first_collision = pose;
  check.outside = outside;
  check.last_valid = pose == 0 ? 0.0 : static_cast<double>(pose - 1) / double(poses - 1);
  return check;
}

}  // namespace

bool footprintFree(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                   const Pose2D& pose, const CostBand& band) {
  const std::size_t n = footprint.size();
  detail::Scratch<MapLocation, detail::kLocalVertices> vertices(n);
  if (!placeCells(grid, footprint, pose, vertices.data())) return false;
  if (n < 3) return true;
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
  bool hit = false;
  detail::forEachFillRun(vertices.data(), n,
                         [&](unsigned int y, unsigned int x, std::size_t count) {
                           hit |= runHits(map + y * size_x + x, count, band);
                         });
  return !hit;
}

MotionCheck checkMotion(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                        const Pose2D& pose_a, const Pose2D& pose_b, double step,
                        const CostBand& band) {
  if (!(step > 0.0) || !std::isfinite(step))
    throw std::invalid_argument("checkMotion: step must be a positive number of metres, got " +
                                std::to_string(step));
  // The poses of sweptFootprintCost: no point moves further between two poses than the
  // translation plus the arc its farthest vertex turns through.
  double reach = 0.0;
  for (const geometry_msgs::Point& p : footprint) reach = std::max(reach, std::hypot(p.x, p.y));
  const double turn = std::remainder(pose_b.yaw - pose_a.yaw, 2.0 * M_PI);
  const double travel =
      std::hypot(pose_b.x - pose_a.x, pose_b.y - pose_a.y) + reach * std::fabs(turn);
  if (std::isnan(travel)) return collidesAt(0, 1, true);
  const double intervals_needed = std::ceil(travel / step);
  if (!(intervals_needed < 1e6))
    throw std::invalid_argument("checkMotion: a step of " + std::to_string(step) +
                                " m needs more than a million poses for this move");
  const std::size_t intervals =
      std::max<std::size_t>(1, static_cast<std::size_t>(intervals_needed));
  const std::size_t poses = intervals + 1;

  // Every pose's vertex cells up to the first pose leaving the grid.
  const std::size_t m = footprint.size();
  std::vector<MapLocation> vertices(poses * m);
  std::size_t inside = 0;
  for (; inside < poses; ++inside) {
    Pose2D pose = pose_b;
    if (inside < intervals) {
      const double t = static_cast<double>(inside) / static_cast<double>(intervals);
      pose.x = pose_a.x + t * (pose_b.x - pose_a.x);
      pose.y = pose_a.y + t * (pose_b.y - pose_a.y);
      pose.yaw = pose_a.yaw + t * turn;
    }
    if (!placeCells(grid, footprint, pose, vertices.data() + inside * m)) break;
  }
  if (m < 3) {
    if (inside < poses) return collidesAt(inside, poses, true);
    MotionCheck check;
    check.free = true;
    check.poses = check.first_collision = poses;
    return check;
  }
  if (inside == 0) return collidesAt(0, poses, true);

  // The union of the poses' cells as a mask over their bounding box, grown pose by pose: a
  // pose reads only the cells no earlier pose covered, so each cell is read once, by the first
  // pose that covers it.
  const detail::CellBox box = detail::boundingBox(vertices.data(), inside * m);
  const std::size_t box_w = std::size_t(box.max_x - box.min_x) + 1;
  const std::size_t box_h = std::size_t(box.max_y - box.min_y) + 1;
  std::vector<unsigned char> covered(box_w * box_h, 0);
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
  for (std::size_t i = 0; i < inside; ++i) {
    bool hit = false;
    detail::forEachFillRun(vertices.data() + i * m, m,
                           [&](unsigned int y, unsigned int x, std::size_t count) {
                             unsigned char* mask =
                                 &covered[(y - box.min_y) * box_w + (x - box.min_x)];
                             const unsigned char* row = map + y * size_x + x;
                             unsigned char h = 0;
                             for (std::size_t k = 0; k < count; ++k) {
                               h |= static_cast<unsigned char>(!mask[k] & band.contains(row[k]));
                               mask[k] = 1;
                             }
                             hit |= h != 0;
                           });
    if (hit) return collidesAt(i, poses, false);
  }
  if (inside < poses) return collidesAt(inside, poses, true);
  MotionCheck check;
  check.free = true;
  check.poses = check.first_collision = poses;
  return check;
}

}  // namespace kelgrid_2d
