#ifndef KELGRID_2D_TESTS_PLUGINS_COLUMN_SCENES_H
#define KELGRID_2D_TESTS_PLUGINS_COLUMN_SCENES_H

// The scenes that motivate the column layer, as a floor and a few boxes a depth camera looks at:
// a table top with room under it, and a low box in front of a wall. The camera's points come
// from casting its rays into the boxes, so tests and the picture in docs/ see the same cloud.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kelgrid_2d {
namespace test {

struct Box {
  double lo[3], hi[3];
};

struct Ray {
  double end[3];
  int hit;  // the box it ended on, -1 for the floor, -2 for nothing within reach
};

struct ColumnScene {
  double camera[3];
  std::vector<Box> boxes;

  // Where the ray from the camera along dir first meets a box or the floor (z = 0).
  Ray cast(const double dir[3], double reach = 10.0) const {
    // The echo a hair inside the surface: a point exactly on a face would lie on a cell
    // boundary, and the test would be about rounding instead of the scene.
    const double inside = 1e-6;
    double best =
        dir[2] < 0.0 ? -camera[2] / dir[2] + inside : std::numeric_limits<double>::infinity();
    int hit = dir[2] < 0.0 ? -1 : -2;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      double t0 = 0.0, t1 = std::numeric_limits<double>::infinity();
      bool miss = false;
      for (int k = 0; k < 3 && !miss; ++k) {
        if (dir[k] == 0.0) {
          miss = camera[k] < boxes[b].lo[k] || camera[k] > boxes[b].hi[k];
          continue;
        }
        double ta = (boxes[b].lo[k] - camera[k]) / dir[k];
        double tb = (boxes[b].hi[k] - camera[k]) / dir[k];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        miss = t0 > t1;
      }
      if (!miss && t0 + inside < best) {
        best = t0 + inside;
        hit = static_cast<int>(b);
      }
    }
    if (best > reach) {
      best = reach;
      hit = -2;
    }
    Ray r;
    for (int k = 0; k < 3; ++k) r.end[k] = camera[k] + best * dir[k];
    r.hit = hit;
    return r;
  }

  // A vertical fan along +x: pitches from 2 to 70 degrees below the horizon, at a few yaws
  // close to straight ahead.
  std::vector<Ray> fan(int pitches = 600) const {
    std::vector<Ray> rays;
    for (double yaw : {-0.02, 0.0, 0.02}) {
      for (int i = 0; i < pitches; ++i) {
        const double pitch = (2.0 + 68.0 * i / (pitches - 1)) * M_PI / 180.0;
        const double dir[3] = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw),
                               -std::sin(pitch)};
        rays.push_back(cast(dir));
      }
    }
    return rays;
  }
};

// A table top at 0.70 to 0.75 m from x = 1.0 to 1.6, a wall behind it at x = 2.2; the camera at
// 1.0 m high at x = 0.1. Beams from 18.4 to 24.3 degrees down pass under the top and end on
// the wall above 0.05 m.
inline ColumnScene tableScene() {
  return {{0.1, 0.5, 1.0},
          {{{1.0, 0.1, 0.70}, {1.6, 0.9, 0.75}}, {{2.2, 0.0, 0.0}, {2.4, 1.0, 2.0}}}};
}

// A box 0.3 m high from x = 1.5 to 1.8 in front of a wall at x = 3.0; the same camera.
inline ColumnScene boxScene() {
  return {{0.1, 0.5, 1.0},
          {{{1.5, 0.1, 0.0}, {1.8, 0.9, 0.30}}, {{3.0, 0.0, 0.0}, {3.2, 1.0, 2.0}}}};
}

// The rays' ends as x, y, z triples.
inline std::vector<double> points(const std::vector<Ray>& rays) {
  std::vector<double> xyz;
  for (const Ray& r : rays) xyz.insert(xyz.end(), r.end, r.end + 3);
  return xyz;
}

}  // namespace test
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_TESTS_PLUGINS_COLUMN_SCENES_H
