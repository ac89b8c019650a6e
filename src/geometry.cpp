#include "kelgrid_2d/geometry.h"

#include <algorithm>
#include <cstddef>

using geometry_msgs::Point;

double distanceToLine(double px, double py, double x0, double y0, double x1, double y1) {
  const double a = px - x0;
  const double b = py - y0;
  const double c = x1 - x0;
  const double d = y1 - y0;
  const double length_sq = c * c + d * d;
  // A point-like segment would make t = 0 / 0; its nearest point is its start.
  if (length_sq == 0.0) return distance(px, py, x0, y0);

  const double t = (a * c + b * d) / length_sq;
  double nearest_x, nearest_y;
  if (t < 0) {
    nearest_x = x0;
    nearest_y = y0;
  } else if (t > 1.0) {
    nearest_x = x1;
    nearest_y = y1;
  } else {
    nearest_x = x0 + t * c;
    nearest_y = y0 + t * d;
  }
  return distance(px, py, nearest_x, nearest_y);
}

bool intersects(const std::vector<Point>& polygon, float x, float y) {
  const Point* const first = polygon.data();
  const Point* const end = first + polygon.size();
  if (first == end) return false;
  bool inside = false;
  // Edges as (j, i): the closing edge (n-1, 0) first, then (0, 1) ... (n-2, n-1). Whether a
  // vertex lies above the query is carried over as the next edge's start; most edges do not
  // straddle the query's row, and those need their x coordinates only then.
  const Point* j = end - 1;
  bool above_j = static_cast<float>(j->y) > y;
  for (const Point* i = first; i != end; j = i++) {
    const float yi = static_cast<float>(i->y);
    const bool above_i = yi > y;
    // Ends on different sides, so yj - yi is never zero here; NaN compares false throughout.
    if (above_i != above_j) {
      const float xi = static_cast<float>(i->x);
      const float xj = static_cast<float>(j->x);
      const float yj = static_cast<float>(j->y);
      if (x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    above_j = above_i;
  }
  return inside;
}

bool intersects_helper(const std::vector<Point>& first, const std::vector<Point>& second) {
  for (const Point& vertex : first) {
    if (intersects(second, static_cast<float>(vertex.x), static_cast<float>(vertex.y))) {
      return true;
    }
  }
  return false;
}

bool intersects(const std::vector<Point>& first, const std::vector<Point>& second) {
  return intersects_helper(first, second) || intersects_helper(second, first);
}

namespace {

// Sign of the turn a -> b -> c: positive counter-clockwise, negative clockwise, zero collinear
// (or NaN, which matches none of the three and so never reports contact).
inline double orientation(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether p, known to be collinear with segment ab, lies within its bounding box.
inline bool withinBox(const Point& a, const Point& b, const Point& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Whether the closed segments p1p2 and q1q2 share a point; a zero-length segment is its point.
bool segmentsMeet(const Point& p1, const Point& p2, const Point& q1, const Point& q2) {
  const double d1 = orientation(q1, q2, p1);
  const double d2 = orientation(q1, q2, p2);
  const double d3 = orientation(p1, p2, q1);
  const double d4 = orientation(p1, p2, q2);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
    return true;
  }
  return (d1 == 0 && withinBox(q1, q2, p1)) || (d2 == 0 && withinBox(q1, q2, p2)) ||
         (d3 == 0 && withinBox(p1, p2, q1)) || (d4 == 0 && withinBox(p1, p2, q2));
}

}  // namespace

bool polygonsOverlap(const std::vector<Point>& first, const std::vector<Point>& second) {
  if (first.empty() || second.empty()) return false;
  // One wholly inside the other shows as a vertex inside; any other contact crosses the
  // boundaries.
  if (intersects(first, second)) return true;
  const std::size_t n = first.size();
  const std::size_t m = second.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    for (std::size_t k = 0, l = m - 1; k < m; l = k++) {
      if (segmentsMeet(first[j], first[i], second[l], second[k])) return true;
    }
  }
  return false;
}
