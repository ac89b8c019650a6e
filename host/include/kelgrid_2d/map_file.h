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

// What the reader accepts at most, each checked before the memory is spent: a file's size from
// the file system before it is read, an image's cells from its header before it is decoded. The
// defaults hold any robot map we know of (2^28 cells is 16384 x 16384, 819 m square at 5 cm);
// raise them for larger maps, lower them for a host with little memory.
struct MapFileLimits {
  std::uint64_t max_description_bytes = std::uint64_t{1} << 20;  // the YAML file, 1 MiB
  std::uint64_t max_image_bytes = std::uint64_t{1} << 30;        // the image file, 1 GiB
  std::uint64_t max_cells = std::uint64_t{1} << 28;              // width x height of the image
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

// Reads and checks the YAML description; throws MapFileError naming the file, line and field. A
// resolution must survive conversion to the grid message's float (no 1e-300, no 1e39).
MapDescription readMapDescription(const std::string& yaml_path,
                                  const MapFileLimits& limits = MapFileLimits());

// Decodes a PGM image (binary P5 or plain P2, any maxval, 16-bit samples scaled to 8 bits), a
// PNG, or any other format stb_image reads (JPEG, BMP, GIF, TGA, PSD, HDR, PIC, binary PPM).
// MapFileError naming the file when it is missing, over a limit, truncated, or not decodable;
// a known format that is not read (TIFF, WebP, plain PPM, ...) is named.
DecodedImage decodeImage(const std::string& image_path,
                         const MapFileLimits& limits = MapFileLimits());

// The occupancy value one pixel stands for, as the map's rules give it (see docs/map-files.md),
// in the grid's signed form: 0..100, or -1 for unknown (and 0..255 read as unsigned in raw mode).
int8_t occupancyOfPixel(const MapDescription& map, int grey, bool opaque);

// The image as an occupancy grid: width x height cells at the map's resolution and origin (its
// yaw as the orientation), image row 0 becoming the last grid row. MapFileError naming the map's
// file when the origin is so far out that, across the map's extent, neighbouring cell edges can
// no longer be told apart in double precision (an origin of 1e300, say); std::invalid_argument
// when the pixels are not width x height x channels bytes (1 to 4 channels).
nav_msgs::OccupancyGrid toOccupancyGrid(const MapDescription& map, const DecodedImage& image);

// readMapDescription, decodeImage and toOccupancyGrid in one; the description read is stored in
// `*description` when that is not null.
nav_msgs::OccupancyGrid loadMap(const std::string& yaml_path, MapDescription* description = nullptr,
                                const MapFileLimits& limits = MapFileLimits());

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_MAP_FILE_H
