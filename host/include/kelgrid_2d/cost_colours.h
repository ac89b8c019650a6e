#ifndef KELGRID_2D_COST_COLOURS_H
#define KELGRID_2D_COST_COLOURS_H

#include <array>
#include <cstdint>

#include "kelgrid_2d/cost_classes.h"

namespace kelgrid_2d {

// An 8-bit colour: red, green, blue.
using Rgb = std::array<uint8_t, 3>;

// The preview colour of every cost, as kelgrid-compose's preview and Python's plots show it: one
// colour per named class, and for the scaled costs a ramp from pale yellow (1) to dark red (252)
// so graded regions read as a gradient.
// The 256 colours lie contiguous in cost order: &colourOfCost(0) is a lookup table.
const Rgb& colourOfCost(unsigned char cost);
// The ramp's colour for a cost from 1 to 252, whether or not that value is a named class.
Rgb rampColour(int cost);
// The colour a class stands for in the legend (for "scaled", the middle of the ramp).
Rgb colourOfClass(CostClass cost_class);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_COST_COLOURS_H
