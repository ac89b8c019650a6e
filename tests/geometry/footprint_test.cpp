/*
 * Checks that placing a footprint rotates it before shifting it, and that parsing nested float
 * lists replaces the target points on success but leaves them alone on failure.
 */
#include "kelgrid_2d/footprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

geometry_msgs::Point pt(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  return p;
}

TEST(PlaceFootprint, TurnsAboutTheRobotThenMoves) {
  // A quarter turn takes (1, 0) to (0, 1), and adding (5, 1) gives (5, 2); shifting first would
  // give (-1, 6). The tolerance absorbs the rounding of M_PI / 2.
  const auto placed = kelgrid_2d::placeFootprint({pt(1.0, 0.0), pt(0.0, 2.0)}, 5.0, 1.0, M_PI / 2);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_NEAR(placed[0].x, 5.0, 1e-12);
  EXPECT_NEAR(placed[0].y, 2.0, 1e-12);
  EXPECT_NEAR(placed[1].x, 3.0, 1e-12);
  EXPECT_NEAR(placed[1].y, 1.0, 1e-12);

  // The output form reuses the caller's vector, shrinking it to the footprint.
  std::vector<geometry_msgs::Point> reused(5, pt(9.0, 9.0));
  kelgrid_2d::placeFootprint({pt(1.0, 0.0)}, 0.0, 0.0, M_PI, reused);
  ASSERT_EQ(reused.size(), 1u);
  EXPECT_NEAR(reused[0].x, -1.0, 1e-12);
  EXPECT_NEAR(reused[0].y, 0.0, 1e-12);
}

TEST(FootprintFromVVF, TakesPairsAndNamesTheBadEntry) {
  std::vector<geometry_msgs::Point> points{pt(7.0, 7.0)};
  std::string error;
  ASSERT_TRUE(kelgrid_2d::footprintFromVVF({{1.0f, 2.0f}, {-0.5f, 0.25f}}, points, error));
  ASSERT_EQ(points.size(), 2u);
  // Exact comparison works because -0.5 and 0.25 are exact in both float and double.
  EXPECT_EQ(points[1].x, -0.5);
  EXPECT_EQ(points[1].y, 0.25);

  const float inf = std::numeric_limits<float>::infinity();
  // The first case puts a valid pair before the short one, so a partly filled result would show up
  // in kept.
  const struct {
    std::vector<std::vector<float>> vvf;
    const char* error;
  } bad[] = {
      {{{1.0f, 2.0f}, {3.0f}}, "point 1 has 1 numbers, not 2 (x, y)"},
      {{{1.0f, 2.0f, 3.0f}}, "point 0 has 3 numbers, not 2 (x, y)"},
      {{{inf, 2.0f}}, "point 0 is not finite"},
  };
  for (const auto& c : bad) {
    std::vector<geometry_msgs::Point> kept{pt(7.0, 7.0)};
    EXPECT_FALSE(kelgrid_2d::footprintFromVVF(c.vvf, kept, error));
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(kept.size(), 1u);  // left as it was
    EXPECT_EQ(kept[0].x, 7.0);
  }
}

}  // namespace
