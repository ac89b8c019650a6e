// Line tracing between arbitrary cells of grids of arbitrary shape, with arbitrary length
// limits. Every traced index must lie in the grid (the cells are also written, under ASan), the
// cells must follow the Bresenham stepping rule exactly, and a limit must shorten the line by
// the length measured along it. The line queries read exactly the cells of the whole line.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_costs.h"
#include "fuzz_grid.h"
#include "kelgrid_2d/footprint_cost.h"

namespace {

using kelgrid_2d::fuzz::FuzzGrid;

constexpr std::size_t kMaxQueryCells = std::size_t{1} << 16;

struct Recorder {
  unsigned char* cells;
  unsigned int cell_count;
  std::vector<unsigned int>* indices;
  void operator()(unsigned int index) {
    FUZZ_CHECK(index < cell_count);
    cells[index] = 1;
    indices->push_back(index);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  unsigned int size_x, size_y;
  kelgrid_2d::fuzz::consumeSize(in, size_x, size_y);
  FuzzGrid grid(size_x, size_y, 1.0, 0.0, 0.0, 0);
  std::vector<unsigned int> indices;
  // Costs for the line queries, on grids small enough to fill for every input.
  const bool query = std::size_t{size_x} * size_y <= kMaxQueryCells;
  kelgrid_2d::Kelgrid2D costs(query ? size_x : 1, query ? size_y : 1, 1.0, 0.0, 0.0, 0);
  kelgrid_2d::fuzz::fillVariedCosts(costs, in.ConsumeIntegral<uint32_t>());

  const int lines = in.ConsumeIntegralInRange<int>(1, 8);
  for (int line = 0; line < lines && in.remaining_bytes() > 0; ++line) {
    const unsigned int x0 = in.ConsumeIntegralInRange<unsigned int>(0, size_x - 1);
    const unsigned int y0 = in.ConsumeIntegralInRange<unsigned int>(0, size_y - 1);
    const unsigned int x1 = in.ConsumeIntegralInRange<unsigned int>(0, size_x - 1);
    const unsigned int y1 = in.ConsumeIntegralInRange<unsigned int>(0, size_y - 1);
    unsigned int max_length = UINT_MAX;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        break;
      case 1:
        max_length = in.ConsumeIntegralInRange<unsigned int>(0, 64);
        break;
      default:
        max_length = in.ConsumeIntegral<unsigned int>();
        break;
    }

    indices.clear();
    grid.raytraceLine(Recorder{grid.getCharMap(), size_x * size_y, &indices}, x0, y0, x1, y1,
                      max_length);

    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    const bool x_drives = std::llabs(dx) >= std::llabs(dy);
    const uint64_t dominant = static_cast<uint64_t>(x_drives ? std::llabs(dx) : std::llabs(dy));
    const uint64_t minor = static_cast<uint64_t>(x_drives ? std::llabs(dy) : std::llabs(dx));
    FUZZ_CHECK(!indices.empty());
    const uint64_t steps = indices.size() - 1;
    FUZZ_CHECK(steps <= dominant);

    // The limit is measured along the line: whole lines when it reaches the far end, else the
    // dominant length scaled by limit / length, truncated.
    const double length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    if (static_cast<double>(max_length) >= length) {
      FUZZ_CHECK(steps == dominant);
    } else {
      const double want = static_cast<double>(dominant) * max_length / length;
      FUZZ_CHECK(static_cast<double>(steps) <= want + 1e-9 * dominant);
      FUZZ_CHECK(static_cast<double>(steps) + 1.0 >= want - 1e-9 * dominant);
      FUZZ_CHECK(steps <= max_length);
    }

    // Step k lies k cells along the dominant axis and (dominant / 2 + k * minor) / dominant
    // cells along the minor one, both toward the end cell.
    const int64_t sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    for (uint64_t k = 0; k <= steps; ++k) {
      const int64_t a = static_cast<int64_t>(k);
      const int64_t b =
          dominant == 0 ? 0 : static_cast<int64_t>((dominant / 2 + k * minor) / dominant);
      const int64_t want_x = x0 + sx * (x_drives ? a : b);
      const int64_t want_y = y0 + sy * (x_drives ? b : a);
      unsigned int mx, my;
      grid.indexToCells(indices[k], mx, my);
      FUZZ_CHECK(mx == want_x && my == want_y);
    }

    // The queries between the end cells' centres read the whole line's cells from (x0, y0).
    if (!query || max_length != UINT_MAX) continue;
    const unsigned char threshold = in.ConsumeIntegral<unsigned char>();
    kelgrid_2d::fuzz::ExpectedCost want(threshold);
    for (unsigned int index : indices) {
      unsigned int mx, my;
      grid.indexToCells(index, mx, my);
      want.read(costs.getCost(mx, my), kelgrid_2d::MapLocation{mx, my});
    }
    const double wx0 = x0 + 0.5, wy0 = y0 + 0.5, wx1 = x1 + 0.5, wy1 = y1 + 0.5;
    FUZZ_CHECK(kelgrid_2d::fuzz::sameFull(kelgrid_2d::lineCost(costs, wx0, wy0, wx1, wy1), want));
    FUZZ_CHECK(kelgrid_2d::fuzz::sameMax(
        kelgrid_2d::lineMaxCost(costs, wx0, wy0, wx1, wy1, threshold), want));
  }
  return 0;
}
