// The map reader against hand-computed pixels for every mode and image format, its limits, and
// its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kelgrid_2d/map_file.h>
#include <stb_image_write.h>

#include <fcntl.h>
#include <unistd.h>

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
    EXPECT_LT(std::string(e.what()).size(), 400u) << "not a short line";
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
        BadMapCase{"image_tiff", "image: t.tif\n" + kFields, "t.tif", std::string("II*\0\x08\0", 6),
                   "t.tif': TIFF images are not read; use PNG or PGM"},
        BadMapCase{"image_plain_ppm", "image: c.ppm\n" + kFields, "c.ppm", "P3\n1 1\n255\n0 0 0\n",
                   "plain PPM (P3) images are not read"},
        // Geometry the arithmetic cannot hold.
        BadMapCase{"resolution_below_float",
                   "image: g.pgm\nresolution: 1e-300\norigin: [0, 0, 0]\n"
                   "mode: raw\n",
                   "", "",
                   "m.yaml:2: resolution: '1e-300' does not fit the map message's 32-bit float"},
        BadMapCase{"resolution_above_float",
                   "image: g.pgm\nresolution: 1e39\norigin: [0, 0, 0]\n"
                   "mode: raw\n",
                   "", "", "resolution: '1e39' does not fit"},
        BadMapCase{"origin_far_out",
                   "image: g.pgm\nresolution: 0.05\norigin: [1e300, 0, 0]\n"
                   "mode: raw\n",
                   "", "",
                   "m.yaml: origin[0]: 1e+300 with 1 cells of 0.05 m: cells so far out cannot be "
                   "told apart"},
        BadMapCase{"origin_y_far_out",
                   "image: g.pgm\nresolution: 0.05\norigin: [0, -1e17, 0]\n"
                   "mode: raw\n",
                   "", "", "origin[1]: -1e+17"},
        // YAML that yaml-cpp alone would take silently.
        BadMapCase{"duplicate_key",
                   "image: g.pgm\nmode: raw\nresolution: 1\norigin: [0, 0, 0]\nmode: trinary\n", "",
                   "", "m.yaml:5: duplicate key 'mode' (first on line 2)"},
        BadMapCase{"duplicate_key_nested",
                   "image: g.pgm\nmode: raw\nresolution: 1\norigin: [0, 0, 0]\n"
                   "extra: {a: 1, b: 2, a: 3}\n",
                   "", "", "m.yaml:5: extra: duplicate key 'a' (first on line 5)"},
        BadMapCase{"nul_in_path", "image: \"g.pgm\\0.png\"\n" + kFields, "", "",
                   "m.yaml:1: image: text holds a NUL character: 'g.pgm\\x00.png'"},
        BadMapCase{"long_text_cut",
                   "image: g.pgm\nmode: " + std::string(5000, 'x') + "\n" + kFields, "", "",
                   "got '" + std::string(100, 'x') + "...' (5000 bytes)"},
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

// Grey maps by the Netpbm rules, in raw mode so the grid shows the 8-bit grey level read: each
// sample s is round(255 s / maxval), stated here as the definition in floating point.
struct PgmCase {
  const char* label;
  std::string bytes;
  std::vector<unsigned> samples;  // top row first, as in the file
  unsigned maxval;
};

class MapFilePgm : public testing::TestWithParam<PgmCase> {};

TEST_P(MapFilePgm, ReadsSamplesScaledByMaxval) {
  const PgmCase& c = GetParam();
  TempFolder folder;
  folder.write("p.pgm", c.bytes);
  const std::string yaml = folder.write("p.yaml", mapYaml("p.pgm", "mode: raw\n"));
  const nav_msgs::OccupancyGrid grid = loadMap(yaml, nullptr);
  ASSERT_EQ(grid.data.size(), c.samples.size());
  // One-row images: the grid row is the image row.
  for (size_t i = 0; i < c.samples.size(); ++i)
    EXPECT_EQ(static_cast<uint8_t>(grid.data[i]), std::lround(255.0 * c.samples[i] / c.maxval))
        << "sample " << i;
}

std::string be16(std::initializer_list<unsigned> samples) {
  std::string out;
  for (unsigned s : samples) out += {static_cast<char>(s >> 8), static_cast<char>(s & 0xff)};
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MapFilePgm,
    testing::Values(
        PgmCase{"plain_with_comments",
                "P2\n# made by hand\n4 1 # width height\n255\n0 7\n128\t255",
                {0, 7, 128, 255},
                255},
        PgmCase{"plain_maxval_1", "P2 3 1 1\n1 0 1\n", {1, 0, 1}, 1},
        PgmCase{"binary_maxval_1", std::string("P5 2 1 1\n\x01\x00", 11), {1, 0}, 1},
        PgmCase{"binary_maxval_15", "P5 3 1 15\n\x0f\x08\x01", {15, 8, 1}, 15},
        // The one whitespace byte after maxval ends the header: a first sample of 32 (a space)
        // and of 35 ('#') are samples, not more header.
        PgmCase{"binary_sample_is_space", "P5 2 1 255\n #", {32, 35}, 255},
        PgmCase{"binary_16_bit",
                "P5 4 1 65535\n" + be16({0, 32768, 257, 65535}),
                {0, 32768, 257, 65535},
                65535},
        PgmCase{"binary_maxval_1000", "P5 3 1 1000\n" + be16({0, 500, 1000}), {0, 500, 1000}, 1000},
        PgmCase{"plain_16_bit", "P2 2 1 65535 65535 1", {65535, 1}, 65535},
        PgmCase{"trailing_bytes_ignored", "P5 1 1 255\n\x10P5 1 1 255\n\x20", {16}, 255}),
    [](const testing::TestParamInfo<PgmCase>& info) { return info.param.label; });

// maxval 1 means 1 is white: an all-white map of maxval 1 is free space, not an obstacle.
TEST(MapFilePgmMeaning, AllWhiteAtMaxvalOneIsFree) {
  TempFolder folder;
  folder.write("w.pgm", std::string("P5 3 1 1\n\x01\x01\x01", 12));
  const std::string yaml =
      folder.write("w.yaml", mapYaml("w.pgm", "occupied_thresh: 0.65\nfree_thresh: 0.196\n"));
  const nav_msgs::OccupancyGrid grid = loadMap(yaml, nullptr);
  EXPECT_EQ(std::vector<int>(grid.data.begin(), grid.data.end()), (std::vector<int>{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Pgm, BadMap,
    testing::Values(
        BadMapCase{"p5_no_pixels", "image: b.pgm\n" + kFields, "b.pgm", "P5\n2 2\n255\n",
                   "b.pgm': binary PGM (P5) pixel data ends after 0 of 4 bytes"},
        BadMapCase{"p5_header_cut", "image: b.pgm\n" + kFields, "b.pgm", "P5\n2 2\n255",
                   "expected one whitespace byte after maxval, got the end of the file"},
        BadMapCase{"p5_short", "image: b.pgm\n" + kFields, "b.pgm", "P5\n2 2\n255\n\x01\x02",
                   "pixel data ends after 2 of 4 bytes"},
        BadMapCase{"p5_16_bit_short", "image: b.pgm\n" + kFields, "b.pgm", "P5 2 1 65535\n\x01\x02",
                   "pixel data ends after 2 of 4 bytes"},
        BadMapCase{"p2_short", "image: b.pgm\n" + kFields, "b.pgm", "P2 3 1 255\n0 1",
                   "plain PGM (P2) pixel data of 4 bytes cannot hold 3 samples"},
        BadMapCase{"p2_ends_early", "image: b.pgm\n" + kFields, "b.pgm", "P2 2 1 255\n0     ",
                   "plain PGM (P2) pixel data ends after 1 of 2 samples"},
        BadMapCase{"p2_not_a_number", "image: b.pgm\n" + kFields, "b.pgm", "P2 2 1 255\n0 -1 ",
                   "expected a sample at pixel (1, 0), got '-1 '"},
        BadMapCase{"maxval_0", "image: b.pgm\n" + kFields, "b.pgm", "P5 1 1 0\n\x00",
                   "binary PGM (P5) maxval is 0, expected 1 to 65535"},
        BadMapCase{"maxval_too_large", "image: b.pgm\n" + kFields, "b.pgm", "P2 1 1 65536\n0",
                   "plain PGM (P2) maxval exceeds 65535"},
        BadMapCase{"sample_above_maxval", "image: b.pgm\n" + kFields, "b.pgm", "P2 2 1 9\n9 10",
                   "a sample at pixel (1, 0) exceeds 9"},
        BadMapCase{"p5_sample_above_maxval", "image: b.pgm\n" + kFields, "b.pgm",
                   "P5 1 1 300\n\x01\x2d", "sample 301 at pixel (0, 0) exceeds maxval 300"},
        BadMapCase{"zero_width", "image: b.pgm\n" + kFields, "b.pgm", "P5 0 1 255\n",
                   "binary PGM (P5) of 0 x 1 pixels holds no map"},
        BadMapCase{"width_text", "image: b.pgm\n" + kFields, "b.pgm", "P2 wide 1 255\n",
                   "expected plain PGM (P2) width, got 'wide 1 255\\x0a'"},
        BadMapCase{"width_beyond_int", "image: b.pgm\n" + kFields, "b.pgm",
                   "P5 99999999999 1 255\n", "binary PGM (P5) width exceeds 2147483647"},
        // 26 bytes declaring 2 gigapixels: refused on the header, before the pixels are allocated.
        BadMapCase{"p5_gigapixel_header", "image: b.pgm\n" + kFields, "b.pgm",
                   "P5\n46340 46340\n255\n",
                   "46340 x 46340 = 2147395600 pixels, more than the limit of 268435456"}),
    [](const testing::TestParamInfo<BadMapCase>& info) { return info.param.label; });

namespace {

// An 8-bit grey PNG header declaring width x height pixels, and no pixel data.
std::string pngHeader(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(v >> shift & 0xff);
  png += std::string("\x08\0\0\0\0", 5);  // depth 8, grey, no interlace
  png += std::string(4, '\0');            // the CRC, which the header check does not read
  return png;
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const MapFileError& e) {
    return e.what();
  }
  return "(accepted)";
}

}  // namespace

// Every input has a limit, checked before memory is spent on it.
TEST(MapFileLimits, RefuseBeforeSpendingMemory) {
  TempFolder folder;
  folder.write("g.pgm", pgmBytes(4, 4, std::vector<unsigned char>(16, 0)));
  const std::string yaml = folder.write("g.yaml", mapYaml("g.pgm", "mode: raw\n"));

  // A PNG of a few dozen bytes declaring 100000 x 100000 pixels.
  folder.write("huge.png", pngHeader(100000, 100000));
  EXPECT_THAT(errorOf([&] { kelgrid_2d::decodeImage(folder.file("huge.png")); }),
              HasSubstr("huge.png': 100000 x 100000 = 10000000000 pixels, more than the limit"));

  // A PNG whose header declares 1 x 1 pixels but whose data inflates to 4 MB (here: the data of
  // 2048 x 2048 zeros under a patched header; the decoder reads no checksum). Refused as soon as
  // the decoder's buffer would outgrow what the header allows, not after inflating it all.
  std::string bomb = pngBytes(2048, 2048, 1, std::vector<unsigned char>(2048 * 2048, 0));
  bomb.replace(16, 8, std::string("\0\0\0\1\0\0\0\1", 8));
  folder.write("bomb.png", bomb);
  EXPECT_THAT(errorOf([&] { kelgrid_2d::decodeImage(folder.file("bomb.png")); }),
              HasSubstr("bomb.png': its data decodes to more than its header's 1 x 1 pixels hold"));

  // A 3 GB image file, sparse so the test costs no disk: refused on its size, never read.
  const std::string big = folder.file("big.png");
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
  ::close(fd);
  EXPECT_EQ(errorOf([&] { kelgrid_2d::decodeImage(big); }),
            "cannot read '" + big + "': the image is larger than the limit of 1073741824 bytes");

  // Lowered limits apply to the description, the image file and the cells, PNG and PGM alike.
  kelgrid_2d::MapFileLimits small;
  small.max_description_bytes = 20;
  EXPECT_THAT(errorOf([&] { loadMap(yaml, nullptr, small); }),
              HasSubstr("the map description is larger than the limit of 20 bytes"));
  small = kelgrid_2d::MapFileLimits();
  small.max_image_bytes = 20;
  EXPECT_THAT(errorOf([&] { loadMap(yaml, nullptr, small); }),
              HasSubstr("the image is larger than the limit of 20 bytes"));
  small = kelgrid_2d::MapFileLimits();
  small.max_cells = 15;
  EXPECT_THAT(errorOf([&] { loadMap(yaml, nullptr, small); }),
              HasSubstr("4 x 4 = 16 pixels, more than the limit of 15"));
  folder.write("g.png", pngBytes(4, 4, 1, std::vector<unsigned char>(16, 0)));
  EXPECT_THAT(errorOf([&] { kelgrid_2d::decodeImage(folder.file("g.png"), small); }),
              HasSubstr("4 x 4 = 16 pixels, more than the limit of 15"));
  small.max_cells = 16;
  EXPECT_EQ(loadMap(yaml, nullptr, small).data.size(), 16u);
}
