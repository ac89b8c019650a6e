#ifndef KELGRID_COMPOSE_LEGEND_H
#define KELGRID_COMPOSE_LEGEND_H

#include <string>

#include "rgb_image.h"

namespace kelgrid_compose {

// The preview's legend: a swatch and a label for every cost class, the scaled costs as a ramp.
int legendWidth();
int legendHeight();
void drawLegend(RgbImage& image, int left, int top);

// Draws text with its top left corner at (left, top), each font unit `scale` pixels.
void drawText(RgbImage& image, int left, int top, const std::string& text, Rgb colour, int scale);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_LEGEND_H
