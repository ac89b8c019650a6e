#ifndef KELGRID_2D_TESTS_HOST_COMPOSITION_ORACLE_H
#define KELGRID_2D_TESTS_HOST_COMPOSITION_ORACLE_H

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
// nothing, or one switched off).
struct OracleLayer {
  const Kelgrid2D* grid = nullptr;
  StaticLayer::MergeMode mode = StaticLayer::MergeMode::kMax;
};

// What a fresh composition of these layers, zones and footprint gives on the master's lattice,
// computed cell by cell from scratch: every cell the default value, then every layer's cells at
// their rounded offset, then each zone from a stamp on a grid large enough to hold it, then the
// footprint's stamp (none when a vertex lies outside). `refused` tells whether the footprint
// was refused. Zones and their lattice must be exact in binary (the tests keep coordinates on
// sixteenths of a metre and resolutions of powers of two).
inline std::vector<unsigned char> composeFromScratch(
    const Kelgrid2D& master, const std::vector<OracleLayer>& layers,
    const std::vector<LayerStack::Zone>& zones, const std::vector<geometry_msgs::Point>& footprint,
    unsigned char footprint_cost, double pose_x, double pose_y, double pose_yaw,
    bool* refused = nullptr) {
  const unsigned int sx = master.getSizeInCellsX(), sy = master.getSizeInCellsY();
  const double res = master.getResolution();
  Kelgrid2D out(sx, sy, res, master.getOriginX(), master.getOriginY(), master.getDefaultValue());
  for (const OracleLayer& layer : layers) {
    if (layer.grid == nullptr || layer.grid->getCharMap() == nullptr) continue;
    const long long off_x = std::llround((layer.grid->getOriginX() - master.getOriginX()) / res);
    const long long off_y = std::llround((layer.grid->getOriginY() - master.getOriginY()) / res);
    for (unsigned int j = 0; j < layer.grid->getSizeInCellsY(); ++j) {
      for (unsigned int i = 0; i < layer.grid->getSizeInCellsX(); ++i) {
        const long long mx = i + off_x, my = j + off_y;
        if (mx < 0 || my < 0 || mx >= sx || my >= sy) continue;
        const auto x = static_cast<unsigned int>(mx), y = static_cast<unsigned int>(my);
        out.setCost(x, y, mergeCell(layer.mode, out.getCost(x, y), layer.grid->getCost(i, j)));
      }
    }
  }
  constexpr unsigned int kMargin = 128;  // cells of room around the master for the zones
  for (const LayerStack::Zone& zone : zones) {
    Kelgrid2D big(sx + 2 * kMargin, sy + 2 * kMargin, res, master.getOriginX() - kMargin * res,
                  master.getOriginY() - kMargin * res, 0);
    if (!big.setConvexPolygonCost(zone.polygon, 1)) continue;  // beyond the room: a test error
    for (unsigned int y = 0; y < sy; ++y)
      for (unsigned int x = 0; x < sx; ++x)
        if (big.getCost(x + kMargin, y + kMargin) == 1) out.setCost(x, y, zone.cost);
  }
  const bool stamped =
      out.setConvexPolygonCost(placeFootprint(footprint, pose_x, pose_y, pose_yaw), footprint_cost);
  if (refused != nullptr) *refused = !stamped;
  const unsigned char* cells = out.getCharMap();
  return std::vector<unsigned char>(cells, cells + size_t{sx} * sy);
}

}  // namespace test
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_TESTS_HOST_COMPOSITION_ORACLE_H
