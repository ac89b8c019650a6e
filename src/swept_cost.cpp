// The swept queries: the union of a footprint's cells over the poses of a move, each cell read
// once, in the order of the poses.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "footprint_read.h"
#include "kelgrid_2d/footprint_cost.h"
#include "polygon_runs.h"
#include "row_union.h"

namespace kelgrid_2d {

namespace {

// The vertex cells of every pose, pose after pose, up to the first pose with a vertex outside the
// grid; returns that pose (poses.size() when there is none).
std::size_t poseCells(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                      const std::vector<Pose2D>& poses, std::vector<MapLocation>& vertices) {
  const std::size_t m = footprint.size();
  vertices.resize(poses.size() * m);
  for (std::size_t i = 0; i < poses.size(); ++i)
    if (!detail::placedCells(grid, footprint, poses[i], vertices.data() + i * m)) return i;
  return poses.size();
}

// Hands fresh(pose, row, column, count) the union of the fills of poses [0, poses) in motion
// order (see forEachSweptRun); returns the pose whose fresh call returned false, else `poses`.
template <class Fresh>
std::size_t walkUnion(const MapLocation* vertices, std::size_t m, std::size_t poses,
                      Fresh&& fresh) {
  if (m < 3 || poses == 0) return poses;
  const detail::CellBox box = detail::boundingBox(vertices, poses * m);
  detail::RowUnion rows(box.min_y, std::size_t(box.max_y - box.min_y) + 1);
  for (std::size_t i = 0; i < poses; ++i) {
    const bool whole = detail::forEachFillRun(
        vertices + i * m, m, [&](unsigned int y, unsigned int x, std::size_t count) {
          return rows.add(
              y, x, x + static_cast<unsigned int>(count),
              [&](unsigned int column, unsigned int cells) { return fresh(i, y, column, cells); });
        });
    if (!whole) return i;
  }
  return poses;
}

FootprintCost summaryOfUnion(const Kelgrid2D& grid,
                             const std::vector<geometry_msgs::Point>& footprint,
                             const std::vector<Pose2D>& poses) {
  std::vector<MapLocation> vertices;
  if (poseCells(grid, footprint, poses, vertices) != poses.size()) return FootprintCost();
  FootprintCost summary;
  summary.inside = true;
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
  walkUnion(vertices.data(), footprint.size(), poses.size(),
            [&](std::size_t, unsigned int y, unsigned int x, unsigned int count) {
              detail::readRun(map + y * size_x + x, count, summary);
              return true;
            });
  return summary;
}

}  // namespace

std::vector<Pose2D> sweptPoses(const std::vector<geometry_msgs::Point>& footprint,
                               const Pose2D& pose_a, const Pose2D& pose_b, double step) {
  if (!(step > 0.0) || !std::isfinite(step))
    throw std::invalid_argument(
        "sweptFootprintCost: step must be a positive number of metres, "
        "got " +
        std::to_string(step));
  // No point of the footprint moves further between two poses than the translation plus the
  // arc its farthest vertex turns through.
  double reach = 0.0;
  for (const geometry_msgs::Point& p : footprint) reach = std::max(reach, std::hypot(p.x, p.y));
  const double turn = std::remainder(pose_b.yaw - pose_a.yaw, 2.0 * M_PI);  // the shorter way
  const double travel =
      std::hypot(pose_b.x - pose_a.x, pose_b.y - pose_a.y) + reach * std::fabs(turn);
  if (std::isnan(travel)) return {pose_a, pose_b};  // a NaN pose: its vertices lie nowhere
  const double intervals_needed = std::ceil(travel / step);
  constexpr double kMostPoses = 1e6;
  if (!(intervals_needed < kMostPoses))
    throw std::invalid_argument("sweptFootprintCost: a step of " + std::to_string(step) +
                                " m needs more than a million poses for this move");
  const std::size_t intervals =
      std::max<std::size_t>(1, static_cast<std::size_t>(intervals_needed));
  std::vector<Pose2D> poses(intervals + 1, pose_b);  // b exactly as given
  for (std::size_t i = 0; i < intervals; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(intervals);
    poses[i].x = pose_a.x + t * (pose_b.x - pose_a.x);
    poses[i].y = pose_a.y + t * (pose_b.y - pose_a.y);
    poses[i].yaw = pose_a.yaw + t * turn;
  }
  return poses;
}

FootprintCost sweptFootprintCost(const Kelgrid2D& grid,
                                 const std::vector<geometry_msgs::Point>& footprint,
                                 const Pose2D& pose_a, const Pose2D& pose_b, double step) {
  return summaryOfUnion(grid, footprint, sweptPoses(footprint, pose_a, pose_b, step));
}

FootprintCost sweptFootprintCost(const Kelgrid2D& grid,
                                 const std::vector<geometry_msgs::Point>& footprint,
                                 const std::vector<Pose2D>& poses) {
  return summaryOfUnion(grid, footprint, poses);
}

SweptMaxCost sweptMaxCost(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                          const std::vector<Pose2D>& poses, unsigned char threshold) {
  std::vector<MapLocation> vertices;
  const std::size_t inside = poseCells(grid, footprint, poses, vertices);
  SweptMaxCost result;
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
  result.first_blocked =
      walkUnion(vertices.data(), footprint.size(), inside,
                [&](std::size_t, unsigned int y, unsigned int x, unsigned int count) {
                  const std::size_t at =
                      detail::maxRun(map + y * size_x + x, count, threshold, result.max_cost);
                  if (at == count) return true;
                  result.reached = true;
                  result.cell = MapLocation{x + static_cast<unsigned int>(at), y};
                  return false;
                });
  result.outside = !result.reached && result.first_blocked < poses.size();
  return result;
}

std::size_t forEachSweptRun(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& footprint,
                            const std::vector<Pose2D>& poses, const SweptRunVisitor& visit) {
  std::vector<MapLocation> vertices;
  const std::size_t inside = poseCells(grid, footprint, poses, vertices);
  return walkUnion(vertices.data(), footprint.size(), inside,
                   [&](std::size_t pose, unsigned int y, unsigned int x, unsigned int count) {
                     return visit(pose, y, x, count);
                   });
}

}  // namespace kelgrid_2d
