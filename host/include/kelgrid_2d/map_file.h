#ifndef KELGRID_2D_MAP_FILE_H
#define KELGRID_2D_MAP_FILE_H

#include <nav_msgs/OccupancyGrid.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelgrid_2d {

// A map file that cannot be read as asked: missing, malformed, over a limit, or holding a field
// the reader refuses. The message is one line naming the file and, where there is one, the line
// and field ("floor.yaml:3: resolution: expected a positive number, got '0'").
class MapFileError : public std::runtime_error {
 public:
  explicit MapFileError(const std::string& message) : std::runtime_error(message) {}
};

enum class MapMode { kTrinary, kScale, kRaw };

// A map description in the common robot map format: a YAML file beside its image.
struct MapDescription {
  std::string yaml_path;
  std::string image_path;   // resolved against the YAML file's folder
  double resolution = 0.0;  // metres per cell
  double origin_x = 0.0;    // world position of the lower-left corner of the image's bottom row
  double origin_y = 0.0;
  double origin_yaw = 0.0;
  bool negate = false;
  double occupied_thresh = 0.65;
  double free_thresh = 0.196;
  MapMode mode = MapMode::kTrinary;
};

// Decoded pixels, row 0 the image's top row, `channels` bytes per pixel (1 grey, 2 grey+alpha,
// 3 RGB, 4 RGBA), 8 bits each.
struct DecodedImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<unsigned char> pixels;
};

// Reads and checks the YAML description; throws MapFileError naming the file, line and field.
MapDescription readMapDescription(const std::string& yaml_path);

// Decodes a PNG or binary (P5) PGM image (or anything else stb_image reads); MapFileError naming
// the file when it is missing or cannot be decoded.
DecodedImage decodeImage(const std::string& image_path);

// The occupancy value one pixel stands for, as the map's rules give it (see docs/map-files.md),
// in the grid's signed form: 0..100, or -1 for unknown (and 0..255 read as unsigned in raw mode).
int8_t occupancyOfPixel(const MapDescription& map, int grey, bool opaque);

// The image as an occupancy grid: width x height cells at the map's resolution and origin (its
// yaw as the orientation), image row 0 becoming the last grid row.
nav_msgs::OccupancyGrid toOccupancyGrid(const MapDescription& map, const DecodedImage& image);

// readMapDescription, decodeImage and toOccupancyGrid in one; the description read is stored in
// `*description` when that is not null.
nav_msgs::OccupancyGrid loadMap(const std::string& yaml_path,
                                MapDescription* description = nullptr);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_MAP_FILE_H
