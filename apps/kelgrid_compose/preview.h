#ifndef KELGRID_COMPOSE_PREVIEW_H
#define KELGRID_COMPOSE_PREVIEW_H

#include <kelgrid_2d/kelgrid_2d.h>

#include <cstdint>
#include <vector>

#include "rgb_image.h"

namespace kelgrid_compose {

// The whole grid in colour, seen from above: world y up, so the grid's last row is the picture's
// top row (the grey map saveMap writes shows row 0 at the top instead). Each cell becomes a
// square of `cellPixels` pixels; the legend stands to the right.
RgbImage renderPreview(const kelgrid_2d::Kelgrid2D& grid);

// Pixels per cell: enlarges small grids to about 800 pixels across, at most 8 per cell.
int previewCellPixels(unsigned int size_x, unsigned int size_y);

// The picture as PNG file bytes.
std::vector<uint8_t> encodePng(const RgbImage& image);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_PREVIEW_H
