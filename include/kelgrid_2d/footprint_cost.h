#ifndef KELGRID_2D_FOOTPRINT_COST_H
#define KELGRID_2D_FOOTPRINT_COST_H

#include <geometry_msgs/Point.h>

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "kelgrid_2d/cost_values.h"
#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

// What does a robot touch at this pose, along this line, over this move? Each query reads the
// cells a stamp would write, without writing them, and summarises their costs. Nothing takes the
// grid's lock; a caller sharing the grid serialises through getMutex().

// A robot pose in the grid's frame: metres, and yaw in radians counter-clockwise from world x.
struct Pose2D {
  double x = 0.0;
  double y = 0.0;
  double yaw = 0.0;
};

// The summary of the cells one query read, each cell counted once.
struct FootprintCost {
  // False when a vertex (or a line end) lies outside the grid, as setConvexPolygonCost refuses
  // it: nothing was read and the rest holds zeros.
  bool inside = false;
  unsigned char max_cost = 0;            // the largest cost read; 0 when no cell was read
  std::size_t cells = 0;                 // cells read
  std::array<std::size_t, 256> count{};  // cells read per cost value

  bool anyLethal() const { return count[LETHAL_OBSTACLE] != 0; }
  bool anyUnknown() const { return count[NO_INFORMATION] != 0; }
  // Cells whose cost lies in [lowest, highest]; for example the inscribed, lethal and unknown
  // cells with countBetween(INSCRIBED_INFLATED_OBSTACLE, NO_INFORMATION).
  std::size_t countBetween(unsigned char lowest, unsigned char highest) const {
    std::size_t n = 0;
    for (unsigned int c = lowest; c <= highest; ++c) n += count[c];
    return n;
  }
};

// The cells setConvexPolygonCost would write for this polygon (world coordinates), read instead:
// the same vertex conversion, the same column-wise fill. A polygon of fewer than three vertices,
// all inside, reads nothing and is inside. Allocates nothing for polygons of up to 32 vertices
// spanning up to 512 columns (a robot's footprint); larger ones take one scratch array.
FootprintCost footprintCost(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& polygon);

// The same for a footprint in the robot's frame placed at a pose, with the arithmetic of
// placeFootprint (footprint.h): the cells of stamping placeFootprint(footprint, x, y, yaw).
FootprintCost footprintCost(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& footprint, const Pose2D& pose);

// The cells of the line traced between the cells holding (x0, y0) and (x1, y1), world
// coordinates: both end cells included, each cell once, as raytraceLine visits them.
FootprintCost lineCost(const Kelgrid2D& grid, double x0, double y0, double x1, double y1);

// The poses sweptFootprintCost checks between a and b: a, b and evenly spaced poses between them
// (position along the straight segment, yaw turning the shorter way round), as many as keep every
// point of the footprint within `step` metres of where it was at the pose before; pose i of n + 1
// lies at the fraction i / n of the move. Throws std::invalid_argument for a step that is not a
// positive finite number or a move that would need more than a million poses at that step. A
// NaN in a pose gives {a, b}, whose NaN pose no query finds inside the grid.
std::vector<Pose2D> sweptPoses(const std::vector<geometry_msgs::Point>& footprint,
                               const Pose2D& pose_a, const Pose2D& pose_b, double step);

// The union of the footprint's cells over the poses of sweptPoses(footprint, a, b, step). Each
// cell counts once however many poses cover it. Not inside when any of those poses has a vertex
// outside the grid (the summary then holds zeros). Throws as sweptPoses does.
FootprintCost sweptFootprintCost(const Kelgrid2D& grid,
                                 const std::vector<geometry_msgs::Point>& footprint,
                                 const Pose2D& pose_a, const Pose2D& pose_b, double step);

// The same over the poses of a path, in the order given: the union of the footprint's cells at
// every pose, each cell read and counted once. Not inside when any pose has a vertex outside.
FootprintCost sweptFootprintCost(const Kelgrid2D& grid,
                                 const std::vector<geometry_msgs::Point>& footprint,
                                 const std::vector<Pose2D>& poses);

// Max-only forms, for planners: the largest cost under a shape, or whether anything under it
// reaches a cost, without the histogram (which only the FootprintCost forms above fill).
//
// Cells are read in reading order: a footprint's rows from the lowest up, each row from left to
// right; a line from its first end. Reading stops at the first cell whose cost is at or above
// `threshold`. With the default threshold, NO_INFORMATION (255), nothing can exceed the cell
// that stops it, so max_cost is the exact maximum; with a lower one (LETHAL_OBSTACLE: "is this
// pose in collision?") max_cost is exact below the threshold and otherwise only known to reach it.
struct MaxCost {
  // As FootprintCost::inside: false when a vertex (or a line end) lies outside the grid; then
  // nothing was read and the rest holds zeros.
  bool inside = false;
  // The largest cost read: 0 when no cell was read; with `reached`, the largest of the cells up
  // to and including `cell` in reading order.
  unsigned char max_cost = 0;
  bool reached = false;  // a cell at or above the threshold was read; reading stopped there
  MapLocation cell{};    // with `reached`, that cell: the first such in reading order
};

// The cells of footprintCost(grid, polygon), max only.
MaxCost footprintMaxCost(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& polygon,
                         unsigned char threshold = NO_INFORMATION);
// The cells of footprintCost(grid, footprint, pose), max only.
MaxCost footprintMaxCost(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                         const Pose2D& pose, unsigned char threshold = NO_INFORMATION);
// The cells of lineCost(grid, x0, y0, x1, y1), max only, read from (x0, y0).
MaxCost lineMaxCost(const Kelgrid2D& grid, double x0, double y0, double x1, double y1,
                    unsigned char threshold = NO_INFORMATION);

// A motion check over the poses of a path (sweptPoses makes them for a straight move), reading
// the union of the footprint's cells once, in motion order: the cells of pose 0, then of each
// later pose the cells no earlier pose covers. It stops at the first pose that has a vertex
// outside the grid or covers a cell at or above `threshold`. Every cell of the poses before that
// one lies below the threshold and inside, so that pose is the first blocked pose of the path:
// the poses before it are valid.
struct SweptMaxCost {
  // The first blocked pose; the number of poses when none is blocked (or for no poses).
  std::size_t first_blocked = 0;
  bool outside = false;  // pose first_blocked has a vertex outside the grid; none of it was read
  bool reached = false;  // pose first_blocked covers a cell at or above the threshold
  // With `reached`, the first cell of pose first_blocked at or above the threshold in reading
  // order (rows from the lowest up, each from left to right).
  MapLocation cell{};
  // The largest cost read: over the poses before first_blocked, and with `reached` over the cells
  // of pose first_blocked up to `cell` in reading order. With the default threshold it is the
  // exact maximum of the poses before the first one outside the grid.
  unsigned char max_cost = 0;
};

SweptMaxCost sweptMaxCost(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                          const std::vector<Pose2D>& poses,
                          unsigned char threshold = NO_INFORMATION);

// The union of the footprint's cells over the poses in motion order, as sweptMaxCost reads it,
// handed over run by run: visit(pose, row, first_column, count) for the cells of pose `pose` that
// no earlier pose covers, rows of a pose from the lowest up, runs of a row from left to right;
// every cell of the union exactly once, to the first pose that covers it. A visit returning false
// stops the walk. Poses from the first with a vertex outside the grid on are not visited. Returns
// the pose at which the walk stopped: the one whose visit returned false, else the first pose
// outside, else poses.size().
using SweptRunVisitor = std::function<bool(std::size_t pose, unsigned int row,
                                           unsigned int first_column, std::size_t count)>;
std::size_t forEachSweptRun(const Kelgrid2D& grid,
                            const std::vector<geometry_msgs::Point>& footprint,
                            const std::vector<Pose2D>& poses, const SweptRunVisitor& visit);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_FOOTPRINT_COST_H
