// Reading maps in the common robot map format.
//
// A map is a YAML description beside an image:
//   image: floor.png            the image file, relative to the YAML file's folder
//   resolution: 0.05            metres per pixel, > 0
//   origin: [x, y, yaw]         world pose of the lower-left corner of the image's bottom row
//   negate: 0                   swap the black/white meaning (optional, default 0)
//   occupied_thresh: 0.65       in [0, 1] (not needed in raw mode)
//   free_thresh: 0.196          in [0, 1], at most occupied_thresh (below it in scale mode)
//   mode: trinary               trinary, scale or raw (optional, default trinary)
// Other fields are ignored, as other tools add their own.
//
// Each pixel becomes one occupancy value by these rules:
//   1. Its grey level x: the pixel itself in a grey image, else the average of its colour
//      channels, (R + G + B) / 3 rounded down. An alpha channel never enters x.
//   2. With negate, x becomes 255 - x. This applies in every mode.
//   3. The occupancy p = (255 - x) / 255: black is 1 (occupied), white 0 (free).
//   4. trinary: p > occupied_thresh gives 100, p < free_thresh gives 0, anything else -1
//      (unknown). Both comparisons are strict.
//      scale: a pixel that is not fully opaque (alpha < 255) gives -1; otherwise p >
//      occupied_thresh gives 100, p < free_thresh gives 0, and p in between gives
//      99 * (p - free_thresh) / (occupied_thresh - free_thresh), rounded to the nearest whole
//      number (0..99).
//      raw: x itself, 0..255 (values above 127 read back as negative in the signed grid; the
//      layers read them as unsigned).
// Image row 0 is the map's top row: it becomes the last grid row, so grid row 0 (lowest world y)
// is the image's bottom row and the map reads the right way up in an image viewer.
#include "kelgrid_2d/map_file.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "file_read.h"
#include "yaml_fields.h"

namespace kelgrid_2d {

namespace {

using detail::excerpt;
using detail::YamlFile;

MapMode parseMode(const YamlFile& file, const YAML::Node& node) {
  const std::string text = file.asString(node, "mode");
  if (text == "trinary") return MapMode::kTrinary;
  if (text == "scale") return MapMode::kScale;
  if (text == "raw") return MapMode::kRaw;
  file.fail(node, "mode", "expected trinary, scale or raw, got " + excerpt(text));
}

double readThreshold(const YamlFile& file, const YAML::Node& root, const char* key) {
  const YAML::Node node = file.member(root, "", key, true);
  const double value = file.asFiniteDouble(node, key);
  if (value < 0.0 || value > 1.0)
    file.fail(node, key, "expected a value from 0 to 1, got " + excerpt(node.Scalar()));
  return value;
}

// One table per opacity: the occupancy of every grey level, so a pixel costs one lookup.
using OccupancyTable = std::array<int8_t, 256>;

OccupancyTable occupancyTable(const MapDescription& map, bool opaque) {
  OccupancyTable table{};
  for (int grey = 0; grey < 256; ++grey) table[grey] = occupancyOfPixel(map, grey, opaque);
  return table;
}

std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A grid places cell edges at origin + i * resolution and finds a point's cell from
// (x - origin) / resolution. Where doubles are spaced more than a small part of a cell apart
// across the map's extent, neighbouring cells merge into one: refuse such a map rather than
// compose it silently into a few cells.
void checkExtent(const MapDescription& map, double origin, uint32_t cells, const char* field) {
  const double far = origin + static_cast<double>(cells) * map.resolution;
  const double largest = std::max(std::fabs(origin), std::fabs(far));
  const double spacing = std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
  if (!std::isfinite(far) || !(spacing <= map.resolution / 1024.0))
    throw MapFileError(map.yaml_path + ": " + field + ": " + number(origin) + " with " +
                       std::to_string(cells) + " cells of " + number(map.resolution) +
                       " m: cells so far out cannot be told apart in double precision");
}

}  // namespace

MapDescription readMapDescription(const std::string& yaml_path, const MapFileLimits& limits) {
  const YamlFile file(yaml_path, limits.max_description_bytes, "map description");
  const YAML::Node& root = file.requireMap(file.root(), "");
  MapDescription map;
  map.yaml_path = yaml_path;

  const YAML::Node image = file.member(root, "", "image", true);
  const std::string image_text = file.asString(image, "image");
  if (image_text.empty()) file.fail(image, "image", "expected a file name, got ''");
  map.image_path = detail::resolveBeside(yaml_path, image_text);

  const YAML::Node resolution = file.member(root, "", "resolution", true);
  map.resolution = file.asFiniteDouble(resolution, "resolution");
  if (map.resolution <= 0.0)
    file.fail(resolution, "resolution",
              "expected a positive number, got " + excerpt(resolution.Scalar()));
  // The grid message holds it as a 32-bit float: out of its normal range it would become 0,
  // infinite, or lose its digits.
  if (map.resolution < FLT_MIN || map.resolution > FLT_MAX)
    file.fail(resolution, "resolution",
              excerpt(resolution.Scalar()) +
                  " does not fit the map message's 32-bit float (1.2e-38 to 3.4e38 m)");

  const YAML::Node origin = file.member(root, "", "origin", true);
  file.requireSequence(origin, "origin");
  if (origin.size() != 3)
    file.fail(origin, "origin",
              "expected [x, y, yaw], got " + std::to_string(origin.size()) + " values");
  map.origin_x = file.asFiniteDouble(origin[0], "origin[0]");
  map.origin_y = file.asFiniteDouble(origin[1], "origin[1]");
  map.origin_yaw = file.asFiniteDouble(origin[2], "origin[2]");

  const YAML::Node negate = file.member(root, "", "negate", false);
  if (negate.IsDefined()) map.negate = file.asBool(negate, "negate");

  const YAML::Node mode = file.member(root, "", "mode", false);
  if (mode.IsDefined()) map.mode = parseMode(file, mode);

  // Raw mode reads no threshold; given anyway, they are still checked.
  const bool needs_thresholds = map.mode != MapMode::kRaw;
  if (needs_thresholds || root["occupied_thresh"])
    map.occupied_thresh = readThreshold(file, root, "occupied_thresh");
  if (needs_thresholds || root["free_thresh"])
    map.free_thresh = readThreshold(file, root, "free_thresh");
  if (needs_thresholds) {
    const YAML::Node free_node = root["free_thresh"];
    if (map.free_thresh > map.occupied_thresh)
      file.fail(free_node, "free_thresh", "must not exceed occupied_thresh");
    if (map.mode == MapMode::kScale && map.free_thresh == map.occupied_thresh)
      file.fail(free_node, "free_thresh", "must lie below occupied_thresh in scale mode");
  }
  return map;
}

int8_t occupancyOfPixel(const MapDescription& map, int grey, bool opaque) {
  const int x = map.negate ? 255 - grey : grey;
  if (map.mode == MapMode::kRaw) return static_cast<int8_t>(static_cast<uint8_t>(x));
  const double p = (255.0 - x) / 255.0;
  if (map.mode == MapMode::kScale && !opaque) return -1;
  if (p > map.occupied_thresh) return 100;
  if (p < map.free_thresh) return 0;
  if (map.mode == MapMode::kTrinary) return -1;
  const double ratio = (p - map.free_thresh) / (map.occupied_thresh - map.free_thresh);
  return static_cast<int8_t>(std::lround(99.0 * ratio));
}

nav_msgs::OccupancyGrid toOccupancyGrid(const MapDescription& map, const DecodedImage& image) {
  // An image made by hand rather than by decodeImage: the pixels must be what its sizes say.
  if (image.width < 0 || image.height < 0 || image.channels < 1 || image.channels > 4 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                                 static_cast<size_t>(image.channels))
    throw std::invalid_argument("toOccupancyGrid: an image of " + std::to_string(image.width) +
                                " x " + std::to_string(image.height) + " pixels of " +
                                std::to_string(image.channels) + " channels cannot hold " +
                                std::to_string(image.pixels.size()) + " bytes");
  checkExtent(map, map.origin_x, static_cast<uint32_t>(image.width), "origin[0]");
  checkExtent(map, map.origin_y, static_cast<uint32_t>(image.height), "origin[1]");
  nav_msgs::OccupancyGrid grid;
  grid.info.resolution = static_cast<float>(map.resolution);
  grid.info.width = static_cast<uint32_t>(image.width);
  grid.info.height = static_cast<uint32_t>(image.height);
  grid.info.origin.position.x = map.origin_x;
  grid.info.origin.position.y = map.origin_y;
  grid.info.origin.position.z = 0.0;
  grid.info.origin.orientation.z = std::sin(map.origin_yaw / 2.0);
  grid.info.origin.orientation.w = std::cos(map.origin_yaw / 2.0);

  const OccupancyTable opaque = occupancyTable(map, true);
  const OccupancyTable transparent = occupancyTable(map, false);
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  const int channels = image.channels;
  const bool has_alpha = channels == 2 || channels == 4;
  const int colour_channels = has_alpha ? channels - 1 : channels;
  grid.data.resize(width * height);

  for (size_t row = 0; row < height; ++row) {
    const unsigned char* in = image.pixels.data() + row * width * channels;
    int8_t* out = grid.data.data() + (height - 1 - row) * width;
    if (channels == 1) {
      for (size_t col = 0; col < width; ++col) out[col] = opaque[in[col]];
      continue;
    }
    for (size_t col = 0; col < width; ++col, in += channels) {
      const int grey = colour_channels == 1 ? in[0] : (in[0] + in[1] + in[2]) / 3;
      const bool is_opaque = !has_alpha || in[channels - 1] == 255;
      out[col] = (is_opaque ? opaque : transparent)[grey];
    }
  }
  return grid;
}

nav_msgs::OccupancyGrid loadMap(const std::string& yaml_path, MapDescription* description,
                                const MapFileLimits& limits) {
  const MapDescription map = readMapDescription(yaml_path, limits);
  const DecodedImage image = decodeImage(map.image_path, limits);
  if (description != nullptr) *description = map;
  return toOccupancyGrid(map, image);
}

}  // namespace kelgrid_2d
