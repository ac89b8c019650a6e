#ifndef KELGRID_COMPOSE_SUMMARY_H
#define KELGRID_COMPOSE_SUMMARY_H

#include <kelgrid_2d/scene.h>
#include <kelgrid_2d/scene_compose.h>

#include <ostream>

namespace kelgrid_compose {

// The short report on standard output: grid geometry, layers, zones, cells per cost class and
// what the footprint finds at every pose.
void printSummary(std::ostream& out, const kelgrid_2d::Scene& scene,
                  const kelgrid_2d::SceneComposition& composition, double milliseconds);

// One line per pose left unstamped (its footprint reaches outside the grid), for standard error:
// shown with -q too.
void printWarnings(std::ostream& out, const kelgrid_2d::Scene& scene,
                   const kelgrid_2d::SceneComposition& composition);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_SUMMARY_H
