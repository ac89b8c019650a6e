// What a grid is left holding when its cell array cannot be allocated: a real failure of new[]
// (injected) and a cell count beyond the 32-bit index, which never reaches new[].
#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "../grid/test_grid.h"
#include "failing_array_new.h"

namespace kg = kelgrid_2d;
using kg::Kelgrid2D;
using kg::test::arrayNewCalls;
using kg::test::ArrayNewFailure;
using kg::test::numberedGrid;
using kg::test::TestGrid;

namespace {

// True when another thread can take the grid's lock: a failed operation released it.
bool lockIsFree(const Kelgrid2D& grid) {
  bool taken = false;
  std::thread([&] {
    taken = grid.getMutex()->try_lock();
    if (taken) grid.getMutex()->unlock();
  }).join();
  return taken;
}

void expectNumbered(const Kelgrid2D& grid, unsigned int size_x, unsigned int size_y) {
  ASSERT_NE(grid.getCharMap(), nullptr);
  ASSERT_EQ(grid.getSizeInCellsX(), size_x);
  ASSERT_EQ(grid.getSizeInCellsY(), size_y);
  for (unsigned int r = 0; r < size_y; ++r)
    for (unsigned int c = 0; c < size_x; ++c)
      ASSERT_EQ(grid.getCost(c, r), static_cast<unsigned char>(c + size_x * r)) << c << "," << r;
}

// Two ways an allocation fails: new[] itself throws, or the count does not fit 32 bits.
struct Failure {
  const char* name;
  bool injected;
  unsigned int size_x, size_y;
};
const Failure kFailures[] = {
    {"injected", true, 6, 5},
    {"beyond 32 bits", false, 65536, 65537},
};

}  // namespace

TEST(AllocationFailure, ConstructorsPassTheFailureOn) {
  {
    ArrayNewFailure fail;
    const unsigned long before = arrayNewCalls();
    EXPECT_THROW(Kelgrid2D(8, 8, 0.5, 1.0, 2.0, 3), std::bad_alloc);
    EXPECT_EQ(arrayNewCalls(), before + 1);  // the grid's own array, not some other allocation
  }
  EXPECT_THROW(Kelgrid2D(65536, 65537, 0.5, 1.0, 2.0, 3), std::bad_array_new_length);

  const TestGrid source = numberedGrid(5, 4);
  {
    ArrayNewFailure fail;
    EXPECT_THROW(Kelgrid2D copy(source), std::bad_alloc);
  }
  expectNumbered(source, 5, 4);
}

TEST(AllocationFailure, ResizeLeavesTheNewGeometryWithoutAnArray) {
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.name);
    TestGrid grid = numberedGrid(4, 3, 1.0, 0.0, 0.0, 7);
    grid.setDefaultValue(7);
    {
      ArrayNewFailure fail(f.injected ? 1 : 0);
      EXPECT_THROW(grid.resizeMap(f.size_x, f.size_y, 0.25, -1.0, 2.0), std::bad_alloc);
    }
    EXPECT_EQ(grid.getCharMap(), nullptr);
    EXPECT_EQ(grid.getSizeInCellsX(), f.size_x);
    EXPECT_EQ(grid.getSizeInCellsY(), f.size_y);
    EXPECT_EQ(grid.getResolution(), 0.25);
    EXPECT_EQ(grid.getOriginX(), -1.0);
    EXPECT_EQ(grid.getOriginY(), 2.0);
    EXPECT_EQ(grid.getDefaultValue(), 7);
    EXPECT_TRUE(lockIsFree(grid));

    grid.resizeMap(3, 2, 1.0, 0.0, 0.0);  // the grid recovers with the next allocation
    ASSERT_NE(grid.getCharMap(), nullptr);
    for (unsigned int i = 0; i < 6; ++i) EXPECT_EQ(grid.getCharMap()[i], 7);
  }
}

TEST(AllocationFailure, InitMapsReleasesTheOldArrayAndTheLock) {
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.name);
    TestGrid grid = numberedGrid(4, 3);
    {
      ArrayNewFailure fail(f.injected ? 1 : 0);
      EXPECT_THROW(grid.initMaps(f.size_x, f.size_y), std::bad_alloc);
    }
    EXPECT_EQ(grid.getCharMap(), nullptr);
    EXPECT_EQ(grid.getSizeInCellsX(), 4u);  // initMaps never touches the sizes
    EXPECT_EQ(grid.getSizeInCellsY(), 3u);
    EXPECT_TRUE(lockIsFree(grid));
  }
}

TEST(AllocationFailure, WindowCopyLeavesTheWindowGeometryWithoutAnArray) {
  const TestGrid source = numberedGrid(10, 10, 1.0);
  TestGrid target = numberedGrid(2, 2, 0.5, 7.0, 8.0, 9);
  {
    ArrayNewFailure fail;
    EXPECT_THROW(target.copyKelgridWindow(source, 2.5, 3.5, 4.0, 2.0), std::bad_alloc);
  }
  EXPECT_EQ(target.getCharMap(), nullptr);
  EXPECT_EQ(target.getSizeInCellsX(), 4u);
  EXPECT_EQ(target.getSizeInCellsY(), 2u);
  EXPECT_EQ(target.getResolution(), 1.0);
  EXPECT_EQ(target.getOriginX(), 2.5);
  EXPECT_EQ(target.getOriginY(), 3.5);
  EXPECT_EQ(target.getDefaultValue(), 9);
  EXPECT_TRUE(lockIsFree(target));
  expectNumbered(source, 10, 10);

  ASSERT_TRUE(target.copyKelgridWindow(source, 2.5, 3.5, 4.0, 2.0));
  EXPECT_EQ(target.getCost(3, 1), 45);
}

TEST(AllocationFailure, AssignmentLeavesTheSourceGeometryWithoutAnArray) {
  const TestGrid source = numberedGrid(5, 4, 0.1, -2.0, 3.0);
  TestGrid target = numberedGrid(2, 2, 1.0, 0.0, 0.0, 9);
  boost::recursive_mutex* const own_mutex = target.getMutex();
  {
    ArrayNewFailure fail;
    EXPECT_THROW(target = source, std::bad_alloc);
  }
  EXPECT_EQ(target.getCharMap(), nullptr);
  EXPECT_EQ(target.getSizeInCellsX(), 5u);
  EXPECT_EQ(target.getSizeInCellsY(), 4u);
  EXPECT_EQ(target.getResolution(), 0.1);
  EXPECT_EQ(target.getOriginX(), -2.0);
  EXPECT_EQ(target.getOriginY(), 3.0);
  EXPECT_EQ(target.getDefaultValue(), 9);
  EXPECT_EQ(target.getMutex(), own_mutex);
  EXPECT_TRUE(lockIsFree(target));
  expectNumbered(source, 5, 4);

  target = source;
  expectNumbered(target, 5, 4);
}

// The shift's one allocation, the scratch copy of the kept region, comes before anything changes:
// when it fails the grid keeps its origin, costs and array, and its lock is free.
TEST(AllocationFailure, OriginShiftFailingLeavesTheGridAsItWas) {
  TestGrid grid = numberedGrid(10, 10, 1.0);
  const unsigned char* array = grid.getCharMap();
  {
    ArrayNewFailure fail;
    EXPECT_THROW(grid.updateOrigin(3.7, -2.2), std::bad_alloc);
  }
  EXPECT_EQ(grid.getOriginX(), 0.0);
  EXPECT_EQ(grid.getOriginY(), 0.0);
  EXPECT_EQ(grid.getCharMap(), array);
  expectNumbered(grid, 10, 10);
  EXPECT_TRUE(lockIsFree(grid));

  // Without a failure it shifts, and a shift that keeps nothing needs no scratch at all.
  grid.updateOrigin(3.7, -2.2);
  EXPECT_EQ(grid.getCost(0, 2), 3);
  EXPECT_EQ(grid.getCost(6, 9), 79);
  {
    ArrayNewFailure fail;
    EXPECT_NO_THROW(grid.updateOrigin(50.0, 0.0));
  }
  EXPECT_EQ(grid.getCost(0, 0), 0);
}

// A grid left without an array can still be copied, assigned from, resized and destroyed.
TEST(AllocationFailure, GridWithoutAnArrayStaysUsable) {
  TestGrid grid = numberedGrid(4, 3);
  {
    ArrayNewFailure fail;
    EXPECT_THROW(grid.resizeMap(6, 5, 1.0, 0.0, 0.0), std::bad_alloc);
  }
  const Kelgrid2D copy(grid);
  EXPECT_EQ(copy.getCharMap(), nullptr);
  EXPECT_EQ(copy.getSizeInCellsX(), 6u);
  TestGrid assigned = numberedGrid(2, 2);
  assigned = grid;
  EXPECT_EQ(assigned.getCharMap(), nullptr);
  EXPECT_EQ(assigned.getSizeInCellsY(), 5u);
  grid.resizeMap(2, 2, 1.0, 0.0, 0.0);
  EXPECT_NE(grid.getCharMap(), nullptr);
}
