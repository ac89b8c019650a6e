#ifndef KELGRID_2D_HOST_PGM_IMAGE_H
#define KELGRID_2D_HOST_PGM_IMAGE_H

#include <cstdint>
#include <string>

#include "kelgrid_2d/map_file.h"

// In-tree helpers of the map reader; not installed.
namespace kelgrid_2d {
namespace detail {

// True when the bytes begin with the magic of a grey map, "P2" (plain) or "P5" (binary).
bool isPgm(const std::string& bytes);

// Decodes a grey map by the Netpbm rules: a header of magic, width, height and maxval (1 to
// 65535) separated by whitespace, '#' comments to the end of their line allowed between them;
// then, in P5, after exactly one whitespace byte, width x height samples of one byte (maxval
// below 256) or two bytes, most significant first; in P2, the samples as decimal numbers
// separated by whitespace. Each sample s becomes the 8-bit grey level round(255 s / maxval), so
// any maxval means what the format says: 0 black, maxval white. A sample above maxval, a zero
// size, missing or short pixel data are refused, as is a header whose width x height exceeds
// `max_cells` (before any pixel memory is taken). Bytes after the last sample are ignored, as
// Netpbm does for a file of several images. Throws MapFileError "cannot decode image '<path>':
// <reason>".
DecodedImage decodePgm(const std::string& bytes, const std::string& path, std::uint64_t max_cells);

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_PGM_IMAGE_H
