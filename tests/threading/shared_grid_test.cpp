// Several threads share one grid. Each whole operation runs under the grid's own mutex, and each
// thread logs what it did, under that lock, so the log holds the operations in the order the
// lock was taken. Replaying the log on one thread must give the same grid byte for byte, and
// every read must have seen the state the replay reaches at that point: no write was torn or
// lost, and no reader saw a half-done operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "kelgrid_2d/kelgrid_2d.h"
#include "op_log.h"

namespace kg = kelgrid_2d;
using kg::Kelgrid2D;
using kg::test::Fingerprint;

namespace {

enum class Kind { kStamp, kPolygon, kReset, kShift, kResize, kDefault, kSave, kRead };

struct GridOp {
  Kind kind;
  std::vector<geometry_msgs::Point> polygon;
  unsigned int x0, y0, x1, y1;  // cells, or the new size for kResize
  double wx, wy;                // world coordinates: new origin, or the point a read looks up
  double resolution;
  unsigned char value;
  std::uint64_t seen;  // what a read observed
};

// Draws an operation against the grid's current state (the caller holds the lock), so every
// cell it names lies inside the grid at the moment it runs.
GridOp draw(Kind kind, std::mt19937& rng, const Kelgrid2D& grid) {
  auto uniform = [&](unsigned int lo, unsigned int hi) {
    return std::uniform_int_distribution<unsigned int>(lo, hi)(rng);
  };
  GridOp op{kind, {}, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0, 0};
  const unsigned int sx = grid.getSizeInCellsX(), sy = grid.getSizeInCellsY();
  const double res = grid.getResolution();
  switch (kind) {
    case Kind::kStamp:
    case Kind::kReset:
      op.x0 = uniform(0, sx - 1);
      op.y0 = uniform(0, sy - 1);
      op.x1 = uniform(op.x0, sx);
      op.y1 = uniform(op.y0, sy);
      op.value = static_cast<unsigned char>(uniform(0, 255));
      break;
    case Kind::kPolygon: {
      // A few vertices around a centre; now and then one falls outside and the stamp is refused.
      const double cx = grid.getOriginX() + uniform(0, sx) * res;
      const double cy = grid.getOriginY() + uniform(0, sy) * res;
      op.polygon.resize(uniform(3, 6));
      for (geometry_msgs::Point& p : op.polygon) {
        p.x = cx + std::uniform_real_distribution<double>(-0.6, 0.6)(rng);
        p.y = cy + std::uniform_real_distribution<double>(-0.6, 0.6)(rng);
      }
      op.value = static_cast<unsigned char>(uniform(0, 255));
      break;
    }
    case Kind::kShift: {
      // Up to 12 cells each way, with a fraction of a cell that the shift must drop.
      const double frac = std::uniform_real_distribution<double>(-0.9, 0.9)(rng);
      op.wx = grid.getOriginX() + (static_cast<int>(uniform(0, 24)) - 12 + frac) * res;
      op.wy = grid.getOriginY() + (static_cast<int>(uniform(0, 24)) - 12 - frac) * res;
      break;
    }
    case Kind::kResize:
      op.x0 = uniform(20, 90);
      op.y0 = uniform(20, 90);
      op.resolution = uniform(0, 1) ? 0.05 : 0.1;
      op.wx = -0.5 * uniform(0, 8);
      op.wy = -0.5 * uniform(0, 8);
      break;
    case Kind::kDefault:
      op.value = static_cast<unsigned char>(uniform(0, 255));
      break;
    case Kind::kSave:
      break;
    case Kind::kRead:
      op.wx = grid.getOriginX() + std::uniform_real_distribution<double>(-1.0, 1.0)(rng) +
              sx * res * 0.5;
      op.wy = grid.getOriginY() + std::uniform_real_distribution<double>(-1.0, 1.0)(rng) +
              sy * res * 0.5;
      break;
  }
  return op;
}

// Runs one operation; a read or a save returns what it saw or wrote. Saves go to `save_path`.
std::uint64_t apply(const GridOp& op, Kelgrid2D& grid, const std::string& save_path) {
  switch (op.kind) {
    case Kind::kStamp:
      for (unsigned int y = op.y0; y < op.y1; ++y)
        for (unsigned int x = op.x0; x < op.x1; ++x) grid.setCost(x, y, op.value);
      return 0;
    case Kind::kPolygon:
      return grid.setConvexPolygonCost(op.polygon, op.value);
    case Kind::kReset:
      grid.resetMap(op.x0, op.y0, op.x1, op.y1);
      return 0;
    case Kind::kShift:
      grid.updateOrigin(op.wx, op.wy);
      return 0;
    case Kind::kResize:
      grid.resizeMap(op.x0, op.y0, op.resolution, op.wx, op.wy);
      return 0;
    case Kind::kDefault:
      grid.setDefaultValue(op.value);
      return 0;
    case Kind::kSave:
      if (!grid.saveMap(save_path)) return 0;
      return kg::test::fileFingerprint(save_path);
    case Kind::kRead: {
      Fingerprint f;
      f.add(kg::test::gridFingerprint(grid));
      unsigned int mx = 0, my = 0;
      const bool inside = grid.worldToMap(op.wx, op.wy, mx, my);
      f.add(inside);
      if (inside) f.add(grid.getCost(mx, my));
      return f.value();
    }
  }
  return 0;
}

Kind drawWriteKind(std::mt19937& rng) {
  const unsigned int r = std::uniform_int_distribution<unsigned int>(0, 99)(rng);
  if (r < 20) return Kind::kStamp;
  if (r < 40) return Kind::kPolygon;
  if (r < 55) return Kind::kReset;
  if (r < 75) return Kind::kShift;
  if (r < 80) return Kind::kResize;
  if (r < 85) return Kind::kDefault;
  if (r < 90) return Kind::kSave;
  return Kind::kRead;
}

}  // namespace

TEST(SharedGrid, ConcurrentSerialisedOperationsReplayExactly) {
  constexpr int kWriters = 3, kReaders = 2, kOpsPerThread = 400;
  auto makeGrid = [] { return Kelgrid2D(64, 48, 0.05, -1.0, -2.0, 255); };
  Kelgrid2D shared = makeGrid();
  const std::string folder = ::testing::TempDir();
  auto savePath = [&](int thread) {
    // The process id keeps runs of other builds sharing the temporary folder apart.
    return folder + "shared_grid_" + std::to_string(::getpid()) + "_" + std::to_string(thread) +
           ".pgm";
  };

  const kg::test::OpLog<GridOp> log = kg::test::runSerialised<GridOp>(
      *shared.getMutex(), kWriters + kReaders, kOpsPerThread, 1234u, [&](int t, std::mt19937& rng) {
        const Kind kind = t < kWriters ? drawWriteKind(rng) : Kind::kRead;
        GridOp op = draw(kind, rng, shared);
        op.seen = apply(op, shared, savePath(t));
        return op;
      });

  ASSERT_EQ(log.size(), static_cast<size_t>((kWriters + kReaders) * kOpsPerThread));
  RecordProperty("lock_handovers", static_cast<int>(log.handovers()));

  Kelgrid2D replay = makeGrid();
  for (size_t i = 0; i < log.size(); ++i) {
    const GridOp& op = log.op(i);
    const std::uint64_t seen = apply(op, replay, savePath(-1));
    // What a read saw, a save wrote and whether a stamp was accepted must all recur.
    ASSERT_EQ(seen, op.seen) << "operation " << i << " of thread " << log.thread(i)
                             << " met a state the replay does not reach";
  }
  ASSERT_EQ(replay.getSizeInCellsX(), shared.getSizeInCellsX());
  ASSERT_EQ(replay.getSizeInCellsY(), shared.getSizeInCellsY());
  EXPECT_EQ(replay.getOriginX(), shared.getOriginX());
  EXPECT_EQ(replay.getOriginY(), shared.getOriginY());
  EXPECT_EQ(replay.getResolution(), shared.getResolution());
  EXPECT_EQ(replay.getDefaultValue(), shared.getDefaultValue());
  EXPECT_EQ(std::memcmp(replay.getCharMap(), shared.getCharMap(),
                        static_cast<size_t>(shared.getSizeInCellsX()) * shared.getSizeInCellsY()),
            0);
  for (int t = -1; t < kWriters + kReaders; ++t) std::remove(savePath(t).c_str());
}
