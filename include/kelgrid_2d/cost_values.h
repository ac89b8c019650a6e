#ifndef KELGRID_2D_COST_VALUES_H
#define KELGRID_2D_COST_VALUES_H

// The cost scale shared by every grid and layer. Ordered by value: critical 0, preferred 20,
// free 60, unpreferred 100, inscribed 253, lethal 254, unknown 255. The grid itself gives these
// no meaning; only the semantic layers do.
namespace kelgrid_2d {
static const unsigned char NO_INFORMATION = 255;
static const unsigned char LETHAL_OBSTACLE = 254;
static const unsigned char INSCRIBED_INFLATED_OBSTACLE = 253;
static const unsigned char CRITICAL_SPACE = 0;
static const unsigned char FREE_SPACE = 60;
static const unsigned char PREFERRED_SPACE = 20;
static const unsigned char UNPREFERRED_SPACE = 100;
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_COST_VALUES_H
