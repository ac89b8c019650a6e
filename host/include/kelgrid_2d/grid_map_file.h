#ifndef KELGRID_2D_GRID_MAP_FILE_H
#define KELGRID_2D_GRID_MAP_FILE_H

#include <string>

#include "kelgrid_2d/kelgrid_2d.h"
#include "kelgrid_2d/map_file.h"

namespace kelgrid_2d {

// A grid saved as a map file in the common robot map format, and read back exactly: a YAML
// description in raw mode (each pixel's grey level is the cost itself) beside a lossless grey
// image of the costs, top row first as the format requires (the grid's last row, highest world
// y, is the image's first). Other tools read it as a map; loadGridFromMapFile gives back every
// cost, the size, the resolution and the origin unchanged.

enum class MapImageFormat {
  kPgm,  // binary PGM (P5), maxval 255: a header and the bytes, written fast
  kPng,  // 8-bit grey PNG: smaller, for at most 2^28 cells
};

// The grid's costs as the bytes of an image file. std::invalid_argument for a grid without cells,
// and for PNG beyond 2^28 cells (its encoder counts bytes in 32 bits).
std::string encodeGridImage(const Kelgrid2D& grid, MapImageFormat format);

// The text of the description of that image, named `image_file` (relative to the description's
// folder): raw mode, the grid's resolution and origin written so that they read back as the same
// doubles, yaw 0, negate 0 and the usual thresholds for tools that require them.
std::string gridMapDescription(const Kelgrid2D& grid, const std::string& image_file);

// Writes the description to `yaml_path` and the image beside it, named as the description with
// the extension .pgm or .png ("site/floor.yaml" and "site/floor.pgm"). Each file is written under
// a temporary name and renamed into place, the image first, so a reader never sees a part of
// either. Throws std::system_error naming the file that could not be written, and
// std::invalid_argument as encodeGridImage does.
void saveGridAsMapFile(const Kelgrid2D& grid, const std::string& yaml_path,
                       MapImageFormat format = MapImageFormat::kPgm);

// Reads a map file into `grid`, which takes the image's size and the description's resolution and
// origin (the doubles written in it, not the float of the map message); cell (x, y) is the map's
// value there read as unsigned. A file that saveGridAsMapFile wrote (or any raw-mode map) gives
// back the costs exactly; a trinary or scale map gives 0..100, and 255 where unknown. Throws
// MapFileError, leaving the grid as it was, for what loadMap refuses and for an origin yaw other
// than 0 (a grid is not rotated).
void loadGridFromMapFile(const std::string& yaml_path, Kelgrid2D& grid,
                         const MapFileLimits& limits = MapFileLimits());

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_GRID_MAP_FILE_H
