/*
 * Saves grids with saveMap and compares the file byte for byte with the expected plain-text PGM:
 * the header P2, width, height and 255, then one line per row with a space after each cost. Each
 * test gets its own temporary folder from the fixture, and files named through path() are removed
 * with it. Failed saves, into a missing folder or onto a full device, must return false.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kelgrid_2d/kelgrid_2d.h"

using kelgrid_2d::Kelgrid2D;

namespace {

class SaveMap : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "kelgrid_save_map_XXXXXX";
    // mkdtemp replaces the trailing X characters in place, so it needs a writable buffer. dir_ is
    // set only once the folder exists.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the files go first. A name listed twice, as in
    // LongRowsAreNotWrapped, just makes the second remove fail, which is ignored.
    for (const std::string& f : written_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }

  // Only registers the name for cleanup and creates nothing. A test that writes a file without
  // going through here leaves the folder behind.
  std::string path(const std::string& name) {
    written_.push_back(dir_ + "/" + name);
    return written_.back();
  }

  // Yields an empty string if the file cannot be opened, so a missing file shows up as a mismatch.
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::vector<std::string> written_;
};

// The same text built the slow, obvious way.
std::string expectedText(const Kelgrid2D& grid) {
  std::string text = "P2\n" + std::to_string(grid.getSizeInCellsX()) + "\n" +
                     std::to_string(grid.getSizeInCellsY()) + "\n255\n";
  for (unsigned int y = 0; y < grid.getSizeInCellsY(); ++y) {
    for (unsigned int x = 0; x < grid.getSizeInCellsX(); ++x)
      text += std::to_string(static_cast<int>(grid.getCost(x, y))) + " ";
    text += "\n";
  }
  return text;
}

}  // namespace

TEST_F(SaveMap, WritesRowZeroFirst) {
  Kelgrid2D grid(3, 2, 1.0, 0.0, 0.0, 0);
  grid.setCost(2, 1, 254);
  const std::string file = path("small.pgm");
  ASSERT_TRUE(grid.saveMap(file));
  EXPECT_EQ(contents(file), "P2\n3\n2\n255\n0 0 0 \n0 0 254 \n");
  // 11 bytes of header, 7 for the row of zeros and 9 for the row ending in 254.
  EXPECT_EQ(contents(file).size(), 27u);
}

// This grid has no cell array, so the save must succeed without reading one.
TEST_F(SaveMap, EmptyGridIsTheHeaderAlone) {
  Kelgrid2D grid;
  const std::string file = path("empty.pgm");
  ASSERT_TRUE(grid.saveMap(file));
  EXPECT_EQ(contents(file), "P2\n0\n0\n255\n");
}

TEST_F(SaveMap, EveryCostHasItsDecimalText) {
  Kelgrid2D grid(256, 2, 1.0, 0.0, 0.0, 0);
  // One row counts up and the other down, so each value is written twice, at different places and
  // next to different digit counts.
  for (unsigned int x = 0; x < 256; ++x) {
    grid.setCost(x, 0, static_cast<unsigned char>(x));
    grid.setCost(x, 1, static_cast<unsigned char>(255 - x));
  }
  const std::string file = path("all.pgm");
  ASSERT_TRUE(grid.saveMap(file));
  const std::string text = contents(file);
  EXPECT_EQ(text, expectedText(grid));
  EXPECT_EQ(text.substr(0, 19), "P2\n256\n2\n255\n0 1 2 ");
  EXPECT_NE(text.find(" 254 255 \n255 254 253 "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 8), " 2 1 0 \n");
}

// Rows longer than any internal block, and many rows, come out whole and unwrapped.
TEST_F(SaveMap, LongRowsAreNotWrapped) {
  for (const auto& size : {std::make_pair(70001u, 3u), std::make_pair(17u, 5000u)}) {
    Kelgrid2D grid(size.first, size.second, 1.0, 0.0, 0.0, 255);
    // Every seventh cell gets a value up to 250, so it differs from the 255 around it. Neither
    // width is a multiple of 7, so the pattern shifts from row to row and a lost or repeated cell
    // shows. The second grid gives a shorter text under the same file name, so the old content
    // must be gone too.
    for (unsigned int i = 0; i < size.first * size.second; i += 7)
      grid.getCharMap()[i] = static_cast<unsigned char>(i % 251);
    const std::string file = path("long.pgm");
    ASSERT_TRUE(grid.saveMap(file));
    EXPECT_EQ(contents(file), expectedText(grid)) << size.first << "x" << size.second;
  }
}

TEST_F(SaveMap, ReplacesAnExistingFile) {
  const std::string file = path("replaced.pgm");
  {
    // The inner scope closes the stream, so all 5000 bytes are on disk before the save. The new
    // text has 15 bytes, and any remainder of the old one would fail the comparison.
    std::ofstream out(file);
    out << std::string(5000, 'x');
  }
  Kelgrid2D grid(1, 1, 1.0, 0.0, 0.0, 60);
  ASSERT_TRUE(grid.saveMap(file));
  EXPECT_EQ(contents(file), "P2\n1\n1\n255\n60 \n");
}

TEST_F(SaveMap, MissingFolderFailsAndCreatesNothing) {
  const std::string missing = dir_ + "/missing";
  Kelgrid2D grid(2, 2, 1.0, 0.0, 0.0, 0);
  EXPECT_FALSE(grid.saveMap(missing + "/map.pgm"));
  struct stat st;
  EXPECT_NE(stat(missing.c_str(), &st), 0);
}

// A full disk is a failed save, whether the data fails at the close (a few bytes) or while
// being written (more than any buffer holds).
TEST_F(SaveMap, FullDiskFails) {
  // /dev/full opens normally but fails each write with "no space left". The three texts range from
  // the 11 header bytes to about 4 MB.
  EXPECT_FALSE(Kelgrid2D().saveMap("/dev/full"));
  EXPECT_FALSE(Kelgrid2D(3, 2, 1.0, 0.0, 0.0, 0).saveMap("/dev/full"));
  EXPECT_FALSE(Kelgrid2D(1000, 1000, 1.0, 0.0, 0.0, 255).saveMap("/dev/full"));
}
