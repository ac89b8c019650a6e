/*
 * Turns a composed scene into plain text written to a stream the caller supplies: a full report,
 * and separate warnings for poses that were not stamped. Both printers walk the scene's lists and
 * the composition's results by the same index, so the two must come from the same scene and keep
 * the same order. Neither changes the grid; the report reads the master after composition and
 * recounts its cells. The small helpers above them format numbers and poses, so a pose reads alike
 * in a warning and in the report.
 */
#include "summary.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace kelgrid_compose {

namespace {

std::string fixed(double value, int digits) {
  // Output beyond 63 characters is cut rather than overrunning the buffer, since snprintf is given
  // its size.
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Enough digits for a resolution such as 0.025 without trailing noise.
std::string shortest(double value) {
  char text[64];
  // Ten significant digits hide binary rounding: 3 cells of 0.1 m multiply to 0.30000000000000004
  // but print as 0.3.
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string place(const kelgrid_2d::ScenePose& pose) {
  return "(" + fixed(pose.x, 2) + ", " + fixed(pose.y, 2) + ", yaw " + fixed(pose.yaw, 2) + ")";
}

// Why a pose was not stamped: "outside the grid" or "partly outside the grid (N of M footprint
// vertices)".
std::string outside(const kelgrid_2d::PoseReport& report) {
  // Callers must first rule out zero outside vertices: an empty footprint would otherwise compare
  // 0 == 0 and read as outside. With 1 of 4 vertices out, the partial form is returned.
  if (report.vertices_outside == report.footprint.size()) return "outside the grid";
  return "partly outside the grid (" + std::to_string(report.vertices_outside) + " of " +
         std::to_string(report.footprint.size()) + " footprint vertices)";
}

}  // namespace

void printWarnings(std::ostream& out, const kelgrid_2d::Scene& scene,
                   const kelgrid_2d::SceneComposition& composition) {
  for (size_t i = 0; i < composition.poses.size(); ++i) {
    const kelgrid_2d::PoseReport& report = composition.poses[i];
    if (report.vertices_outside == 0) continue;
    out << "kelgrid-compose: warning: poses[" << i << "] " << place(scene.poses[i]) << " lies "
        << outside(report) << ", not stamped\n";
  }
}

void printSummary(std::ostream& out, const kelgrid_2d::Scene& scene,
                  const kelgrid_2d::SceneComposition& composition, double milliseconds) {
  const kelgrid_2d::Kelgrid2D& master = composition.stack->master();
  const unsigned int sx = master.getSizeInCellsX();
  const unsigned int sy = master.getSizeInCellsY();
  const double res = master.getResolution();
  out << "scene   " << scene.source << "\n";
  out << "grid    " << sx << " x " << sy << " cells, " << shortest(res) << " m/cell, origin ("
      << shortest(master.getOriginX()) << ", " << shortest(master.getOriginY()) << "), "
      << shortest(sx * res) << " x " << shortest(sy * res) << " m\n";
  for (size_t i = 0; i < scene.layers.size(); ++i) {
    const kelgrid_2d::SceneLayer& layer = scene.layers[i];
    out << "layer   " << layer.name << ": " << layer.plugin;
    // A layer with a map ends its line here, so settings, radius and observation counts appear
    // only for layers without one.
    if (!layer.map.empty()) {
      out << ", threshold " << static_cast<int>(layer.threshold) << ", merge "
          << kelgrid_2d::mergeRuleName(layer.merge) << "\n";
      continue;
    }
    for (const kelgrid_2d::SceneSetting& p : layer.settings)
      out << ", " << p.key << " " << shortest(p.value);
    // NaN means that no radius was taken from the footprint, so nothing is printed.
    if (const double radius = composition.layers[i].footprint_radius; !std::isnan(radius))
      out << ", inscribed_radius " << kelgrid_2d::shortNumber(radius) << " (the footprint's)";
    if (composition.layers[i].observer) {
      // Indexed by layer, not by observation: the counts are totals over all the layer's
      // observations.
      const kelgrid_2d::ObservationResult& r = composition.observations[i];
      out << ", " << layer.observations.size() << " observations of " << r.points
          << " points: " << r.marked << " marked, " << r.beyond_mark_range
          << " beyond the mark range, " << r.outside_grid << " outside the grid, "
          << r.skipped_height << " outside the heights";
    }
    out << "\n";
  }
  for (const kelgrid_2d::SceneZone& zone : scene.zones)
    out << "zone    " << zone.name << ": cost " << static_cast<int>(zone.cost) << " ("
        << kelgrid_2d::className(kelgrid_2d::classOf(zone.cost)) << "), " << zone.polygon.size()
        << " vertices\n";
  for (size_t i = 0; i < scene.poses.size(); ++i) {
    const kelgrid_2d::PoseReport& report = composition.poses[i];
    out << "pose " << i << "  " << place(scene.poses[i]) << ": ";
    // Both branches end in "; " because the zone clause below follows either one, even for an
    // unstamped pose.
    if (report.vertices_outside != 0) {
      out << outside(report) << ", not stamped; ";
    } else {
      out << report.cell_count
          << " cells under the footprint: " << kelgrid_2d::describeCounts(report.counts) << "; ";
    }
    if (report.overlapped_zones.empty()) {
      out << "overlaps no zone\n";
    } else {
      out << "overlaps zone";
      for (size_t z = 0; z < report.overlapped_zones.size(); ++z)
        out << (z == 0 ? " " : ", ") << "'" << report.overlapped_zones[z] << "'";
      out << "\n";
    }
  }
  // Each side is widened before multiplying, as 70000 x 70000 cells would overflow a 32-bit
  // unsigned product.
  const kelgrid_2d::ClassCounts counts = kelgrid_2d::countClasses(
      master.getCharMap(), static_cast<size_t>(sx) * static_cast<size_t>(sy));
  out << "cells   " << kelgrid_2d::describeCounts(counts) << "\n";
  out << "time    " << fixed(milliseconds, 1) << " ms\n";
}

}  // namespace kelgrid_compose
