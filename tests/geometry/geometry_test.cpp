#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kelgrid_2d/geometry.h"

using geometry_msgs::Point;
using Polygon = std::vector<Point>;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Point pt(double x, double y) {
  Point p;
  p.x = x;
  p.y = y;
  p.z = 0.0;
  return p;
}

// Axis-aligned rectangle, counter-clockwise from its lower-left corner.
Polygon rect(double x0, double y0, double x1, double y1) {
  return {pt(x0, y0), pt(x1, y0), pt(x1, y1), pt(x0, y1)};
}

Polygon reversed(Polygon p) {
  std::reverse(p.begin(), p.end());
  return p;
}

}  // namespace

TEST(Distance, IsEuclidean) {
  EXPECT_EQ(distance(0, 0, 3, 4), 5.0);
  EXPECT_EQ(distance(3, 4, 0, 0), 5.0);
  EXPECT_EQ(distance(-1, -1, -1, -1), 0.0);
  // hypot neither overflows nor underflows where the squares would.
  EXPECT_DOUBLE_EQ(distance(0, 0, 3e200, 4e200), 5e200);
  EXPECT_DOUBLE_EQ(distance(0, 0, 3e-200, 4e-200), 5e-200);
}

TEST(DistanceToLine, MeasuresToTheNearestPointOfTheSegment) {
  struct Case {
    double px, py, x0, y0, x1, y1, expected;
  };
  const Case cases[] = {
      {0, 1, -1, 0, 1, 0, 1.0},             // above the middle
      {0.5, 2, 0, 0, 1, 0, 2.0},            // above an inner point
      {3, 4, 0, 0, 1, 0, std::sqrt(20.0)},  // beyond the end
      {-3, 4, 0, 0, 1, 0, 5.0},             // before the start
      {1, 1, 1, 0, 0, 0, 1.0},              // reversed segment, above its start
      {0.5, 0, 0, 0, 1, 0, 0.0},            // on the segment
      {2, 0, 0, 0, 1, 0, 1.0},              // on the line, beyond the end
      {0, 0, 1, 1, 3, 3, std::sqrt(2.0)},   // diagonal, before the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point (" << c.px << ", " << c.py << ") segment (" << c.x0
                                    << ", " << c.y0 << ")-(" << c.x1 << ", " << c.y1 << ")");
    EXPECT_DOUBLE_EQ(distanceToLine(c.px, c.py, c.x0, c.y0, c.x1, c.y1), c.expected);
  }
}

// A zero-length segment would divide 0 by 0; its distance is the distance to its start, also when
// the segment is so short that its squared length underflows to zero.
TEST(DistanceToLine, ZeroLengthSegmentMeasuresToItsStart) {
  EXPECT_EQ(distanceToLine(3, 4, 0, 0, 0, 0), 5.0);
  EXPECT_EQ(distanceToLine(2, 2, 2, 2, 2, 2), 0.0);
  EXPECT_EQ(distanceToLine(-1, 7, 2, 3, 2, 3), 5.0);

  const double tiny = 1e-170;  // tiny * tiny underflows to zero
  ASSERT_EQ(tiny * tiny, 0.0);
  const double d = distanceToLine(3, 4, 0, 0, tiny, tiny);
  EXPECT_FALSE(std::isnan(d));
  EXPECT_DOUBLE_EQ(d, 5.0);
  EXPECT_EQ(distanceToLine(0, 0, tiny, 0, tiny, 0), tiny);
}

TEST(DistanceToLine, NaNInputGivesNaN) {
  EXPECT_TRUE(std::isnan(distanceToLine(kNaN, 0, 0, 0, 1, 0)));
  EXPECT_TRUE(std::isnan(distanceToLine(0, 0, 0, 0, kNaN, 0)));
}

// The unit square in both orientations: left and bottom sides inside, right and top outside.
TEST(PointInPolygon, UnitSquareBoundaryRule) {
  struct Case {
    float x, y;
    bool inside;
  };
  const Case cases[] = {
      {0.5f, 0.5f, true},   {1.5f, 0.5f, false}, {-0.5f, 0.5f, false}, {0.5f, 1.5f, false},
      {0.5f, -0.5f, false}, {0.0f, 0.5f, true},  {0.5f, 0.0f, true},   {1.0f, 0.5f, false},
      {0.5f, 1.0f, false},  {0.0f, 0.0f, true},  {1.0f, 0.0f, false},  {1.0f, 1.0f, false},
      {0.0f, 1.0f, false},
  };
  const Polygon square = rect(0, 0, 1, 1);
  for (const Polygon& polygon : {square, reversed(square)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "(" << c.x << ", " << c.y << ") first vertex (" << polygon[0].x << ", "
                   << polygon[0].y << ") second (" << polygon[1].x << ", " << polygon[1].y << ")");
      EXPECT_EQ(intersects(polygon, c.x, c.y), c.inside);
    }
  }
}

TEST(PointInPolygon, EvenOddRuleOnANonConvexPolygon) {
  // A U shape: two prongs joined at the bottom, the notch between x = 1 and x = 2 above y = 1.
  const Polygon u = {pt(0, 0), pt(3, 0), pt(3, 3), pt(2, 3),
                     pt(2, 1), pt(1, 1), pt(1, 3), pt(0, 3)};
  EXPECT_TRUE(intersects(u, 0.5f, 2.0f));
  EXPECT_TRUE(intersects(u, 2.5f, 2.0f));
  EXPECT_TRUE(intersects(u, 1.5f, 0.5f));
  EXPECT_FALSE(intersects(u, 1.5f, 2.0f));  // in the notch
  EXPECT_FALSE(intersects(u, 3.5f, 2.0f));
}

// Vertices are rounded to float: 1.00000001 becomes 1.0, so the right edge passes through x = 1.0
// and (1.0, 0.5) lies on it, outside. In double it would lie inside.
TEST(PointInPolygon, VerticesAreRoundedToSinglePrecision) {
  const Polygon polygon = {pt(0, 0), pt(1.00000001, 0), pt(1.00000001, 1), pt(0, 1)};
  ASSERT_EQ(static_cast<float>(1.00000001), 1.0f);
  EXPECT_FALSE(intersects(polygon, 1.0f, 0.5f));
  EXPECT_TRUE(intersects(polygon, 0.99999994f, 0.5f));
}

TEST(PointInPolygon, DegeneratePolygonsContainNothing) {
  EXPECT_FALSE(intersects(Polygon{}, 0.0f, 0.0f));
  EXPECT_FALSE(intersects(Polygon{pt(0, 0)}, 0.0f, 0.0f));
  EXPECT_FALSE(intersects(Polygon{pt(0, 0), pt(1, 1)}, 0.5f, 0.5f));
  // z is ignored.
  Polygon square = rect(0, 0, 1, 1);
  for (Point& p : square) p.z = kNaN;
  EXPECT_TRUE(intersects(square, 0.5f, 0.5f));
}

TEST(PointInPolygon, NaNNeverCountsAsInside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Polygon square = rect(0, 0, 1, 1);
  EXPECT_FALSE(intersects(square, nan, 0.5f));
  EXPECT_FALSE(intersects(square, 0.5f, nan));
  // A NaN vertex never flips the answer: with (1, 1) replaced the two edges through it stop
  // counting, and a point that one of them would have flipped stays outside.
  Polygon broken = square;
  broken[2] = pt(kNaN, kNaN);
  EXPECT_FALSE(intersects(broken, 0.5f, 0.5f));
  broken[2] = pt(kNaN, 1);
  EXPECT_FALSE(intersects(broken, 0.5f, 0.5f));
}

TEST(VertexOverlap, SquaresThatShareAreaOrNot) {
  const Polygon a = rect(0, 0, 2, 2);
  EXPECT_TRUE(intersects(a, rect(1, 1, 3, 3)));
  EXPECT_TRUE(intersects(rect(1, 1, 3, 3), a));
  EXPECT_TRUE(intersects(a, a));
  EXPECT_TRUE(intersects(rect(0.5, 0.5, 1.5, 1.5), a));  // inside
  EXPECT_TRUE(intersects(a, rect(0.5, 0.5, 1.5, 1.5)));  // containing
  EXPECT_FALSE(intersects(a, rect(10, 10, 12, 12)));
  EXPECT_FALSE(intersects(rect(10, 10, 12, 12), a));
}

TEST(VertexOverlap, HelperLooksOneWayOnly) {
  const Polygon big = rect(0, 0, 4, 4);
  const Polygon small = rect(1, 1, 2, 2);
  EXPECT_TRUE(intersects_helper(small, big));
  EXPECT_FALSE(intersects_helper(big, small));
}

// The vertex rule's known blind spot, kept on purpose.
TEST(VertexOverlap, CrossingBarsDoNotIntersectByTheVertexRule) {
  const Polygon horizontal = rect(0, 1, 3, 2);
  const Polygon vertical = rect(1, 0, 2, 3);
  EXPECT_FALSE(intersects(horizontal, vertical));
  EXPECT_FALSE(intersects(vertical, horizontal));
}

TEST(VertexOverlap, EmptyPolygonIntersectsNothing) {
  const Polygon square = rect(0, 0, 1, 1);
  EXPECT_FALSE(intersects(Polygon{}, square));
  EXPECT_FALSE(intersects(square, Polygon{}));
  EXPECT_FALSE(intersects(Polygon{}, Polygon{}));
  EXPECT_FALSE(intersects_helper(Polygon{}, square));
  EXPECT_FALSE(intersects_helper(square, Polygon{}));
}

TEST(PolygonsOverlap, AnswersTrueOverlap) {
  struct Case {
    const char* name;
    Polygon first, second;
    bool overlap;
  };
  const Polygon square = rect(0, 0, 1, 1);
  const Case cases[] = {
      {"crossing bars", rect(0, 1, 3, 2), rect(1, 0, 2, 3), true},
      {"overlapping squares", rect(0, 0, 2, 2), rect(1, 1, 3, 3), true},
      {"itself", square, square, true},
      {"inside", rect(0.25, 0.25, 0.75, 0.75), square, true},
      {"containing", square, rect(0.25, 0.25, 0.75, 0.75), true},
      // Touching the right side along part of it: no vertex inside by the point form.
      {"touching right side", square, rect(1, 0.25, 2, 0.75), true},
      // Sharing only the top-left corner: no vertex inside by the point form either.
      {"touching top-left corner", square, rect(-1, 1, 0, 2), true},
      {"sharing a side", square, rect(0, 1, 1, 2), true},
      {"triangle tip on an edge", square, {pt(0.5, 1), pt(1, 2), pt(0, 2)}, true},
      {"just apart", square, rect(1.0000001, 0, 2, 1), false},
      {"far apart", square, rect(10, 10, 11, 11), false},
      {"diagonal neighbours apart", rect(0, 0, 1, 1), {pt(1.5, 0), pt(2, 0.5), pt(1.5, 1)}, false},
      {"empty first", {}, square, false},
      {"empty second", square, {}, false},
      {"both empty", {}, {}, false},
      {"one vertex inside", {pt(0.5, 0.5)}, square, true},
      {"one vertex on the top side", {pt(0.5, 1)}, square, true},
      {"one vertex outside", {pt(2, 2)}, square, false},
      {"one vertex each, same point", {pt(1, 1)}, {pt(1, 1)}, true},
      {"one vertex each, apart", {pt(1, 1)}, {pt(1, 2)}, false},
      {"two-vertex segment across", {pt(-1, 0.5), pt(2, 0.5)}, square, true},
      {"collinear segments apart", {pt(0, 0), pt(1, 0)}, {pt(2, 0), pt(3, 0)}, false},
      {"collinear segments overlapping", {pt(0, 0), pt(2, 0)}, {pt(1, 0), pt(3, 0)}, true},
      {"all-NaN polygon", {pt(kNaN, kNaN), pt(kNaN, kNaN), pt(kNaN, kNaN)}, square, false},
      {"NaN vertex, rest far", {pt(kNaN, 0), pt(10, 10), pt(11, 10)}, square, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(polygonsOverlap(c.first, c.second), c.overlap);
    EXPECT_EQ(polygonsOverlap(c.second, c.first), c.overlap);
    // Wherever the vertex rule finds overlap, there is overlap.
    if (intersects(c.first, c.second)) {
      EXPECT_TRUE(c.overlap);
    }
  }
}

TEST(PolygonsOverlap, OrientationDoesNotMatter) {
  const Polygon h = rect(0, 1, 3, 2);
  const Polygon v = rect(1, 0, 2, 3);
  EXPECT_TRUE(polygonsOverlap(reversed(h), v));
  EXPECT_TRUE(polygonsOverlap(h, reversed(v)));
  EXPECT_FALSE(polygonsOverlap(reversed(h), rect(5, 5, 6, 6)));
}

// The point form against the crossing rule written out edge by edge, on polygons whose vertices
// sit on a coarse lattice (so queries meet vertices and horizontal edges exactly) and with NaNs.
TEST(IntersectsPoint, MatchesEdgeByEdgeRule) {
  const auto reference = [](const Polygon& poly, float x, float y) {
    bool inside = false;
    const std::size_t n = poly.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = k == 0 ? n - 1 : k - 1;
      const float xi = static_cast<float>(poly[k].x), yi = static_cast<float>(poly[k].y);
      const float xj = static_cast<float>(poly[j].x), yj = static_cast<float>(poly[j].y);
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
  unsigned int s = 1;
  const auto next = [&s](int range) {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 16) % static_cast<unsigned int>(range));
  };
  for (int trial = 0; trial < 2000; ++trial) {
    Polygon poly;
    const int n = 1 + next(9);
    for (int k = 0; k < n; ++k) {
      poly.push_back(pt(next(9) * 0.5 - 2, next(9) * 0.5 - 2));
      if (next(50) == 0) poly.back().x = kNaN;
      if (next(50) == 0) poly.back().y = kNaN;
    }
    for (int q = 0; q < 20; ++q) {
      const float x = static_cast<float>(next(17) * 0.25 - 2);
      const float y = static_cast<float>(next(17) * 0.25 - 2);
      ASSERT_EQ(intersects(poly, x, y), reference(poly, x, y))
          << "trial " << trial << " query " << q;
    }
  }
}
