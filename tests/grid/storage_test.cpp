/*
 * Covers the life of a grid's cell array: construction, filling with the default, copying,
 * assignment, deletion and renewed allocation, plus index math and locking. Cells are single bytes
 * stored row by row. Sizes, resolution and origin outlive the array, so a grid can have a geometry
 * and a null array. Copy construction takes over the source's default value, while assignment
 * keeps the target's own. Each grid has its own recursive mutex, which the resets take.
 */
#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <type_traits>

#include "test_grid.h"

using kelgrid_2d::Kelgrid2D;
using kelgrid_2d::test::numberedGrid;
using kelgrid_2d::test::TestGrid;
namespace kg = kelgrid_2d;

TEST(CostValues, ScaleAndTypes) {
  // decltype of a plain name gives its declared type including const, so a change of type breaks
  // the build, not just the test.
  static_assert(std::is_same_v<decltype(kg::NO_INFORMATION), const unsigned char>);
  EXPECT_EQ(kg::NO_INFORMATION, 255);
  EXPECT_EQ(kg::LETHAL_OBSTACLE, 254);
  EXPECT_EQ(kg::INSCRIBED_INFLATED_OBSTACLE, 253);
  EXPECT_EQ(kg::CRITICAL_SPACE, 0);
  EXPECT_EQ(kg::FREE_SPACE, 60);
  EXPECT_EQ(kg::PREFERRED_SPACE, 20);
  EXPECT_EQ(kg::UNPREFERRED_SPACE, 100);
}

TEST(GridStorage, SizedConstructorFillsDefaultAndReportsSizes) {
  Kelgrid2D grid(2, 3, 1.0, 0.0, 0.0, 0);
  EXPECT_EQ(grid.getSizeInCellsX(), 2u);
  EXPECT_EQ(grid.getSizeInCellsY(), 3u);
  // The extent reaches the centre of the last cell, not its far edge: (2 - 1 + 0.5) * 1.0 = 1.5 in
  // x and (3 - 1 + 0.5) * 1.0 = 2.5 in y.
  EXPECT_DOUBLE_EQ(grid.getSizeInMetersX(), 1.5);
  EXPECT_DOUBLE_EQ(grid.getSizeInMetersY(), 2.5);
  ASSERT_NE(grid.getCharMap(), nullptr);
  for (unsigned int i = 0; i < 6; ++i) EXPECT_EQ(grid.getCharMap()[i], 0);
  EXPECT_EQ(grid.getDefaultValue(), 0);
}

TEST(GridStorage, SetCostTouchesOneCellAndResetRestores) {
  TestGrid grid(2, 3, 1.0, 0.0, 0.0, kg::NO_INFORMATION);
  grid.setCost(1, 2, kg::LETHAL_OBSTACLE);
  for (unsigned int y = 0; y < 3; ++y)
    for (unsigned int x = 0; x < 2; ++x)
      EXPECT_EQ(grid.getCost(x, y), (x == 1 && y == 2) ? 254 : 255) << x << "," << y;
  EXPECT_EQ(grid.getCharMap()[5], 254);  // row-major, column fastest
  grid.resetMaps();
  EXPECT_EQ(grid.getCost(1, 2), 255);
}

// The index is y * width + x, so (1, 2) in a grid 2 wide is 2 * 2 + 1 = 5. Going back, 7 in a grid
// 3 wide is row 7 / 3 = 2 with remainder 1 as the column.
TEST(GridStorage, IndexMath) {
  Kelgrid2D two(2, 3, 1.0, 0.0, 0.0, 0);
  EXPECT_EQ(two.getIndex(1, 2), 5u);
  unsigned int mx = 99, my = 99;
  two.indexToCells(5, mx, my);
  EXPECT_EQ(mx, 1u);
  EXPECT_EQ(my, 2u);
  Kelgrid2D three(3, 3, 1.0, 0.0, 0.0, 0);
  three.indexToCells(7, mx, my);
  EXPECT_EQ(mx, 1u);
  EXPECT_EQ(my, 2u);
}

TEST(GridStorage, DefaultConstructor) {
  Kelgrid2D grid;
  EXPECT_EQ(grid.getSizeInCellsX(), 0u);
  EXPECT_EQ(grid.getSizeInCellsY(), 0u);
  EXPECT_EQ(grid.getResolution(), 0.0);
  EXPECT_EQ(grid.getOriginX(), 0.0);
  EXPECT_EQ(grid.getOriginY(), 0.0);
  EXPECT_EQ(grid.getCharMap(), nullptr);
  EXPECT_EQ(grid.getDefaultValue(), 0);
  // The mutex exists even without cells, so a caller can lock the grid before it is first sized.
  EXPECT_NE(grid.getMutex(), nullptr);
}

TEST(GridStorage, SelfAssignmentChangesNothing) {
  TestGrid grid = numberedGrid(4, 3, 0.5, 1.0, 2.0);
  unsigned char* before = grid.getCharMap();
  // Base references select Kelgrid2D's own assignment. If it freed the target's array before
  // looking at the source, the pointer or the 11 in cell (3, 2), index 2 * 4 + 3, would be lost.
  Kelgrid2D& target = grid;
  const Kelgrid2D& source = grid;
  target = source;
  EXPECT_EQ(grid.getCharMap(), before);
  EXPECT_EQ(grid.getCost(3, 2), 11);
  EXPECT_EQ(grid.getSizeInCellsX(), 4u);
}

TEST(GridStorage, AssignmentCopiesCellsButNotDefaultValue) {
  TestGrid source = numberedGrid(4, 5, 0.25, -1.0, 3.0, kg::FREE_SPACE);
  TestGrid target(2, 2, 1.0, 0.0, 0.0, kg::NO_INFORMATION);
  boost::recursive_mutex* target_mutex = target.getMutex();
  target = source;
  EXPECT_EQ(target.getSizeInCellsX(), 4u);
  EXPECT_EQ(target.getSizeInCellsY(), 5u);
  EXPECT_EQ(target.getResolution(), 0.25);
  EXPECT_EQ(target.getOriginX(), -1.0);
  EXPECT_EQ(target.getOriginY(), 3.0);
  for (unsigned int y = 0; y < 5; ++y)
    for (unsigned int x = 0; x < 4; ++x) EXPECT_EQ(target.getCost(x, y), source.getCost(x, y));
  // The mutex stays with its object, as other threads may hold or await it during an assignment.
  EXPECT_EQ(target.getMutex(), target_mutex);
  EXPECT_NE(target.getCharMap(), source.getCharMap());
  // The reset shows which default is in force: 255 from the target, not the source's FREE_SPACE,
  // 60.
  target.resetMaps();
  EXPECT_EQ(target.getCost(0, 0), 255);
  EXPECT_EQ(target.getCost(3, 4), 255);
}

TEST(GridStorage, CopyIsIndependentAndTakesSourceDefault) {
  TestGrid source = numberedGrid(3, 3, 1.0, 0.0, 0.0, 7);
  TestGrid copy(source);
  EXPECT_NE(copy.getMutex(), source.getMutex());
  EXPECT_NE(copy.getCharMap(), source.getCharMap());
  EXPECT_EQ(copy.getDefaultValue(), 7);
  copy.setCost(1, 1, 200);
  EXPECT_EQ(source.getCost(1, 1), 4);
  EXPECT_EQ(copy.getCost(2, 2), 8);
}

TEST(GridStorage, CopyOfGridWithoutArrayHasNoArray) {
  TestGrid source(3, 2, 0.5, 1.0, 1.0, 9);
  // Leaves a 3 x 2 geometry with a null array. Copying must not read six cells from it, and
  // assignment must also drop the array the target already had.
  source.deleteMaps();
  TestGrid copy(source);
  EXPECT_EQ(copy.getCharMap(), nullptr);
  EXPECT_EQ(copy.getSizeInCellsX(), 3u);
  EXPECT_EQ(copy.getSizeInCellsY(), 2u);
  TestGrid assigned(1, 1, 1.0, 0.0, 0.0, 0);
  assigned = source;
  EXPECT_EQ(assigned.getCharMap(), nullptr);
  EXPECT_EQ(assigned.getSizeInCellsX(), 3u);
  EXPECT_EQ(assigned.getResolution(), 0.5);
}

TEST(GridStorage, DeleteThenInitAndResetRestores) {
  TestGrid grid(3, 2, 0.5, 1.0, -1.0, 42);
  grid.deleteMaps();
  EXPECT_EQ(grid.getCharMap(), nullptr);
  EXPECT_EQ(grid.getSizeInCellsX(), 3u);
  EXPECT_EQ(grid.getSizeInCellsY(), 2u);
  EXPECT_EQ(grid.getResolution(), 0.5);
  EXPECT_EQ(grid.getOriginY(), -1.0);
  // The order matters: resetMaps needs the new array in order to fill it with the default, 42,
  // which survived the deletion.
  grid.initMaps(3, 2);
  grid.resetMaps();
  for (unsigned int i = 0; i < 6; ++i) EXPECT_EQ(grid.getCharMap()[i], 42);
}

// In 32 bits 65536 * 65536 wraps to 0, 70000 * 70000 to 605032704 and 0x10000 * 0x10001 to 65536,
// so a wrapped count would allocate far too little. After the throw the pointer must be null, or
// the destructor would free the old array again. bad_array_new_length derives from bad_alloc, so
// both expectations accept it.
TEST(GridStorage, CountBeyond32BitsThrowsAndLeavesNoArray) {
  EXPECT_THROW(Kelgrid2D(65536, 65536, 1.0, 0.0, 0.0, 0), std::bad_array_new_length);
  TestGrid grid(2, 2, 1.0, 0.0, 0.0, 0);
  EXPECT_THROW(grid.resizeMap(70000, 70000, 1.0, 0.0, 0.0), std::bad_alloc);
  EXPECT_EQ(grid.getCharMap(), nullptr);
  TestGrid other(2, 2, 1.0, 0.0, 0.0, 0);
  EXPECT_THROW(other.initMaps(0x10000, 0x10001), std::bad_array_new_length);
  EXPECT_EQ(other.getCharMap(), nullptr);
}

TEST(GridStorage, MutexIsRecursive) {
  TestGrid grid(4, 4, 1.0, 0.0, 0.0, 3);
  boost::unique_lock<boost::recursive_mutex> lock(*grid.getMutex());
  grid.resetMaps();  // re-enters the held mutex without blocking
  grid.resetMap(0, 0, 2, 2);
  EXPECT_EQ(grid.getCost(3, 3), 3);
}

TEST(GridStorage, LockingOperationsWaitForTheHolder) {
  TestGrid grid(4, 4, 1.0, 0.0, 0.0, 5);
  bool reset_done = false;
  std::thread other;
  {
    boost::unique_lock<boost::recursive_mutex> lock(*grid.getMutex());
    // The value 1 serves as a marker: a reset that slipped past the lock would turn it into 5.
    grid.setCost(0, 0, 1);
    other = std::thread([&] {
      grid.resetMaps();
      reset_done = true;  // written only after the lock was taken, read after join
    });
    // The other thread cannot finish its reset while this one holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The sleep only gives a wrong reset time to show. If the other thread has not started yet the
    // check still holds, so slow scheduling cannot fail the test.
    EXPECT_EQ(grid.getCost(0, 0), 1);
  }
  // Must follow the block that holds the lock; joining inside it would deadlock, as the other
  // thread waits for that lock.
  other.join();
  EXPECT_TRUE(reset_done);
  EXPECT_EQ(grid.getCost(0, 0), 5);
}
