// The column layer: beams clear the height cells they cross in 3-D, their ends mark, columns
// become floor costs; and the plug-in entry that creates the layer.
#include "column_layer.h"

#include <kelgrid_2d/plugin_interface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cell_walk.h"
#include "columns_to_costs.h"
#include "kelgrid_2d/layer_stack.h"

namespace kelgrid_2d {

namespace {

// A floor side and a margin that keep every coordinate the walk sees within its bounds
// (cell_walk.h): 2^19 + 2^18 < 2^20 cells.
constexpr unsigned int kMaxSide = 1u << 19;
static_assert(kMaxSide + 262144.0 < columns::kMaxCoordinateCells, "the walk's bounds");
// Segments reaching farther than this many cells beyond the box are cut to it, in floating
// point, before they become fixed-point cells; no cell of the box changes for any beam a sensor
// could send.
constexpr double kMarginCells = 262144.0;  // 2^18

std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Clips the 3-D segment from p to q to the box [lo[k], hi[k]] (Liang-Barsky); false when
// nothing of it lies inside.
bool clipToBox(double p[3], double q[3], const double lo[3], const double hi[3]) {
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 3; ++k) {
    const double d = q[k] - p[k];
    if (d == 0.0) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    double ta = (lo[k] - p[k]) / d, tb = (hi[k] - p[k]) / d;
    if (d < 0.0) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return false;
  }
  double s[3];
  for (int k = 0; k < 3; ++k) s[k] = p[k];
  for (int k = 0; k < 3; ++k) {
    p[k] = s[k] + t0 * (q[k] - s[k]);
    q[k] = s[k] + t1 * (q[k] - s[k]);
  }
  return true;
}

// floor(q * 2^kFractionBits) for a coordinate already within the margin box: scaling by a power
// of two is exact, so the cell (the value shifted back) is exactly floor(q).
inline int64_t toFixed(double q) {
  const double scaled = q * static_cast<double>(columns::kOne);
  const int64_t t = static_cast<int64_t>(scaled);
  return t - (static_cast<double>(t) > scaled ? 1 : 0);
}

}  // namespace

ColumnLayer::~ColumnLayer() = default;

bool ColumnLayer::hasGrid() const {
  return char_map_ != nullptr && size_x_ > 0 && size_y_ > 0 &&
         columns_.size() == static_cast<std::size_t>(size_x_) * size_y_;
}

void ColumnLayer::touch(int64_t x, int64_t y) {
  if (touched_x0_ > touched_x1_) {
    touched_x0_ = touched_x1_ = x;
    touched_y0_ = touched_y1_ = y;
    return;
  }
  touched_x0_ = std::min(touched_x0_, x);
  touched_x1_ = std::max(touched_x1_, x);
  touched_y0_ = std::min(touched_y0_, y);
  touched_y1_ = std::max(touched_y1_, y);
}

void ColumnLayer::refreshCosts(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (!hasGrid() || x0 >= x1 || y0 >= y1) return;
  const std::size_t row = size_x_;
  for (int64_t y = y0; y < y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x0);
    columns::columnsToCosts(columns_.data() + at, char_map_ + at, static_cast<std::size_t>(x1 - x0),
                            min_marked_);
  }
}

void ColumnLayer::reserveCycleMarks(std::size_t more) {
  // Each floor cell is listed once: the list never needs more entries than the grid has cells,
  // and it grows by doubling, so a cycle of many observations allocates a few times at most.
  const std::size_t cells = static_cast<std::size_t>(size_x_) * size_y_;
  const std::size_t needed = std::min(cycle_marks_.size() + more, cells);
  if (cycle_marks_.capacity() < needed)
    cycle_marks_.reserve(std::min(std::max(needed, 2 * cycle_marks_.capacity()), cells));
  // The table stays at most half full; growing it re-enters every entry.
  std::size_t capacity = cycle_slots_.size();
  if (capacity >= 2 * needed && capacity != 0) return;
  if (capacity == 0) capacity = 64;
  while (capacity < 2 * needed) capacity *= 2;
  std::vector<uint32_t> slots(capacity, 0);
  const uint32_t mask = static_cast<uint32_t>(capacity - 1);
  for (std::size_t i = 0; i < cycle_marks_.size(); ++i) {
    uint32_t slot = (cycle_marks_[i].index * 0x9E3779B1u) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<uint32_t>(i + 1);
    cycle_marks_[i].slot = slot;
  }
  cycle_slots_.swap(slots);
}

void ColumnLayer::addCycleMark(uint32_t index, uint16_t bits) {
  const uint32_t mask = static_cast<uint32_t>(cycle_slots_.size() - 1);
  uint32_t slot = (index * 0x9E3779B1u) & mask;
  while (cycle_slots_[slot] != 0) {
    CycleMark& entry = cycle_marks_[cycle_slots_[slot] - 1];
    if (entry.index == index) {
      entry.bits = static_cast<uint16_t>(entry.bits | bits);
      return;
    }
    slot = (slot + 1) & mask;
  }
  cycle_slots_[slot] = static_cast<uint32_t>(cycle_marks_.size() + 1);
  cycle_marks_.push_back({index, bits, slot});  // capacity reserved: does not allocate
}

void ColumnLayer::forgetCycleMarks() {
  for (const CycleMark& entry : cycle_marks_) cycle_slots_[entry.slot] = 0;
  cycle_marks_.clear();
}

template <class PointAt>
ColumnObservationResult ColumnLayer::observe(double origin_x, double origin_y, double origin_z,
                                             std::size_t count, PointAt point_at, double mark_range,
                                             double clear_range) {
  if (!std::isfinite(origin_x) || !std::isfinite(origin_y) || !std::isfinite(origin_z))
    throw std::invalid_argument("addObservation: sensor origin (" + number(origin_x) + ", " +
                                number(origin_y) + ", " + number(origin_z) +
                                ") is not a finite point");
  if (std::isnan(mark_range)) throw std::invalid_argument("addObservation: mark_range is NaN");
  if (!(clear_range >= 0.0))
    throw std::invalid_argument("addObservation: clear_range: expected 0 or more metres, got " +
                                number(clear_range));
  if (size_x_ >= kMaxSide || size_y_ >= kMaxSide)
    throw std::invalid_argument("addObservation: the column layer takes grids below " +
                                std::to_string(kMaxSide) + " cells a side, this one is " +
                                std::to_string(size_x_) + " x " + std::to_string(size_y_));

  ColumnObservationResult result;
  result.points = count;
  const bool has_grid = hasGrid();
  // Every allocation up front: a failure throws before any cell or list has changed, and an
  // observation no larger than an earlier one allocates nothing.
  if (has_grid) {
    if (pending_.capacity() < count) pending_.reserve(count);
    reserveCycleMarks(count);
  }
  pending_.clear();

  const double cells[3] = {static_cast<double>(size_x_), static_cast<double>(size_y_),
                           static_cast<double>(height_cells_)};
  const double lo[3] = {-kMarginCells, -kMarginCells, -kMarginCells};
  const double hi[3] = {cells[0] + kMarginCells, cells[1] + kMarginCells, cells[2] + kMarginCells};
  const columns::WalkBox box{
      {static_cast<int64_t>(size_x_), static_cast<int64_t>(size_y_), int64_t{height_cells_}},
      static_cast<int64_t>(size_x_)};
  const double scale[3] = {1.0 / resolution_, 1.0 / resolution_, 1.0 / height_resolution_};
  const CellFrame frame = cellFrame();
  const double base[3] = {frame.origin_x, frame.origin_y, floor_height_};
  const double shift[3] = {frame.cells_x, frame.cells_y, 0.0};
  const double origin[3] = {origin_x, origin_y, origin_z};
  uint16_t* const column = columns_.data();
  unsigned char* const cost = char_map_;

  for (std::size_t i = 0; i < count; ++i) {
    double p[3];
    point_at(i, p[0], p[1], p[2]);
    const double dx = p[0] - origin_x, dy = p[1] - origin_y, dz = p[2] - origin_z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(distance)) {  // a NaN or infinite coordinate, or a distance overflowing
      ++result.skipped_invalid;
      continue;
    }
    double qp[3];
    for (int k = 0; k < 3; ++k) qp[k] = CellFrame::shifted((p[k] - base[k]) * scale[k], shift[k]);
    const bool in_columns = qp[2] >= 0.0 && qp[2] < cells[2];
    const bool in_grid = qp[0] >= 0.0 && qp[1] >= 0.0 && qp[0] < cells[0] && qp[1] < cells[1];

    if (has_grid) {
      // The clearing ends at the point or, when that lies beyond the clear range, at the range;
      // the point's own cell is never cleared, the range's end cell is.
      const bool cut = distance > clear_range;
      const double f = cut ? clear_range / distance : 1.0;
      double qs[3], qe[3];
      for (int k = 0; k < 3; ++k) {
        qs[k] = CellFrame::shifted((origin[k] - base[k]) * scale[k], shift[k]);
        qe[k] = cut ? CellFrame::shifted((origin[k] + (p[k] - origin[k]) * f - base[k]) * scale[k],
                                         shift[k])
                    : qp[k];
      }
      bool any = true, in_margin = true;
      for (int k = 0; k < 3; ++k) {
        any = any && std::isfinite(qs[k]) && std::isfinite(qe[k]);
        in_margin =
            in_margin && qs[k] >= lo[k] && qs[k] <= hi[k] && qe[k] >= lo[k] && qe[k] <= hi[k];
      }
      if (any && !in_margin) any = clipToBox(qs, qe, lo, hi);
      if (any) {
        const int64_t a[3] = {toFixed(qs[0]), toFixed(qs[1]), toFixed(qs[2])};
        const int64_t b[3] = {toFixed(qe[0]), toFixed(qe[1]), toFixed(qe[2])};
        // The end cell is the point's own when the beam is not cut, or when the range ends in
        // the point's cell: then it is seen but not cleared.
        bool keep_last = !cut;
        if (cut && std::isfinite(qp[0]) && std::isfinite(qp[1]) && std::isfinite(qp[2]) &&
            std::fabs(qp[0] - qe[0]) < 2.0 && std::fabs(qp[1] - qe[1]) < 2.0 &&
            std::fabs(qp[2] - qe[2]) < 2.0) {
          keep_last = std::floor(qp[0]) == std::floor(qe[0]) &&
                      std::floor(qp[1]) == std::floor(qe[1]) &&
                      std::floor(qp[2]) == std::floor(qe[2]);
        }
        // Captured by value: the walk's loop then keeps them in registers.
        const auto visit = [column, cost, keep_last](int64_t index, int z, bool end) {
          const uint16_t bit = static_cast<uint16_t>(1u << z);
          const bool clear = !(end && keep_last);
          column[index] = static_cast<uint16_t>(column[index] & ~(clear ? bit : 0u));
          cost[index] = FREE_SPACE;  // seen; the costs are made from the columns below
        };
        columns::WalkSpan span;
        if (columns::walkCells(a, b, box, visit, &span)) {
          touch(span.first_x, span.first_y);
          touch(span.last_x, span.last_y);
          // Every cell visited is cleared but a kept end cell, the last one.
          if (span.cells > 1 || !keep_last) ++result.traced;
        }
      }
    }

    if (!(distance <= mark_range)) {
      ++result.beyond_mark_range;
    } else if (!in_columns) {
      ++result.outside_columns;
    } else if (!in_grid || !has_grid) {
      ++result.outside_grid;
    } else {
      ++result.marked;
      const uint32_t x = static_cast<uint32_t>(qp[0]), y = static_cast<uint32_t>(qp[1]);
      const unsigned int z = static_cast<unsigned int>(qp[2]);
      pending_.push_back({y * size_x_ + x, static_cast<uint16_t>(1u << z)});
    }
  }
  if (!has_grid) return result;
  // Marks last: this cycle's earlier marks again (this observation's beams may have cleared
  // them), then this observation's own.
  for (const CycleMark& entry : cycle_marks_)
    column[entry.index] = static_cast<uint16_t>(column[entry.index] | entry.bits);
  for (const PendingMark& mark : pending_) {
    column[mark.index] = static_cast<uint16_t>(column[mark.index] | mark.bits);
    touch(mark.index % size_x_, mark.index / size_x_);
    addCycleMark(mark.index, mark.bits);
  }
  pending_.clear();
  if (touched_x0_ <= touched_x1_) {
    refreshCosts(touched_x0_, touched_y0_, touched_x1_ + 1, touched_y1_ + 1);
    addChangedCells(static_cast<int>(touched_x0_), static_cast<int>(touched_y0_),
                    static_cast<int>(touched_x1_ + 1), static_cast<int>(touched_y1_ + 1));
    touched_x0_ = touched_y0_ = 1;
    touched_x1_ = touched_y1_ = 0;
  }
  return result;
}

ColumnObservationResult ColumnLayer::addObservation(double origin_x, double origin_y,
                                                    double origin_z, const double* xyz,
                                                    std::size_t count, double mark_range,
                                                    double clear_range) {
  if (xyz == nullptr && count != 0)
    throw std::invalid_argument("addObservation: " + std::to_string(count) +
                                " points announced, but no point array given");
  return observe(
      origin_x, origin_y, origin_z, count,
      [xyz](std::size_t i, double& x, double& y, double& z) {
        x = xyz[3 * i];
        y = xyz[3 * i + 1];
        z = xyz[3 * i + 2];
      },
      mark_range, clear_range);
}

ColumnObservationResult ColumnLayer::addObservation(double origin_x, double origin_y,
                                                    double origin_z,
                                                    const std::vector<geometry_msgs::Point>& points,
                                                    double mark_range, double clear_range) {
  return observe(
      origin_x, origin_y, origin_z, points.size(),
      [&points](std::size_t i, double& x, double& y, double& z) {
        x = points[i].x;
        y = points[i].y;
        z = points[i].z;
      },
      mark_range, clear_range);
}

unsigned int ColumnLayer::columnBits(unsigned int mx, unsigned int my) const {
  if (!hasGrid() || mx >= size_x_ || my >= size_y_) return 0;
  return columns_[static_cast<std::size_t>(my) * size_x_ + mx];
}

void ColumnLayer::updateBounds(double pose_x, double pose_y, double pose_yaw, double* min_x,
                               double* min_y, double* max_x, double* max_y) {
  KelgridLayer::updateBounds(pose_x, pose_y, pose_yaw, min_x, min_y, max_x, max_y);
  forgetCycleMarks();
}

void ColumnLayer::updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) {
  updateWithMarks(master, first_x, first_y, end_x, end_y);
}

void ColumnLayer::initMaps(unsigned int size_x, unsigned int size_y) {
  std::vector<uint16_t> fresh(static_cast<std::size_t>(size_x) * size_y, 0);  // first: a failure
  columns_.clear();                                                           // changes nothing
  Kelgrid2D::initMaps(size_x, size_y);
  columns_.swap(fresh);
}

void ColumnLayer::resetMaps() {
  Kelgrid2D::resetMaps();
  if (!moving_) std::fill(columns_.begin(), columns_.end(), uint16_t{0});
}

void ColumnLayer::deleteMaps() {
  Kelgrid2D::deleteMaps();
  std::vector<uint16_t>().swap(columns_);
}

void ColumnLayer::matchSize() { matchSizeKeepingCells(); }

void ColumnLayer::beforeNewArray(bool keeping) {
  forgetCycleMarks();
  if (keeping) kept_columns_ = columns_;  // a copy: a failed resize leaves the columns as they were
}

void ColumnLayer::keepCells(const KeptCells& cells, unsigned int old_size_x) {
  if (hasGrid() &&
      kept_columns_.size() >= static_cast<std::size_t>(cells.from_y + cells.height) * old_size_x) {
    copyMapRegion(kept_columns_.data(), cells.from_x, cells.from_y, old_size_x, columns_.data(),
                  cells.to_x, cells.to_y, size_x_, cells.width, cells.height);
  }
  std::vector<uint16_t>().swap(kept_columns_);
}

void ColumnLayer::reset() {
  if (char_map_ != nullptr) resetMaps();
  forgetCycleMarks();
  addChangedExtent();
}

void ColumnLayer::onInitialize() {
  if (layer_stack_ != nullptr && layer_stack_->workGrid().getCharMap() != nullptr) matchSize();
}

void ColumnLayer::onColumnsChanged(bool geometry) {
  if (geometry) {
    // Marks made with other heights stand for other places: every column starts empty.
    if (char_map_ != nullptr) resetMaps();
    forgetCycleMarks();
  } else {
    refreshCosts(0, 0, size_x_, size_y_);
  }
  if (char_map_ != nullptr) addChangedExtent();
}

void ColumnLayer::updateOrigin(double new_origin_x, double new_origin_y) {
  if (resolution_ == 0.0 || !hasGrid()) {
    Kelgrid2D::updateOrigin(new_origin_x, new_origin_y);
    return;
  }
  const double old_x = origin_x_, old_y = origin_y_;
  moving_ = true;  // the base's resetMaps must keep the columns, which move below
  try {
    Kelgrid2D::updateOrigin(new_origin_x, new_origin_y);
  } catch (...) {
    moving_ = false;
    throw;
  }
  moving_ = false;
  const int64_t cx = static_cast<int64_t>(std::llround((origin_x_ - old_x) / resolution_));
  const int64_t cy = static_cast<int64_t>(std::llround((origin_y_ - old_y) / resolution_));
  if (cx == 0 && cy == 0) return;
  const int64_t w = size_x_, h = size_y_;

  // New column (x, y) is old column (x + cx, y + cy), moved in place: rows in the order that
  // reads each old row before it is overwritten, memmove within a row.
  uint16_t* const data = columns_.data();
  const int64_t keep = w - (cx < 0 ? -cx : cx);
  for (int64_t i = 0; i < h; ++i) {
    const int64_t y = cy >= 0 ? i : h - 1 - i;
    uint16_t* row = data + y * w;
    const int64_t from = y + cy;
    if (from < 0 || from >= h || keep <= 0) {
      std::fill(row, row + w, uint16_t{0});
      continue;
    }
    const uint16_t* source = data + from * w;
    if (cx >= 0) {
      std::memmove(row, source + cx, static_cast<std::size_t>(keep) * sizeof(uint16_t));
      std::fill(row + keep, row + w, uint16_t{0});
    } else {
      std::memmove(row - cx, source, static_cast<std::size_t>(keep) * sizeof(uint16_t));
      std::fill(row, row - cx, uint16_t{0});
    }
  }

  // This cycle's marks move with their cells; those that left the grid are gone.
  std::size_t kept = 0;
  for (const CycleMark& entry : cycle_marks_) {
    cycle_slots_[entry.slot] = 0;
    const int64_t x = static_cast<int64_t>(entry.index % size_x_) - cx;
    const int64_t y = static_cast<int64_t>(entry.index / size_x_) - cy;
    if (x < 0 || y < 0 || x >= w || y >= h) continue;
    cycle_marks_[kept++] = {static_cast<uint32_t>(y * w + x), entry.bits, 0};
  }
  const std::vector<CycleMark> moved(cycle_marks_.begin(), cycle_marks_.begin() + kept);
  cycle_marks_.clear();
  for (const CycleMark& entry : moved) addCycleMark(entry.index, entry.bits);
}

void ColumnLayer::clearArea(int first_x, int first_y, int end_x, int end_y, bool invert) {
  KelgridLayer::clearArea(first_x, first_y, end_x, end_y, invert);
  if (!hasGrid()) return;
  const int64_t x0 = std::clamp<int64_t>(first_x, 0, size_x_);
  const int64_t x1 = std::clamp<int64_t>(end_x, 0, size_x_);
  const int64_t y0 = std::clamp<int64_t>(first_y, 0, size_y_);
  const int64_t y1 = std::clamp<int64_t>(end_y, 0, size_y_);
  const auto cleared = [&](int64_t x, int64_t y) {
    const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
    return inside != invert;
  };
  const auto zero = [this](int64_t y, int64_t from, int64_t to) {
    uint16_t* row = columns_.data() + y * static_cast<int64_t>(size_x_);
    if (from < to) std::fill(row + from, row + to, uint16_t{0});
  };
  const int64_t w = size_x_, h = size_y_;
  const bool empty = x0 >= x1 || y0 >= y1;
  for (int64_t y = 0; y < h; ++y) {
    const bool in_rows = !empty && y >= y0 && y < y1;
    if (!invert) {
      if (in_rows) zero(y, x0, x1);
    } else if (!in_rows) {
      zero(y, 0, w);
    } else {
      zero(y, 0, x0);
      zero(y, x1, w);
    }
  }
  // A cleared cell's marks of this cycle must not come back with the next observation.
  std::vector<CycleMark> kept;
  for (const CycleMark& entry : cycle_marks_) {
    cycle_slots_[entry.slot] = 0;
    if (!cleared(entry.index % size_x_, entry.index / size_x_)) kept.push_back(entry);
  }
  cycle_marks_.clear();
  for (const CycleMark& entry : kept) addCycleMark(entry.index, entry.bits);
}

// Internal linkage: reachable only through the create_plugin alias.
static std::shared_ptr<Layer> create_columns_plugin() { return std::make_shared<ColumnLayer>(); }

KELGRID_LAYER_PLUGIN(kelgrid_2d::create_columns_plugin)

}  // namespace kelgrid_2d
