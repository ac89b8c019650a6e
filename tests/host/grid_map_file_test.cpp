// A grid saved as a map file and read back: every cost, the size, resolution and origin come back
// exactly, and the image is what other tools expect (top row first, lossless).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kelgrid_2d/grid_map_file.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <cmath>
#include <stdexcept>
#include <system_error>

#include "../compose/temp_folder.h"

using kelgrid_2d::Kelgrid2D;
using kelgrid_2d::MapImageFormat;
using kelgrid_test::readFile;
using kelgrid_test::TempFolder;
using testing::HasSubstr;

namespace {

struct RoundTripCase {
  const char* label;
  MapImageFormat format;
  unsigned width, height;
  double resolution, origin_x, origin_y;
};

// Costs that run through all 256 values (when there are that many cells) in a scattered order.
Kelgrid2D patternGrid(const RoundTripCase& c) {
  Kelgrid2D grid(c.width, c.height, c.resolution, c.origin_x, c.origin_y, 0);
  for (unsigned y = 0; y < c.height; ++y)
    for (unsigned x = 0; x < c.width; ++x)
      grid.setCost(x, y, static_cast<unsigned char>((y * c.width + x) * 97 + 13));
  return grid;
}

class GridMapFileRoundTrip : public testing::TestWithParam<RoundTripCase> {};

}  // namespace

TEST_P(GridMapFileRoundTrip, GivesBackTheGridExactly) {
  const RoundTripCase& c = GetParam();
  TempFolder folder;
  const Kelgrid2D saved = patternGrid(c);
  const std::string yaml = folder.file("site/grid.yaml");
  std::filesystem::create_directories(folder.file("site"));
  kelgrid_2d::saveGridAsMapFile(saved, yaml, c.format);

  Kelgrid2D loaded(1, 1, 1.0, 0.0, 0.0, 7);
  kelgrid_2d::loadGridFromMapFile(yaml, loaded);
  ASSERT_EQ(loaded.getSizeInCellsX(), c.width);
  ASSERT_EQ(loaded.getSizeInCellsY(), c.height);
  EXPECT_EQ(loaded.getResolution(), c.resolution);
  EXPECT_EQ(loaded.getOriginX(), c.origin_x);
  EXPECT_EQ(loaded.getOriginY(), c.origin_y);
  for (unsigned y = 0; y < c.height; ++y)
    for (unsigned x = 0; x < c.width; ++x)
      ASSERT_EQ(loaded.getCost(x, y), saved.getCost(x, y)) << "cell (" << x << ", " << y << ")";

  // The image, decoded independently: its first row is the grid's last (highest world y).
  const std::string image =
      folder.file(c.format == MapImageFormat::kPgm ? "site/grid.pgm" : "site/grid.png");
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(image.c_str(), &w, &h, &n, 0);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(n, 1) << "a grey image";
  ASSERT_EQ(static_cast<unsigned>(w), c.width);
  ASSERT_EQ(static_cast<unsigned>(h), c.height);
  for (unsigned row = 0; row < c.height; ++row)
    for (unsigned x = 0; x < c.width; ++x)
      EXPECT_EQ(px[row * c.width + x], saved.getCost(x, c.height - 1 - row));
  stbi_image_free(px);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GridMapFileRoundTrip,
    testing::Values(
        // 257 x 3 holds every value 0..255; odd sizes catch a row length taken for another.
        RoundTripCase{"pgm_all_values", MapImageFormat::kPgm, 257, 3, 0.05, -12.5, 3.25},
        RoundTripCase{"png_all_values", MapImageFormat::kPng, 257, 3, 0.05, -12.5, 3.25},
        // Values that need all 17 digits to read back as the same double.
        RoundTripCase{"pgm_odd_digits", MapImageFormat::kPgm, 17, 31, 0.1 + 0.2, 1.0 / 3.0,
                      -2.0 / 7.0},
        RoundTripCase{"png_odd_digits", MapImageFormat::kPng, 31, 17, 0.1 + 0.2, 1e-7, -123456.789},
        RoundTripCase{"pgm_one_cell", MapImageFormat::kPgm, 1, 1, 2.5, 0.0, -0.0},
        RoundTripCase{"png_one_column", MapImageFormat::kPng, 1, 300, 0.01, 5.0, 5.0}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.label; });

// The description is one other readers take: raw mode, numbers with a decimal point (a YAML 1.1
// reader takes "1e-05" for text), the image named beside it.
TEST(GridMapFileDescription, ReadsAsNumbersElsewhere) {
  const Kelgrid2D grid(2, 2, 1e-5, 0.0, 1e20, 0);
  const std::string text = kelgrid_2d::gridMapDescription(grid, "a b.pgm");
  EXPECT_THAT(text, HasSubstr("image: 'a b.pgm'\n"));
  EXPECT_THAT(text, HasSubstr("mode: raw\n"));
  EXPECT_THAT(text, HasSubstr("resolution: 1.0e-05\n"));
  EXPECT_THAT(text, HasSubstr("origin: [0.0, 1.0e+20, 0.0]\n"));
}

TEST(GridMapFileErrors, RefusalsNameTheFileAndLeaveTheGrid) {
  TempFolder folder;
  // An empty grid has no image; a PNG is refused beyond what its encoder can count.
  EXPECT_THROW(kelgrid_2d::encodeGridImage(Kelgrid2D(), MapImageFormat::kPgm),
               std::invalid_argument);
  // A folder that does not exist: the error names the file, and nothing is left behind.
  const Kelgrid2D grid(3, 2, 0.5, 0.0, 0.0, 9);
  try {
    kelgrid_2d::saveGridAsMapFile(grid, folder.file("missing/g.yaml"));
    FAIL() << "saved";
  } catch (const std::system_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot write '" + folder.file("missing/g.pgm") + "'"));
  }
  // A yawed map cannot become a grid; the grid keeps what it had.
  folder.write("g.pgm", kelgrid_test::pgmBytes(1, 1, {5}));
  const std::string yaml =
      folder.write("g.yaml", "image: g.pgm\nmode: raw\nresolution: 1\norigin: [0, 0, 0.5]\n");
  Kelgrid2D kept(3, 2, 0.5, 1.0, 2.0, 9);
  try {
    kelgrid_2d::loadGridFromMapFile(yaml, kept);
    FAIL() << "loaded";
  } catch (const kelgrid_2d::MapFileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("g.yaml: origin[2]: yaw is 0.5"));
  }
  EXPECT_EQ(kept.getSizeInCellsX(), 3u);
  EXPECT_EQ(kept.getOriginX(), 1.0);
  EXPECT_EQ(kept.getCost(2, 1), 9);
}
