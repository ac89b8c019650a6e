// The map reader against hand-computed pixels for every mode, and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kelgrid_2d/map_file.h>
#include <stb_image_write.h>

#include <cmath>

#include "../compose/temp_folder.h"

using kelgrid_2d::loadMap;
using kelgrid_2d::MapDescription;
using kelgrid_2d::MapFileError;
using kelgrid_test::pgmBytes;
using kelgrid_test::TempFolder;
using testing::HasSubstr;

namespace {

std::string mapYaml(const std::string& image, const std::string& extra) {
  return "image: " + image + "\nresolution: 0.05\norigin: [1.5, -2.0, 0.0]\n" + extra;
}

// Reads a one-row grey image through a map with the given fields; returns the grid's bytes.
std::vector<int> convertRow(const std::vector<unsigned char>& grey, const std::string& fields) {
  TempFolder folder;
  folder.write("row.pgm", pgmBytes(static_cast<int>(grey.size()), 1, grey));
  const std::string yaml = folder.write("row.yaml", mapYaml("row.pgm", fields));
  const nav_msgs::OccupancyGrid grid = loadMap(yaml, nullptr);
  return std::vector<int>(grid.data.begin(), grid.data.end());
}

std::string pngBytes(int width, int height, int channels, const std::vector<unsigned char>& px) {
  std::string bytes;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
      },
      &bytes, width, height, channels, px.data(), width * channels);
  return bytes;
}

}  // namespace

// p = (255 - x) / 255 with occupied 0.65 and free 0.196:
//   x = 0: p = 1 -> 100;  x = 89: p = 0.65098 -> 100;  x = 90: p = 0.64706 -> -1;
//   x = 205: p = 0.196078 -> -1 (not below 0.196);  x = 206: p = 0.19216 -> 0;  x = 255 -> 0.
TEST(MapFileConversion, TrinaryThresholdsAreStrict) {
  EXPECT_EQ(convertRow({0, 89, 90, 205, 206, 255},
                       "occupied_thresh: 0.65\nfree_thresh: 0.196\nnegate: 0\n"),
            (std::vector<int>{100, 100, -1, -1, 0, 0}));
}

// Negate swaps black and white before p; thresholds keep their meaning.
TEST(MapFileConversion, NegateSwapsBlackAndWhite) {
  EXPECT_EQ(
      convertRow({0, 255, 166, 165}, "occupied_thresh: 0.65\nfree_thresh: 0.196\nnegate: 1\n"),
      (std::vector<int>{0, 100, 100, -1}));
}

// Scale with occupied 0.9, free 0.1, value round(99 (p - 0.1) / 0.8):
//   x = 25: p = 0.90196 -> 100;  x = 51: p = 0.8 -> 86.625 -> 87;  x = 128: p = 0.498039 ->
//   49.257 -> 49;  x = 229: p = 0.10196 -> 0.243 -> 0;  x = 230: p = 0.09804 -> 0.
TEST(MapFileConversion, ScaleGradesBetweenThresholds) {
  EXPECT_EQ(
      convertRow({25, 51, 128, 229, 230}, "occupied_thresh: 0.9\nfree_thresh: 0.1\nmode: scale\n"),
      (std::vector<int>{100, 87, 49, 0, 0}));
}

// Raw keeps the grey level (255 reads back as -1 in the signed grid); negate still applies.
TEST(MapFileConversion, RawKeepsGreyLevel) {
  EXPECT_EQ(convertRow({0, 37, 100, 255}, "mode: raw\n"), (std::vector<int>{0, 37, 100, -1}));
  EXPECT_EQ(convertRow({0, 37, 255}, "mode: raw\nnegate: true\n"),
            (std::vector<int>{-1, static_cast<int8_t>(218), 0}));
}

// Colour averages R, G and B (rounded down); alpha makes a pixel unknown in scale mode only.
TEST(MapFileConversion, ColourAverageAndAlpha) {
  TempFolder folder;
  // RGBA: (10, 20, 31) -> 20; (128, 128, 128) opaque -> 128; the same at alpha 254; red -> 85.
  folder.write(
      "rgba.png",
      pngBytes(4, 1, 4, {10, 20, 31, 255, 128, 128, 128, 255, 128, 128, 128, 254, 255, 0, 0, 255}));
  const auto convert = [&](const std::string& fields) {
    const std::string yaml = folder.write("rgba.yaml", mapYaml("rgba.png", fields));
    const nav_msgs::OccupancyGrid grid = loadMap(yaml, nullptr);
    return std::vector<int>(grid.data.begin(), grid.data.end());
  };
  EXPECT_EQ(convert("mode: raw\n"),
            (std::vector<int>{20, static_cast<int8_t>(128), static_cast<int8_t>(128), 85}));
  // Scale 0.9 / 0.1: x = 20 -> p = 0.92157 -> 100; x = 128 -> 49; x = 85 -> p = 0.6667 -> 70.1
  // -> 70.
  EXPECT_EQ(convert("occupied_thresh: 0.9\nfree_thresh: 0.1\nmode: scale\n"),
            (std::vector<int>{100, 49, -1, 70}));
  // Trinary ignores alpha: x = 128 -> p = 0.498 -> -1 either way; x = 85 -> p = 0.667 -> 100.
  EXPECT_EQ(convert("occupied_thresh: 0.65\nfree_thresh: 0.196\n"),
            (std::vector<int>{100, -1, -1, 100}));
}

// Image row 0 is the map's top: it becomes the last grid row. Geometry comes from the YAML.
TEST(MapFileConversion, TopImageRowBecomesLastGridRow) {
  TempFolder folder;
  // 2 x 3, rows top first: (0, 1), (2, 3), (4, 5) in raw mode.
  folder.write("g.pgm", pgmBytes(2, 3, {0, 1, 2, 3, 4, 5}));
  const std::string yaml = folder.write("sub/../g.yaml", mapYaml("g.pgm", "mode: raw\n"));
  MapDescription description;
  const nav_msgs::OccupancyGrid grid = loadMap(yaml, &description);
  EXPECT_EQ(grid.info.width, 2u);
  EXPECT_EQ(grid.info.height, 3u);
  EXPECT_FLOAT_EQ(grid.info.resolution, 0.05f);
  EXPECT_DOUBLE_EQ(grid.info.origin.position.x, 1.5);
  EXPECT_DOUBLE_EQ(grid.info.origin.position.y, -2.0);
  EXPECT_DOUBLE_EQ(grid.info.origin.orientation.w, 1.0);
  EXPECT_EQ(std::vector<int>(grid.data.begin(), grid.data.end()),
            (std::vector<int>{4, 5, 2, 3, 0, 1}));
  EXPECT_EQ(description.image_path, folder.file("g.pgm"));
}

TEST(MapFileConversion, YawBecomesOrientation) {
  TempFolder folder;
  folder.write("g.pgm", pgmBytes(1, 1, {0}));
  const std::string yaml =
      folder.write("g.yaml", "image: g.pgm\nresolution: 1\norigin: [0, 0, 0.5]\nmode: raw\n");
  const nav_msgs::OccupancyGrid grid = loadMap(yaml, nullptr);
  EXPECT_DOUBLE_EQ(grid.info.origin.orientation.z, std::sin(0.25));
  EXPECT_DOUBLE_EQ(grid.info.origin.orientation.w, std::cos(0.25));
}

struct BadMapCase {
  const char* label;
  std::string yaml;        // the map description (beside a valid image g.pgm)
  std::string image_name;  // written with `image_bytes` when not empty
  std::string image_bytes;
  std::string expected;  // part of the message
};

class BadMap : public testing::TestWithParam<BadMapCase> {};

TEST_P(BadMap, NamesFileAndField) {
  const BadMapCase& c = GetParam();
  TempFolder folder;
  folder.write("g.pgm", pgmBytes(1, 1, {0}));
  if (!c.image_name.empty()) folder.write(c.image_name, c.image_bytes);
  const std::string yaml = folder.write("m.yaml", c.yaml);
  try {
    loadMap(yaml, nullptr);
    FAIL() << "accepted";
  } catch (const MapFileError& e) {
    EXPECT_THAT(e.what(), HasSubstr(c.expected));
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
  }
}

const std::string kFields =
    "resolution: 0.05\norigin: [0, 0, 0]\nfree_thresh: 0.2\n"
    "occupied_thresh: 0.6\n";

INSTANTIATE_TEST_SUITE_P(
    Table, BadMap,
    testing::Values(
        BadMapCase{"malformed", "image: [g.pgm\n", "", "", "m.yaml:2: malformed YAML"},
        BadMapCase{"not_a_mapping", "- 1\n- 2\n", "", "", "expected a mapping"},
        BadMapCase{"no_image", kFields, "", "", "m.yaml:1: missing field 'image'"},
        BadMapCase{"image_list", "image: [a]\n" + kFields, "", "", "image: expected text"},
        BadMapCase{"resolution_text", "image: g.pgm\nresolution: fine\norigin: [0, 0, 0]\n", "", "",
                   "m.yaml:2: resolution: expected a finite number, got 'fine'"},
        BadMapCase{"resolution_zero", "image: g.pgm\nresolution: 0\norigin: [0, 0, 0]\n", "", "",
                   "resolution: expected a positive number"},
        BadMapCase{"origin_short", "image: g.pgm\nresolution: 1\norigin: [0, 0]\n", "", "",
                   "origin: expected [x, y, yaw], got 2 values"},
        BadMapCase{"origin_nan", "image: g.pgm\nresolution: 1\norigin: [0, .nan, 0]\n", "", "",
                   "origin[1]: expected a finite number"},
        BadMapCase{"negate_text", "image: g.pgm\nnegate: maybe\n" + kFields, "", "",
                   "negate: expected true, false, 0 or 1, got 'maybe'"},
        BadMapCase{"mode_unknown", "image: g.pgm\nmode: binary\n" + kFields, "", "",
                   "mode: expected trinary, scale or raw, got 'binary'"},
        BadMapCase{"no_threshold", "image: g.pgm\nresolution: 1\norigin: [0, 0, 0]\n", "", "",
                   "missing field 'occupied_thresh'"},
        BadMapCase{"threshold_range",
                   "image: g.pgm\nresolution: 1\norigin: [0, 0, 0]\noccupied_thresh: 1.5\n"
                   "free_thresh: 0.1\n",
                   "", "", "occupied_thresh: expected a value from 0 to 1"},
        BadMapCase{"free_above_occupied",
                   "image: g.pgm\nresolution: 1\norigin: [0, 0, 0]\noccupied_thresh: 0.3\n"
                   "free_thresh: 0.4\n",
                   "", "", "free_thresh: must not exceed occupied_thresh"},
        BadMapCase{"scale_equal_thresholds",
                   "image: g.pgm\nresolution: 1\norigin: [0, 0, 0]\noccupied_thresh: 0.4\n"
                   "free_thresh: 0.4\nmode: scale\n",
                   "", "", "must lie below occupied_thresh in scale mode"},
        BadMapCase{"image_missing", "image: none.png\n" + kFields, "", "",
                   "none.png': No such file or directory"},
        BadMapCase{"image_undecodable", "image: text.png\n" + kFields, "text.png",
                   "this is not a picture", "cannot decode image '"},
        BadMapCase{"image_plain_pgm", "image: plain.pgm\n" + kFields, "plain.pgm",
                   "P2\n1 1\n255\n0\n", "cannot decode image '"},
        BadMapCase{"image_is_folder", "image: .\n" + kFields, "", "", "not a regular file"}),
    [](const testing::TestParamInfo<BadMapCase>& info) { return info.param.label; });

TEST(BadMapFile, MissingDescriptionNamesIt) {
  try {
    loadMap("/nonexistent/map.yaml", nullptr);
    FAIL() << "accepted";
  } catch (const MapFileError& e) {
    EXPECT_STREQ(e.what(), "cannot read '/nonexistent/map.yaml': No such file or directory");
  }
}
