#ifndef KELGRID_COMPOSE_SUMMARY_H
#define KELGRID_COMPOSE_SUMMARY_H

#include <ostream>

#include "compose.h"
#include "scene_file.h"

namespace kelgrid_compose {

// The short report on standard output: grid geometry, layers, zones, cells per cost class and
// what the footprint finds at every pose.
void printSummary(std::ostream& out, const Scene& scene, const Composition& composition,
                  double milliseconds);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_SUMMARY_H
