/*
 * Checks how a grid changes shape and content: resizing to a new geometry, resetting a rectangle
 * to the default value, and copying cells out of another grid or a raw array. The cell checks on
 * numberedGrid expect each cell to hold its own linear index, so an expected cost also names the
 * source cell it came from. Rectangles run from an inclusive start to an exclusive end. A refused
 * window copy must leave the target as it was.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>

#include "test_grid.h"

using kelgrid_2d::test::numberedGrid;
using kelgrid_2d::test::TestGrid;

TEST(ResizeMap, NewGeometryFilledWithDefault) {
  TestGrid grid = numberedGrid(2, 2, 1.0, 0.0, 0.0, 255);
  grid.resizeMap(4, 5, 0.5, 1.0, 2.0);
  EXPECT_EQ(grid.getSizeInCellsX(), 4u);
  EXPECT_EQ(grid.getSizeInCellsY(), 5u);
  EXPECT_EQ(grid.getResolution(), 0.5);
  EXPECT_EQ(grid.getOriginX(), 1.0);
  EXPECT_EQ(grid.getOriginY(), 2.0);
  EXPECT_EQ(grid.getDefaultValue(), 255);
  for (unsigned int i = 0; i < 20; ++i) EXPECT_EQ(grid.getCharMap()[i], 255);
}

TEST(ResetMap, WritesDefaultIntoRectangleOnly) {
  struct Case {
    unsigned int x0, y0, xn, yn;
  };
  // {1, 1, 3, 2} covers just cells (1, 1) and (2, 1). {0, 2, 4, 2} starts and ends at row 2, so it
  // is empty and must write nothing. The last two span full rows, where the reset range has no
  // gaps between rows.
  const Case cases[] = {{1, 1, 3, 2}, {2, 0, 2, 3}, {0, 2, 4, 2}, {0, 1, 4, 3}, {0, 0, 4, 3}};
  for (const auto& c : cases) {
    TestGrid grid(4, 3, 1.0, 0.0, 0.0, 0);
    for (unsigned int i = 0; i < 12; ++i) grid.getCharMap()[i] = 254;
    grid.resetMap(c.x0, c.y0, c.xn, c.yn);
    for (unsigned int y = 0; y < 3; ++y)
      for (unsigned int x = 0; x < 4; ++x) {
        const bool inside = x >= c.x0 && x < c.xn && y >= c.y0 && y < c.yn;
        EXPECT_EQ(grid.getCost(x, y), inside ? 0 : 254)
            << "rect " << c.x0 << "," << c.y0 << "," << c.xn << "," << c.yn << " cell " << x << ","
            << y;
      }
  }
}

namespace {

// A grid whose cell array is reserved address space, not allocated memory: only the pages a test
// touches take memory, so the largest grid costs a few hundred kilobytes. Cells start at 0.
class ReservedGrid : public TestGrid {
 public:
  // The base is already built and bytes_ already set when this body runs, so virtual calls made by
  // resizeMap reach the overrides below.
  ReservedGrid(unsigned int size_x, unsigned int size_y) { resizeMap(size_x, size_y, 1.0, 0, 0); }
  // The mapping must go back through munmap while this class still exists. Once the base
  // destructor runs, virtual calls no longer reach these overrides; it finds char_map_ already
  // null.
  ~ReservedGrid() override { release(); }
  bool reserved() const { return char_map_ != nullptr; }

 protected:
  void initMaps(unsigned int size_x, unsigned int size_y) override {
    // Must come before bytes_ is overwritten, because munmap needs the length of the old mapping.
    release();
    bytes_ = static_cast<std::size_t>(size_x) * size_y;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // MAP_FAILED is not a null pointer, so it must not be stored. On failure char_map_ keeps the
    // null left by release(), which reserved() reports and the test turns into a skip.
    if (p != MAP_FAILED) char_map_ = static_cast<unsigned char*>(p);
  }
  void resetMaps() override {}  // a fresh mapping is all zeros already
  void deleteMaps() override { release(); }

 private:
  void release() {
    if (char_map_ != nullptr) ::munmap(char_map_, bytes_);
    char_map_ = nullptr;
  }
  std::size_t bytes_ = 0;
};

}  // namespace

// 65537 x 65535 = 2^32 - 1 cells, the most a grid may hold: the end of a rectangle that reaches
// the last row lies past 2^32 and must not wrap to an empty range.
TEST(ResetMap, LargestGridResetsItsLastRows) {
  // The rectangle below starts at index 65533 * 65537 + 1 = 4294836222. One past the last row at
  // the same column is 65535 * 65537 + 1 = 2^32, which is 0 in 32 bits, so a loop bounded by it
  // would never run.
  ReservedGrid grid(65537, 65535);
  if (!grid.reserved()) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  // Changes the default only; the mapped cells stay 0, so a 7 can come only from resetMap.
  grid.setDefaultValue(7);
  grid.resetMap(1, 65533, 65537, 65535);
  for (unsigned int y : {65532u, 65533u, 65534u}) {
    for (unsigned int x : {0u, 1u, 40000u, 65536u}) {
      const bool inside = x >= 1 && y >= 65533;
      EXPECT_EQ(grid.getCost(x, y), inside ? 7 : 0) << "cell " << x << "," << y;
    }
  }
}

// The corner (2.5, 3.5) lies in source cell (2, 3), index 32, and the far corner (6.5, 5.5) in
// cell (6, 5). The size is the difference, 4 x 2, so the far corner's own cell is left out. Target
// (3, 1) is source (5, 4), hence 45.
TEST(CopyWindow, CopiesCellsBetweenTheCorners) {
  const TestGrid source = numberedGrid(10, 10);
  TestGrid target(1, 1, 0.3, 0.0, 0.0, 17);
  ASSERT_TRUE(target.copyKelgridWindow(source, 2.5, 3.5, 4.0, 2.0));
  EXPECT_EQ(target.getSizeInCellsX(), 4u);
  EXPECT_EQ(target.getSizeInCellsY(), 2u);
  EXPECT_EQ(target.getResolution(), 1.0);
  EXPECT_EQ(target.getOriginX(), 2.5);  // the corner asked for, not a source cell corner
  EXPECT_EQ(target.getOriginY(), 3.5);
  EXPECT_EQ(target.getCost(0, 0), 32);
  EXPECT_EQ(target.getCost(3, 0), 35);
  EXPECT_EQ(target.getCost(3, 1), 45);
  EXPECT_EQ(target.getDefaultValue(), 17);
  EXPECT_NE(target.getCharMap(), source.getCharMap());
}

TEST(CopyWindow, FullWidthWindowCopiesContiguousRows) {
  const TestGrid source = numberedGrid(10, 10);
  TestGrid target;
  // The far corner (9.5, 5.0) lies in cell (9, 5), which gives 9 x 3 cells starting at row 2.
  // Source rows are still 10 apart, hence the factor 10 in the expected cost.
  ASSERT_TRUE(target.copyKelgridWindow(source, 0.0, 2.0, 9.5, 3.0));
  EXPECT_EQ(target.getSizeInCellsX(), 9u);
  EXPECT_EQ(target.getSizeInCellsY(), 3u);
  for (unsigned int y = 0; y < 3; ++y)
    for (unsigned int x = 0; x < 9; ++x) EXPECT_EQ(target.getCost(x, y), x + 10 * (y + 2));
}

TEST(CopyWindow, RefusedWindowLeavesGridUnchanged) {
  const TestGrid source = numberedGrid(10, 10);
  struct Case {
    double x, y, w, h;
  };
  // Far corner on the far edge, corner left of the source, negative extents.
  const Case cases[] = {{0.0, 0.0, 10.0, 10.0},
                        {-1.0, 0.0, 2.0, 2.0},
                        {5.0, 5.0, -2.0, 1.0},
                        {5.0, 5.0, 1.0, -2.0},
                        {1.0, 1.0, 1.0, 20.0}};
  for (const auto& c : cases) {
    TestGrid target = numberedGrid(3, 2, 0.5, 7.0, 8.0);
    // An unchanged pointer shows that the refusal comes before the target's array is replaced.
    unsigned char* before = target.getCharMap();
    EXPECT_FALSE(target.copyKelgridWindow(source, c.x, c.y, c.w, c.h)) << c.x << "," << c.w;
    EXPECT_EQ(target.getCharMap(), before);
    EXPECT_EQ(target.getSizeInCellsX(), 3u);
    EXPECT_EQ(target.getSizeInCellsY(), 2u);
    EXPECT_EQ(target.getResolution(), 0.5);
    EXPECT_EQ(target.getOriginX(), 7.0);
    EXPECT_EQ(target.getOriginY(), 8.0);
    EXPECT_EQ(target.getCost(2, 1), 5);
  }
}

TEST(CopyWindow, SelfCopyIsRefused) {
  TestGrid grid = numberedGrid(10, 10);
  EXPECT_FALSE(grid.copyKelgridWindow(grid, 1.0, 1.0, 2.0, 2.0));
  EXPECT_EQ(grid.getSizeInCellsX(), 10u);
  EXPECT_EQ(grid.getCost(9, 9), 99);
}

TEST(CopyMapRegion, CopiesRowsBetweenDifferentWidths) {
  unsigned char src[5 * 4];
  for (unsigned char i = 0; i < 20; ++i) src[i] = i;
  unsigned char dst[3 * 3] = {};
  TestGrid grid;
  // Copies 2 columns by 3 rows, from (1, 1) in rows of 5 to (1, 0) in rows of 3. The first source
  // index is 1 * 5 + 1 = 6 and the first target index is 1; column 0 of the target keeps its
  // zeros.
  grid.copyMapRegion(src, 1, 1, 5, dst, 1, 0, 3, 2, 3);
  const unsigned char expected[9] = {0, 6, 7, 0, 11, 12, 0, 16, 17};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], expected[i]) << i;
  // The element type is spelled out because it cannot be deduced from nullptr.
  grid.copyMapRegion<unsigned char>(nullptr, 0, 0, 5, dst, 0, 0, 3, 0, 3);  // empty: no access
}
