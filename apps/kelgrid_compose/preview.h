#ifndef KELGRID_COMPOSE_PREVIEW_H
#define KELGRID_COMPOSE_PREVIEW_H

#include <kelgrid_2d/kelgrid_2d.h>

#include <cstdint>
#include <vector>

#include "rgb_image.h"

namespace kelgrid_compose {

// The map part of a preview is at most this many pixels each way; a larger grid is scaled down.
constexpr unsigned int kMaxPreviewSide = 8192;

// The whole grid in colour, seen from above: world y up, so the grid's last row is the picture's
// top row (the grey map saveMap writes shows row 0 at the top instead). Each cell becomes a
// square of previewCellPixels pixels; a grid wider or higher than kMaxPreviewSide cells is
// shown in blocks of previewCellsPerPixel cells each way instead, each pixel in the colour of
// its block's highest cost, and the legend says so. The legend stands to the right. Only the
// preview is scaled: master.pgm always holds every cell.
RgbImage renderPreview(const kelgrid_2d::Kelgrid2D& grid);

// Pixels per cell: enlarges small grids to about 800 pixels across, at most 8 per cell.
int previewCellPixels(unsigned int size_x, unsigned int size_y);
// Cells per pixel, each way: 1 up to kMaxPreviewSide cells, then the least that fits.
unsigned int previewCellsPerPixel(unsigned int size_x, unsigned int size_y);

// The picture as PNG file bytes. A picture the encoder cannot represent (its buffers are sized
// in int) throws std::length_error before the encoder sees it.
std::vector<uint8_t> encodePng(const RgbImage& image);

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_PREVIEW_H
