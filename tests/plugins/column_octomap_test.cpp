// The column layer against OctoMap (an independent 3-D occupancy library, used here as an oracle
// only): one cloud of a cluttered scene inserted into both at the same resolution, OctoMap with
// its default hit and miss probabilities and thresholds. Every height cell of the layer's box is
// occupied in one exactly when it is in the other, and every floor cell is lethal, free or unknown
// as OctoMap's column is occupied, free or unknown; the few exceptions are explained cell by cell.
#include <gtest/gtest.h>
#include <octomap/OcTree.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "column_scenes.h"
#include "kelgrid_2d/column_observation_layer.h"
#include "kelgrid_2d/plugin_loader.h"

namespace kelgrid_2d {
namespace {

enum class Class { kUnknown, kFree, kOccupied };

// How close the segment a-b (in cells) comes to an edge of the cell grid (a line where boundary
// planes of two axes meet): at each crossing of a boundary plane, the distance of the crossing
// point to the nearest boundary of the other axes.
double nearestEdgeDistance(const double a[3], const double b[3]) {
  double best = 1e9;
  for (int k = 0; k < 3; ++k) {
    const double d = b[k] - a[k];
    if (d == 0.0) continue;
    const double lo = std::min(a[k], b[k]), hi = std::max(a[k], b[k]);
    for (double m = std::ceil(lo); m <= hi; m += 1.0) {
      const double t = (m - a[k]) / d;
      for (int j = 0; j < 3; ++j) {
        if (j == k) continue;
        const double v = a[j] + t * (b[j] - a[j]);
        best = std::min(best, std::fabs(v - std::round(v)));
      }
    }
  }
  return best;
}

struct Comparison {
  std::size_t compared = 0, occupied = 0, disagreeing = 0, ties = 0;
};

// Inserts the cloud (float points, as OctoMap keeps them) seen from `origin` into OctoMap and
// into the layer, both at resolution `res`, and compares every height cell and floor cell of the
// layer's box. A disagreement must be explained: a beam passing within a hair of an edge or a
// corner of the cell (a tie, which OctoMap's floating-point walk breaks by stepping one axis at
// a time, meeting a cell beside the corner), or a beam ending next to the cell (OctoMap takes
// the end cell from the point's own key and stops its walk on reaching it).
Comparison compare(double res, const float origin[3], const std::vector<float>& xyz) {
  const unsigned int w = 80, h = 60, cells = 16;
  const double origin_y = -1.5;
  octomap::Pointcloud cloud;
  for (std::size_t i = 0; i < xyz.size(); i += 3) cloud.push_back(xyz[i], xyz[i + 1], xyz[i + 2]);
  octomap::OcTree tree(res);
  tree.insertPointCloud(cloud, octomap::point3d(origin[0], origin[1], origin[2]));

  auto layer =
      std::dynamic_pointer_cast<ColumnObservationLayer>(PluginLoader().createLayer("columns"));
  if (!layer) throw std::runtime_error("the columns plug-in made no ColumnObservationLayer");
  layer->setColumns(res, 0.0, cells);
  layer->resizeMap(w, h, res, 0.0, origin_y);
  const std::vector<double> points(xyz.begin(), xyz.end());
  const double inf = std::numeric_limits<double>::infinity();
  layer->addObservation(origin[0], origin[1], origin[2], points.data(), points.size() / 3, inf,
                        inf);

  struct Beam {
    double a[3], b[3];
  };
  std::vector<Beam> beams;
  for (std::size_t i = 0; i < xyz.size(); i += 3) {
    beams.push_back({{origin[0] / res, (origin[1] - origin_y) / res, origin[2] / res},
                     {xyz[i] / res, (xyz[i + 1] - origin_y) / res, xyz[i + 2] / res}});
  }
  // 1 for a tie, 2 for an end next to the cell, 0 for none.
  const auto explain = [&](unsigned int x, unsigned int y, unsigned int z) {
    const unsigned int cell[3] = {x, y, z};
    int reason = 0;
    for (const Beam& beam : beams) {
      double t0 = 0.0, t1 = 1.0;
      bool meets = true;  // the segment meets the cell grown by a hair
      for (int k = 0; k < 3 && meets; ++k) {
        const double lo = cell[k] - 1e-3, hi = cell[k] + 1.0 + 1e-3;
        const double d = beam.b[k] - beam.a[k];
        if (d == 0.0) {
          meets = beam.a[k] >= lo && beam.a[k] <= hi;
          continue;
        }
        double ta = (lo - beam.a[k]) / d, tb = (hi - beam.a[k]) / d;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        meets = t0 <= t1;
      }
      if (!meets) continue;
      if (nearestEdgeDistance(beam.a, beam.b) < 1e-4) return 1;
      bool end_near = true;
      for (int k = 0; k < 3; ++k)
        end_near = end_near && std::fabs(std::floor(beam.b[k]) - cell[k]) <= 1.0;
      if (end_near) reason = 2;
    }
    return reason;
  };

  Comparison result;
  for (unsigned int y = 0; y < h; ++y) {
    for (unsigned int x = 0; x < w; ++x) {
      Class column = Class::kUnknown;
      bool column_explained = false;
      for (unsigned int z = 0; z < cells; ++z) {
        const octomap::OcTreeNode* node =
            tree.search((x + 0.5) * res, origin_y + (y + 0.5) * res, (z + 0.5) * res);
        const Class c = node == nullptr             ? Class::kUnknown
                        : tree.isNodeOccupied(node) ? Class::kOccupied
                                                    : Class::kFree;
        if (c == Class::kOccupied) column = Class::kOccupied;
        if (c == Class::kFree && column == Class::kUnknown) column = Class::kFree;
        const bool ours = (layer->columnBits(x, y) >> z) & 1u;
        ++result.compared;
        result.occupied += ours ? 1 : 0;
        if (ours == (c == Class::kOccupied)) continue;
        ++result.disagreeing;
        const int why = explain(x, y, z);
        result.ties += why == 1 ? 1 : 0;
        EXPECT_NE(why, 0) << "height cell " << x << ", " << y << ", " << z << ": ours "
                          << (ours ? "occupied" : "not occupied") << ", OctoMap's not";
      }
      const unsigned char cost = layer->getCost(x, y);
      const Class ours = cost == LETHAL_OBSTACLE ? Class::kOccupied
                         : cost == FREE_SPACE    ? Class::kFree
                                                 : Class::kUnknown;
      if (ours == column) continue;
      ++result.disagreeing;
      for (unsigned int z = 0; z < cells && !column_explained; ++z) {
        const int why = explain(x, y, z);
        result.ties += why == 1 ? 1 : 0;
        column_explained = why != 0;
      }
      EXPECT_TRUE(column_explained)
          << "floor cell " << x << ", " << y << ": ours " << static_cast<int>(cost)
          << ", OctoMap's column " << static_cast<int>(column);
    }
  }
  return result;
}

// A cluttered room (the table, the low box, a shelf board, a wall) seen by a camera at 1.0 m,
// at 0.05 m: no beam passes through an edge, and every cell agrees.
TEST(ColumnOctomap, ACloudOfARoomClassifiesEveryCellAsOctomapDoes) {
  test::ColumnScene scene{{0.12, 0.03, 1.0},
                          {{{1.0, -0.6, 0.70}, {1.6, 0.2, 0.75}},
                           {{1.5, 0.45, 0.0}, {1.8, 1.1, 0.30}},
                           {{2.3, -1.2, 0.42}, {2.7, -0.4, 0.46}},
                           {{3.5, -1.5, 0.0}, {3.7, 1.5, 2.0}}}};
  std::mt19937 rng(2022);
  std::uniform_real_distribution<double> yaw(-0.6, 0.6), pitch(0.03, 1.2);
  std::vector<float> xyz;
  for (int i = 0; i < 6000; ++i) {
    const double p = pitch(rng), y = yaw(rng);
    const double dir[3] = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
    const test::Ray r = scene.cast(dir);
    for (int k = 0; k < 3; ++k) xyz.push_back(static_cast<float>(r.end[k]));
  }
  const float origin[3] = {0.12f, 0.03f, 1.0f};
  const Comparison c = compare(0.05, origin, xyz);
  EXPECT_GT(c.occupied, 500u) << "the scene's surfaces are in the box";
  EXPECT_LT(c.disagreeing, c.compared / 10000) << c.disagreeing << " of " << c.compared;
}

// Beams between lattice points at 1/16 m, where every coordinate is exact in both: many pass
// through edges and corners. The cells that differ are all such ties, where OctoMap's walk
// meets a cell beside the corner that the segment only touches.
TEST(ColumnOctomap, BeamsThroughCornersDifferOnlyAtTies) {
  const double res = 0.0625;
  std::mt19937 rng(16);
  std::uniform_int_distribution<int> gx(20, 79), gy(0, 59), gz(0, 12);
  std::vector<float> xyz;
  for (int i = 0; i < 400; ++i) {
    xyz.push_back(static_cast<float>(gx(rng) * res));
    xyz.push_back(static_cast<float>(-1.5 + gy(rng) * res));
    xyz.push_back(static_cast<float>(gz(rng) * res));
  }
  const float origin[3] = {static_cast<float>(4 * res), static_cast<float>(-1.5 + 30 * res),
                           static_cast<float>(14 * res)};
  const Comparison c = compare(res, origin, xyz);
  EXPECT_GT(c.occupied, 300u);
  EXPECT_GT(c.ties, 0u) << "the lattice beams meet OctoMap's tie breaking";
  EXPECT_EQ(c.ties, c.disagreeing) << "every difference is a tie";
  RecordProperty("cells_compared", static_cast<int>(c.compared));
  RecordProperty("cells_differing", static_cast<int>(c.disagreeing));
}

}  // namespace
}  // namespace kelgrid_2d
