#ifndef KELGRID_2D_GEOMETRY_H
#define KELGRID_2D_GEOMETRY_H

#include <geometry_msgs/Point.h>

#include <cmath>
#include <vector>

// Planar geometry on world coordinates. A polygon is a list of vertices in order, either
// orientation, the last joined back to the first; only x and y are read, and neither convexity nor
// simplicity is required. These functions keep no state and allocate nothing. They live in the
// global namespace.

// How far apart are two points? The Euclidean distance, in double precision.
inline double distance(double x0, double y0, double x1, double y1) {
  return std::hypot(x1 - x0, y1 - y0);
}

// How far is the point (px, py) from the nearest point of the segment from (x0, y0) to (x1, y1)?
// A segment of zero length (including one so short that its squared length underflows to zero)
// gives the distance to its start, never NaN.
double distanceToLine(double px, double py, double x0, double y0, double x1, double y1);

// Does the point (x, y) lie inside the polygon by the even-odd rule? Works in single precision:
// every vertex is rounded to the nearest float first. A ray toward increasing x is crossed by an
// edge when exactly one end lies strictly above y, so for an axis-aligned rectangle the left and
// bottom sides are inside and the right and top sides outside. A polygon of fewer than two
// vertices contains nothing; a NaN coordinate is outside every polygon and a NaN vertex never
// changes the answer.
bool intersects(const std::vector<geometry_msgs::Point>& polygon, float x, float y);

// Does some vertex of either polygon lie inside the other by the point form above? A cheap vertex
// rule, not true overlap: two bars crossing like a plus sign do not intersect by it, nor, in some
// placements, do polygons that touch only at a corner or along part of a side. Use
// polygonsOverlap for the true answer.
bool intersects(const std::vector<geometry_msgs::Point>& first,
                const std::vector<geometry_msgs::Point>& second);

// Does some vertex of `first` lie inside `second` by the point form? One direction of the vertex
// rule; the vertices are tried in order and the first one inside ends the search.
bool intersects_helper(const std::vector<geometry_msgs::Point>& first,
                       const std::vector<geometry_msgs::Point>& second);

// Do the two polygons share any point, boundaries included? True when a vertex of either lies
// inside the other by the point form, or when an edge of one crosses or touches an edge of the
// other (exact orientation tests on the double coordinates, no tolerance). Crossing bars overlap;
// polygons that share only a corner or part of a side overlap. An empty polygon overlaps nothing;
// a one-vertex polygon counts as that single point. Costs one edge test per pair of edges.
bool polygonsOverlap(const std::vector<geometry_msgs::Point>& first,
                     const std::vector<geometry_msgs::Point>& second);

#endif  // KELGRID_2D_GEOMETRY_H
