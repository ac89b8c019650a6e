#ifndef KELGRID_COMPOSE_COST_COLOURS_H
#define KELGRID_COMPOSE_COST_COLOURS_H

#include <kelgrid_2d/cost_classes.h>

#include "rgb_image.h"

namespace kelgrid_compose {

// The preview colour of every cost: one colour per named class, and for the scaled costs a ramp
// from pale yellow (1) to dark red (252) so graded regions read as a gradient.
// The 256 colours lie contiguous in cost order: &colourOfCost(0) is a lookup table.
const Rgb& colourOfCost(unsigned char cost);
// The ramp's colour for a cost from 1 to 252, whether or not that value is a named class.
Rgb rampColour(int cost);
// The colour a class stands for in the legend (for "scaled", the middle of the ramp).
Rgb colourOfClass(kelgrid_2d::CostClass cost_class);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_COST_COLOURS_H
