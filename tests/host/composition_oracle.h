#ifndef KELGRID_2D_TESTS_HOST_COMPOSITION_ORACLE_H
#define KELGRID_2D_TESTS_HOST_COMPOSITION_ORACLE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {
namespace test {

// The cell rules of the merges, as stated: NO_INFORMATION in the layer never writes; by maximum
// an unknown master takes any known cost and otherwise the larger wins; by overwrite the layer
// wins; as a zone the layer wins unless the master holds 253, 254 or 255; as marks a lethal layer
// cell wins and any other fills only an unknown master cell; off writes nothing.
inline unsigned char mergeCell(StaticLayer::MergeMode mode, unsigned char master,
                               unsigned char layer) {
  if (layer == NO_INFORMATION) return master;
  switch (mode) {
    case StaticLayer::MergeMode::kMax:
      if (master == NO_INFORMATION) return layer;
      return master > layer ? master : layer;
    case StaticLayer::MergeMode::kOverwrite:
      return layer;
    case StaticLayer::MergeMode::kZone:
      return master >= 253 ? master : layer;
    case StaticLayer::MergeMode::kMarks:
      if (layer == LETHAL_OBSTACLE) return layer;
      return master == NO_INFORMATION ? layer : master;
    case StaticLayer::MergeMode::kOff:
      return master;
  }
  return master;
}

// One layer as the oracle sees it: its grid and how it merges, or nothing (a layer writing
// nothing, or one switched off); or, with `spread` above 0, a layer that looks around: every cell
// takes at least kSpreadCost where a cell within `spread` cells (along both axes) held
// LETHAL_OBSTACLE before it.
struct OracleLayer {
  const Kelgrid2D* grid = nullptr;
  StaticLayer::MergeMode mode = StaticLayer::MergeMode::kMax;
  int spread = 0;
};
constexpr unsigned char kSpreadCost = 200;

// What a fresh composition of these layers, zones and footprint gives on the master's lattice,
// computed cell by cell from scratch on the master widened by `apron` cells on every side (what
// the looking-around layers need to read): every cell the default value, then every layer's
// cells at their rounded offset (or its spread), then each zone from a stamp on a grid large
// enough to hold it, then the footprint's stamp (none when a vertex lies outside the master);
// the master's part is returned. `refused` tells whether the footprint was refused. Zones
// and their lattice must be exact in binary (the tests keep coordinates on sixteenths of a metre
// and resolutions of powers of two).
inline std::vector<unsigned char> composeFromScratch(
    const Kelgrid2D& master, const std::vector<OracleLayer>& layers,
    const std::vector<LayerStack::Zone>& zones, const std::vector<geometry_msgs::Point>& footprint,
    unsigned char footprint_cost, double pose_x, double pose_y, double pose_yaw,
    bool* refused = nullptr, unsigned int apron = 0) {
  const unsigned int mx = master.getSizeInCellsX(), my = master.getSizeInCellsY();
  const unsigned int sx = mx + 2 * apron, sy = my + 2 * apron;
  const double res = master.getResolution();
  const double ox = master.getOriginX() - apron * res, oy = master.getOriginY() - apron * res;
  Kelgrid2D out(sx, sy, res, ox, oy, master.getDefaultValue());
  for (const OracleLayer& layer : layers) {
    if (layer.spread > 0) {
      const Kelgrid2D before(out);
      for (unsigned int y = 0; y < sy; ++y)
        for (unsigned int x = 0; x < sx; ++x) {
          bool near = false;
          for (long long v = std::max(0LL, y - 0LL - layer.spread);
               !near && v <= std::min<long long>(sy - 1, y + layer.spread); ++v)
            for (long long u = std::max(0LL, x - 0LL - layer.spread);
                 !near && u <= std::min<long long>(sx - 1, x + layer.spread); ++u)
              near = before.getCost(static_cast<unsigned int>(u), static_cast<unsigned int>(v)) ==
                     LETHAL_OBSTACLE;
          if (near) out.setCost(x, y, std::max(out.getCost(x, y), kSpreadCost));
        }
      continue;
    }
    if (layer.grid == nullptr || layer.grid->getCharMap() == nullptr) continue;
    const long long off_x = std::llround((layer.grid->getOriginX() - ox) / res);
    const long long off_y = std::llround((layer.grid->getOriginY() - oy) / res);
    for (unsigned int j = 0; j < layer.grid->getSizeInCellsY(); ++j) {
      for (unsigned int i = 0; i < layer.grid->getSizeInCellsX(); ++i) {
        const long long cx = i + off_x, cy = j + off_y;
        if (cx < 0 || cy < 0 || cx >= sx || cy >= sy) continue;
        const auto x = static_cast<unsigned int>(cx), y = static_cast<unsigned int>(cy);
        out.setCost(x, y, mergeCell(layer.mode, out.getCost(x, y), layer.grid->getCost(i, j)));
      }
    }
  }
  constexpr unsigned int kMargin = 128;  // cells of room around the grid for the zones
  for (const LayerStack::Zone& zone : zones) {
    Kelgrid2D big(sx + 2 * kMargin, sy + 2 * kMargin, res, ox - kMargin * res, oy - kMargin * res,
                  0);
    if (!big.setConvexPolygonCost(zone.polygon, 1)) continue;  // beyond the room: a test error
    for (unsigned int y = 0; y < sy; ++y)
      for (unsigned int x = 0; x < sx; ++x)
        if (big.getCost(x + kMargin, y + kMargin) == 1) out.setCost(x, y, zone.cost);
  }
  // The footprint is refused whole when a vertex lies outside the master, apron or not.
  const std::vector<geometry_msgs::Point> placed =
      placeFootprint(footprint, pose_x, pose_y, pose_yaw);
  bool inside = true;
  for (const geometry_msgs::Point& p : placed) {
    unsigned int x = 0, y = 0;
    inside = inside && master.worldToMap(p.x, p.y, x, y);
  }
  if (inside) out.setConvexPolygonCost(placed, footprint_cost);
  if (refused != nullptr) *refused = !inside;
  std::vector<unsigned char> cells;
  cells.reserve(size_t{mx} * my);
  for (unsigned int y = 0; y < my; ++y)
    for (unsigned int x = 0; x < mx; ++x) cells.push_back(out.getCost(x + apron, y + apron));
  return cells;
}

}  // namespace test
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_TESTS_HOST_COMPOSITION_ORACLE_H
