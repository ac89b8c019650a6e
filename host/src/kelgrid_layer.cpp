// The grid-keeping layer: its changed cells, moving with the master, area clearing and the
// merges into a master grid.
#include "kelgrid_2d/kelgrid_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kelgrid_2d/layer_stack.h"

namespace kelgrid_2d {

namespace {

// [first, end) clipped to [0, size), as 64-bit values so that no bound can overflow.
void clip(long long& first, long long& end, long long size) {
  first = std::max(first, 0LL);
  end = std::min(end, size);
}

// The layer's origin relative to the master's, in master cells, rounded to the nearest cell.
// False when the offset is not a finite cell count an int can hold.
bool cellOffset(double layer_origin, double master_origin, double resolution, long long& cells) {
  const double offset = std::round((layer_origin - master_origin) / resolution);
  if (!(std::fabs(offset) < 2147483648.0)) return false;  // also NaN
  cells = static_cast<long long>(offset);
  return true;
}

// One cell of each merge, as a select rather than a branch.
struct MergeByMax {
  // NO_INFORMATION (255) counts as lower than any cost on either side: one added in 8 bits
  // wraps it to 0 and keeps every other order, so the merge is the larger of the two ranks, one
  // taken off again. Three vector operations per sixteen cells.
  static_assert(NO_INFORMATION == 255, "the rank wraps NO_INFORMATION to the bottom");
  unsigned char operator()(unsigned char m, unsigned char l) const {
    const unsigned char rank_m = static_cast<unsigned char>(m + 1);
    const unsigned char rank_l = static_cast<unsigned char>(l + 1);
    return static_cast<unsigned char>((rank_m > rank_l ? rank_m : rank_l) - 1);
  }
};

struct MergeByOverwrite {
  unsigned char operator()(unsigned char m, unsigned char l) const {
    return l == NO_INFORMATION ? m : l;
  }
};

// The obstacle costs and NO_INFORMATION are the top three values, so one comparison keeps them.
static_assert(INSCRIBED_INFLATED_OBSTACLE == 253 && LETHAL_OBSTACLE == 254,
              "the zone merge keeps every master cost from INSCRIBED_INFLATED_OBSTACLE up");
struct MergeAsZone {
  unsigned char operator()(unsigned char m, unsigned char l) const {
    return ((l == NO_INFORMATION) | (m >= INSCRIBED_INFLATED_OBSTACLE)) ? m : l;
  }
};

struct MergeAsMarks {
  unsigned char operator()(unsigned char m, unsigned char l) const {
    const unsigned char filled = m == NO_INFORMATION ? l : m;
    return l == LETHAL_OBSTACLE ? LETHAL_OBSTACLE : filled;
  }
};

// Applies a cell merge along a row. The grids never share cells (restrict), and the blocks of a
// fixed length let the compiler vectorise them at -O2 too, where it would not risk a loop of
// unknown length.
template <class Merge>
void mergeRow(unsigned char* __restrict out, const unsigned char* __restrict in, size_t width) {
  constexpr size_t kBlock = 32;
  const Merge merge;
  for (; width >= kBlock; width -= kBlock, out += kBlock, in += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) out[i] = merge(out[i], in[i]);
  }
  for (size_t i = 0; i < width; ++i) out[i] = merge(out[i], in[i]);
}

}  // namespace

KelgridLayer::KelgridLayer()
    : changed_min_x_(std::numeric_limits<double>::max()),
      changed_min_y_(std::numeric_limits<double>::max()),
      changed_max_x_(std::numeric_limits<double>::lowest()),
      changed_max_y_(std::numeric_limits<double>::lowest()) {
  default_value_ = NO_INFORMATION;
}

KelgridLayer::~KelgridLayer() = default;

void KelgridLayer::matchSize() {
  if (layer_stack_ == nullptr) return;
  const Kelgrid2D& master = layer_stack_->workGrid();
  resizeMap(master.getSizeInCellsX(), master.getSizeInCellsY(), master.getResolution(),
            master.getOriginX(), master.getOriginY());
}

void KelgridLayer::matchSizeKeepingCells() {
  if (layer_stack_ == nullptr) return;
  const Kelgrid2D& master = layer_stack_->workGrid();
  const double resolution = master.getResolution();
  const double shift_x = (master.getOriginX() - origin_x_) / resolution;
  const double shift_y = (master.getOriginY() - origin_y_) / resolution;
  const bool same_lattice = char_map_ != nullptr && resolution == resolution_ &&
                            std::fabs(shift_x - std::round(shift_x)) < 1e-6 &&
                            std::fabs(shift_y - std::round(shift_y)) < 1e-6 &&
                            std::fabs(shift_x) < 2147483648.0 && std::fabs(shift_y) < 2147483648.0;
  if (same_lattice && master.getSizeInCellsX() == size_x_ && master.getSizeInCellsY() == size_y_) {
    matchOrigin(static_cast<int>(std::round(shift_x)), static_cast<int>(std::round(shift_y)));
    origin_x_ = master.getOriginX();
    origin_y_ = master.getOriginY();
    addChangedExtent();
    return;
  }
  // Old cell (x, y) is new cell (x - dx, y - dy).
  const long long dx = std::llround(shift_x), dy = std::llround(shift_y);
  const long long x0 = std::max(0LL, dx), y0 = std::max(0LL, dy);
  const long long x1 = std::min<long long>(size_x_, dx + master.getSizeInCellsX());
  const long long y1 = std::min<long long>(size_y_, dy + master.getSizeInCellsY());
  const bool keeping = same_lattice && x0 < x1 && y0 < y1;
  beforeNewArray(keeping);
  if (!keeping) {
    KelgridLayer::matchSize();
    addChangedExtent();
    return;
  }
  const Kelgrid2D old(*this);
  KelgridLayer::matchSize();
  if (char_map_ != nullptr) {
    const auto u = [](long long v) { return static_cast<unsigned int>(v); };
    const KeptCells kept{u(x0), u(y0), u(x0 - dx), u(y0 - dy), u(x1 - x0), u(y1 - y0)};
    copyMapRegion(old.getCharMap(), kept.from_x, kept.from_y, old.getSizeInCellsX(), char_map_,
                  kept.to_x, kept.to_y, size_x_, kept.width, kept.height);
    keepCells(kept, old.getSizeInCellsX());
  }
  addChangedExtent();
}

void KelgridLayer::matchOrigin(int cells_x, int cells_y) {
  if (cells_x == 0 && cells_y == 0) return;
  // Half a cell beyond the whole cells, away from zero: updateOrigin truncates the quotient
  // toward zero, and a rounding error in an exact count could otherwise lose a cell.
  const auto target = [this](double origin, int cells) {
    if (cells == 0) return origin;
    return origin + (cells + (cells > 0 ? 0.5 : -0.5)) * resolution_;
  };
  updateOrigin(target(origin_x_, cells_x), target(origin_y_, cells_y));
}

KelgridLayer::CellFrame KelgridLayer::cellFrame() const {
  CellFrame frame{origin_x_, origin_y_, 0.0, 0.0};
  if (layer_stack_ == nullptr) return frame;
  const Kelgrid2D& master = layer_stack_->master();
  long long cells_x = 0, cells_y = 0;
  if (master.getResolution() != resolution_ ||
      !cellOffset(master.getOriginX(), origin_x_, resolution_, cells_x) ||
      !cellOffset(master.getOriginY(), origin_y_, resolution_, cells_y)) {
    return frame;
  }
  return CellFrame{master.getOriginX(), master.getOriginY(), static_cast<double>(cells_x),
                   static_cast<double>(cells_y)};
}

void KelgridLayer::addChangedCells(int first_x, int first_y, int end_x, int end_y) {
  long long x0 = first_x, x1 = end_x, y0 = first_y, y1 = end_y;
  clip(x0, x1, size_x_);
  clip(y0, y1, size_y_);
  if (x0 >= x1 || y0 >= y1) return;
  // Cell centres: a stack takes the cells holding the points, whatever rounding the edges see.
  changed_min_x_ =
      std::min(changed_min_x_, origin_x_ + (static_cast<double>(x0) + 0.5) * resolution_);
  changed_min_y_ =
      std::min(changed_min_y_, origin_y_ + (static_cast<double>(y0) + 0.5) * resolution_);
  changed_max_x_ =
      std::max(changed_max_x_, origin_x_ + (static_cast<double>(x1) - 0.5) * resolution_);
  changed_max_y_ =
      std::max(changed_max_y_, origin_y_ + (static_cast<double>(y1) - 0.5) * resolution_);
}

void KelgridLayer::updateBounds(double /*pose_x*/, double /*pose_y*/, double /*pose_yaw*/,
                                double* min_x, double* min_y, double* max_x, double* max_y) {
  if (changed_min_x_ > changed_max_x_ || changed_min_y_ > changed_max_y_) return;
  *min_x = std::min(*min_x, changed_min_x_);
  *min_y = std::min(*min_y, changed_min_y_);
  *max_x = std::max(*max_x, changed_max_x_);
  *max_y = std::max(*max_y, changed_max_y_);
  changed_min_x_ = changed_min_y_ = std::numeric_limits<double>::max();
  changed_max_x_ = changed_max_y_ = std::numeric_limits<double>::lowest();
}

void KelgridLayer::clearArea(int first_x, int first_y, int end_x, int end_y, bool invert) {
  if (char_map_ == nullptr) return;
  long long x0 = first_x, x1 = end_x, y0 = first_y, y1 = end_y;
  clip(x0, x1, size_x_);
  clip(y0, y1, size_y_);
  const bool empty = x0 >= x1 || y0 >= y1;
  if (!invert) {
    addChangedCells(first_x, first_y, end_x, end_y);
    if (empty) return;
    resetMap(static_cast<unsigned int>(x0), static_cast<unsigned int>(y0),
             static_cast<unsigned int>(x1), static_cast<unsigned int>(y1));
    return;
  }
  addChangedExtent();
  if (empty) {
    resetMaps();
    return;
  }
  // Outside the rectangle: the whole rows below and above it, then both sides of its rows.
  const size_t row = size_x_;
  std::memset(char_map_, default_value_, static_cast<size_t>(y0) * row);
  std::memset(char_map_ + static_cast<size_t>(y1) * row, default_value_,
              static_cast<size_t>(size_y_ - y1) * row);
  for (long long y = y0; y < y1; ++y) {
    unsigned char* line = char_map_ + static_cast<size_t>(y) * row;
    std::memset(line, default_value_, static_cast<size_t>(x0));
    std::memset(line + x1, default_value_, static_cast<size_t>(size_x_ - x1));
  }
}

bool KelgridLayer::mergeWindow(const Kelgrid2D& master, int first_x, int first_y, int end_x,
                               int end_y, MergeWindow& window) const {
  if (char_map_ == nullptr || master.getCharMap() == nullptr) return false;
  long long off_x = 0, off_y = 0;
  if (!cellOffset(origin_x_, master.getOriginX(), master.getResolution(), off_x) ||
      !cellOffset(origin_y_, master.getOriginY(), master.getResolution(), off_y)) {
    return false;
  }
  long long x0 = first_x, x1 = end_x, y0 = first_y, y1 = end_y;
  clip(x0, x1, master.getSizeInCellsX());
  clip(y0, y1, master.getSizeInCellsY());
  // This layer covers master cells [off, off + size).
  x0 = std::max(x0, off_x);
  x1 = std::min(x1, off_x + size_x_);
  y0 = std::max(y0, off_y);
  y1 = std::min(y1, off_y + size_y_);
  if (x0 >= x1 || y0 >= y1) return false;
  window.master_x = static_cast<unsigned int>(x0);
  window.master_y = static_cast<unsigned int>(y0);
  window.layer_x = static_cast<unsigned int>(x0 - off_x);
  window.layer_y = static_cast<unsigned int>(y0 - off_y);
  window.width = static_cast<unsigned int>(x1 - x0);
  window.height = static_cast<unsigned int>(y1 - y0);
  return true;
}

template <class Merge>
void KelgridLayer::mergeInto(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) {
  MergeWindow w;
  if (!mergeWindow(master, first_x, first_y, end_x, end_y, w)) return;
  const size_t master_row = master.getSizeInCellsX();
  unsigned char* out = master.getCharMap() + w.master_y * master_row + w.master_x;
  const unsigned char* in = char_map_ + static_cast<size_t>(w.layer_y) * size_x_ + w.layer_x;
  for (unsigned int r = 0; r < w.height; ++r, out += master_row, in += size_x_) {
    mergeRow<Merge>(out, in, w.width);
  }
}

void KelgridLayer::updateWithMax(Kelgrid2D& master, int first_x, int first_y, int end_x,
                                 int end_y) {
  mergeInto<MergeByMax>(master, first_x, first_y, end_x, end_y);
}

void KelgridLayer::updateWithOverwrite(Kelgrid2D& master, int first_x, int first_y, int end_x,
                                       int end_y) {
  mergeInto<MergeByOverwrite>(master, first_x, first_y, end_x, end_y);
}

void KelgridLayer::updateWithZone(Kelgrid2D& master, int first_x, int first_y, int end_x,
                                  int end_y) {
  mergeInto<MergeAsZone>(master, first_x, first_y, end_x, end_y);
}

void KelgridLayer::updateWithMarks(Kelgrid2D& master, int first_x, int first_y, int end_x,
                                   int end_y) {
  mergeInto<MergeAsMarks>(master, first_x, first_y, end_x, end_y);
}

void KelgridLayer::updateWith(MergeRule rule, Kelgrid2D& master, int first_x, int first_y,
                              int end_x, int end_y) {
  switch (rule) {
    case MergeRule::kMax:
      return updateWithMax(master, first_x, first_y, end_x, end_y);
    case MergeRule::kOverwrite:
      return updateWithOverwrite(master, first_x, first_y, end_x, end_y);
    case MergeRule::kZone:
      return updateWithZone(master, first_x, first_y, end_x, end_y);
    case MergeRule::kMarks:
      return updateWithMarks(master, first_x, first_y, end_x, end_y);
    case MergeRule::kOff:
      return;
  }
}

}  // namespace kelgrid_2d
