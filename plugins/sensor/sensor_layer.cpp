// The sensor layer: beams clear, their ends mark, and the plug-in entry that creates the layer.
#include "sensor_layer.h"

#include <kelgrid_2d/plugin_interface.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "beam_fill.h"
#include "beam_span.h"
#include "kelgrid_2d/layer_stack.h"

namespace kelgrid_2d {

namespace {

// Segments are clamped to the grid widened by this many cells on every side before they become
// cells: far enough that clamping never changes a traced cell of any beam a sensor could send,
// near enough that the stepping's 32-bit error term and the span arithmetic cannot overflow.
constexpr double kMarginCells = 536870912.0;  // 2^29
constexpr uint64_t kMaxSide = 1u << 30;

std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Clips the segment from (x0, y0) to (x1, y1), in cell units, to [lo, hi] on both axes
// (Liang-Barsky); false when nothing of it lies inside.
bool clipToBox(double& x0, double& y0, double& x1, double& y1, double lo_x, double hi_x,
               double lo_y, double hi_y) {
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0.0, t1 = 1.0;
  const auto edge = [&](double p, double q0, double lo, double hi) {
    if (p == 0.0) return q0 >= lo && q0 <= hi;
    double ta = (lo - q0) / p, tb = (hi - q0) / p;
    if (p < 0.0) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    return t0 <= t1;
  };
  if (!edge(dx, x0, lo_x, hi_x) || !edge(dy, y0, lo_y, hi_y)) return false;
  const double sx = x0, sy = y0;
  x0 = sx + t0 * dx;
  y0 = sy + t0 * dy;
  x1 = sx + t1 * dx;
  y1 = sy + t1 * dy;
  return true;
}

// floor() of a cell coordinate already clamped to the box above, inline: the library call
// costs more than the rest of a beam's set-up.
inline int64_t floorCell(double q) {
  const int64_t t = static_cast<int64_t>(q);
  return t - (static_cast<double>(t) > q ? 1 : 0);
}

}  // namespace

SensorLayer::~SensorLayer() = default;

void SensorLayer::touch(uint32_t x, uint32_t y) {
  if (touched_x0_ > touched_x1_) {
    touched_x0_ = touched_x1_ = x;
    touched_y0_ = touched_y1_ = y;
    return;
  }
  touched_x0_ = std::min<int64_t>(touched_x0_, x);
  touched_x1_ = std::max<int64_t>(touched_x1_, x);
  touched_y0_ = std::min<int64_t>(touched_y0_, y);
  touched_y1_ = std::max<int64_t>(touched_y1_, y);
}

void SensorLayer::initMaps(unsigned int size_x, unsigned int size_y) {
  dropCycleMarks();
  ObservationLayer::initMaps(size_x, size_y);
}

void SensorLayer::deleteMaps() {
  dropCycleMarks();
  ObservationLayer::deleteMaps();
}

void SensorLayer::dropCycleMarks() {
  cycle_marks_.clear();
  marks_cells_ = 0;  // prepareCycleMarks sizes the bits afresh
}

void SensorLayer::prepareCycleMarks() {
  const std::size_t cells = static_cast<std::size_t>(size_x_) * size_y_;
  if (marks_cells_ == cells && marks_width_ == size_x_) return;
  // The grid was resized since the marks were listed: they name cells of another geometry.
  std::vector<uint64_t> bits((cells + 63) / 64, 0);  // first: a failure changes nothing
  mark_bits_.swap(bits);
  cycle_marks_.clear();
  marks_cells_ = cells;
  marks_width_ = size_x_;
}

void SensorLayer::forgetCycleMarks() {
  const bool valid =
      marks_cells_ == static_cast<std::size_t>(size_x_) * size_y_ && marks_width_ == size_x_;
  if (valid) {
    for (uint32_t index : cycle_marks_) mark_bits_[index >> 6] &= ~(uint64_t{1} << (index & 63));
  } else {
    marks_cells_ = 0;  // prepareCycleMarks sizes the bits afresh
  }
  cycle_marks_.clear();
}

bool SensorLayer::clearLine(Cell from, Cell to) {
  const auto inside = [this](Cell c) {
    return c.x >= 0 && c.y >= 0 && c.x < static_cast<int64_t>(size_x_) &&
           c.y < static_cast<int64_t>(size_y_);
  };
  const int row = static_cast<int>(size_x_);
  if (inside(from) && inside(to)) {
    // The whole line, stepped as raytraceLine steps it.
    const int64_t dx = to.x - from.x, dy = to.y - from.y;
    const uint32_t abs_dx = static_cast<uint32_t>(dx < 0 ? -dx : dx);
    const uint32_t abs_dy = static_cast<uint32_t>(dy < 0 ? -dy : dy);
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? row : -row;
    const uint32_t offset = static_cast<uint32_t>(from.y) * size_x_ + static_cast<uint32_t>(from.x);
    if (abs_dx >= abs_dy) {
      sensor::fillBeam(char_map_, FREE_SPACE, abs_dx, abs_dy, abs_dx / 2, sx, sy, offset, abs_dx);
    } else {
      sensor::fillBeam(char_map_, FREE_SPACE, abs_dy, abs_dx, abs_dy / 2, sy, sx, offset, abs_dy);
    }
    touch(static_cast<uint32_t>(from.x), static_cast<uint32_t>(from.y));
    touch(static_cast<uint32_t>(to.x), static_cast<uint32_t>(to.y));
    return true;
  }
  sensor::BeamSpan span;
  if (!sensor::beamSpan(from.x, from.y, to.x, to.y, size_x_, size_y_, span)) return false;
  const int step_a = span.x_drives ? span.step_a : span.step_a * row;
  const int step_b = span.x_drives ? span.step_b * row : span.step_b;
  sensor::fillBeam(char_map_, FREE_SPACE, span.abs_da, span.abs_db, span.error, step_a, step_b,
                   span.first_y * size_x_ + span.first_x, span.steps);
  touch(span.first_x, span.first_y);
  touch(span.last_x, span.last_y);
  return true;
}

template <class PointAt>
ObservationResult SensorLayer::observe(double origin_x, double origin_y, std::size_t count,
                                       PointAt point_at, double mark_range, double clear_range,
                                       bool use_heights, double min_height, double max_height) {
  if (!std::isfinite(origin_x) || !std::isfinite(origin_y))
    throw std::invalid_argument("addObservation: sensor origin (" + number(origin_x) + ", " +
                                number(origin_y) + ") is not a finite point");
  if (std::isnan(mark_range)) throw std::invalid_argument("addObservation: mark_range is NaN");
  if (!(clear_range >= 0.0))
    throw std::invalid_argument("addObservation: clear_range: expected 0 or more metres, got " +
                                number(clear_range));
  if (use_heights && (std::isnan(min_height) || std::isnan(max_height) || min_height > max_height))
    throw std::invalid_argument("addObservation: obstacle heights " + number(min_height) + " to " +
                                number(max_height) + " are no height range");

  ObservationResult result;
  result.points = count;
  const bool has_grid = char_map_ != nullptr && size_x_ > 0 && size_y_ > 0 && size_x_ < kMaxSide &&
                        size_y_ < kMaxSide;
  // Every allocation up front: a failure throws before any cell or list has changed.
  std::vector<uint32_t> marks;
  if (has_grid) {
    prepareCycleMarks();
    marks.reserve(count);
    cycle_marks_.reserve(cycle_marks_.size() + count);
  }
  const double sx = static_cast<double>(size_x_), sy = static_cast<double>(size_y_);
  const CellFrame frame = cellFrame();
  const auto cell_x = [&](double x) {
    return CellFrame::shifted((x - frame.origin_x) / resolution_, frame.cells_x);
  };
  const auto cell_y = [&](double y) {
    return CellFrame::shifted((y - frame.origin_y) / resolution_, frame.cells_y);
  };
  const double qox = cell_x(origin_x), qoy = cell_y(origin_y);

  for (std::size_t i = 0; i < count; ++i) {
    double px, py, pz = 0.0;
    point_at(i, px, py, pz);
    const double dx = px - origin_x, dy = py - origin_y;
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(pz)) {
      ++result.skipped_invalid;
      continue;
    }
    if (use_heights && !(pz >= min_height && pz <= max_height)) {
      ++result.skipped_height;
      continue;
    }
    // A distance whose square overflows (beyond about 1.3e154 m) is no measurement either: taken
    // as infinite, the clearing would end at the sensor's own cell.
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(distance)) {
      ++result.skipped_invalid;
      continue;
    }
    const double qpx = cell_x(px), qpy = cell_y(py);
    // The point's own cell, if it lies in the grid: it is the beam's last cell, which the beam
    // itself never clears (the obstacle is there), and the cell a mark goes to.
    const bool point_inside = has_grid && qpx >= 0.0 && qpy >= 0.0 && qpx < sx && qpy < sy &&
                              static_cast<uint64_t>(qpx) < size_x_ &&
                              static_cast<uint64_t>(qpy) < size_y_;
    const std::size_t point_index =
        point_inside ? static_cast<std::size_t>(qpy) * size_x_ + static_cast<std::size_t>(qpx) : 0;

    if (has_grid) {
      // The clearing ends at the point or, when that lies beyond the clear range, at the range.
      double qex = qpx, qey = qpy;
      if (distance > clear_range) {
        const double f = clear_range / distance;
        qex = cell_x(origin_x + dx * f);
        qey = cell_y(origin_y + dy * f);
      }
      double qsx = qox, qsy = qoy;
      bool any =
          std::isfinite(qex) && std::isfinite(qey) && std::isfinite(qsx) && std::isfinite(qsy);
      const bool in_box = qsx >= -kMarginCells && qsy >= -kMarginCells && qex >= -kMarginCells &&
                          qey >= -kMarginCells && qsx <= sx + kMarginCells &&
                          qsy <= sy + kMarginCells && qex <= sx + kMarginCells &&
                          qey <= sy + kMarginCells;
      if (any && !in_box) {
        any = clipToBox(qsx, qsy, qex, qey, -kMarginCells, sx + kMarginCells, -kMarginCells,
                        sy + kMarginCells);
      }
      if (any) {
        const unsigned char kept = point_inside ? char_map_[point_index] : 0;
        const Cell from{floorCell(qsx), floorCell(qsy)};
        const Cell to{floorCell(qex), floorCell(qey)};
        if (clearLine(from, to)) ++result.traced;
        if (point_inside) char_map_[point_index] = kept;
      }
    }

    if (!(distance <= mark_range)) {
      ++result.beyond_mark_range;
    } else if (!point_inside) {
      ++result.outside_grid;
    } else {
      ++result.marked;
      marks.push_back(static_cast<uint32_t>(point_index));
    }
  }

  // Marks last: this cycle's earlier marks again (this observation's beams may have cleared
  // them), then this observation's own.
  if (has_grid) {
    for (uint32_t index : cycle_marks_) char_map_[index] = LETHAL_OBSTACLE;
  }
  for (uint32_t index : marks) {
    char_map_[index] = LETHAL_OBSTACLE;
    touch(index % size_x_, index / size_x_);
    const uint64_t bit = uint64_t{1} << (index & 63);
    if ((mark_bits_[index >> 6] & bit) == 0) {
      mark_bits_[index >> 6] |= bit;
      cycle_marks_.push_back(index);
    }
  }
  if (touched_x0_ <= touched_x1_) {
    addChangedCells(static_cast<int>(touched_x0_), static_cast<int>(touched_y0_),
                    static_cast<int>(touched_x1_ + 1), static_cast<int>(touched_y1_ + 1));
    touched_x0_ = touched_y0_ = 1;
    touched_x1_ = touched_y1_ = 0;
  }
  return result;
}

ObservationResult SensorLayer::addObservation(double origin_x, double origin_y, const double* xy,
                                              std::size_t count, double mark_range,
                                              double clear_range) {
  if (xy == nullptr && count != 0)
    throw std::invalid_argument("addObservation: " + std::to_string(count) +
                                " points announced, but no point array given");
  return observe(
      origin_x, origin_y, count,
      [xy](std::size_t i, double& x, double& y, double&) {
        x = xy[2 * i];
        y = xy[2 * i + 1];
      },
      mark_range, clear_range, false, 0.0, 0.0);
}

ObservationResult SensorLayer::addObservation(double origin_x, double origin_y,
                                              const std::vector<geometry_msgs::Point>& points,
                                              double mark_range, double clear_range) {
  return observe(
      origin_x, origin_y, points.size(),
      [&points](std::size_t i, double& x, double& y, double&) {
        x = points[i].x;
        y = points[i].y;
      },
      mark_range, clear_range, false, 0.0, 0.0);
}

ObservationResult SensorLayer::addObservation(double origin_x, double origin_y,
                                              const std::vector<geometry_msgs::Point>& points,
                                              double mark_range, double clear_range,
                                              double min_height, double max_height) {
  return observe(
      origin_x, origin_y, points.size(),
      [&points](std::size_t i, double& x, double& y, double& z) {
        x = points[i].x;
        y = points[i].y;
        z = points[i].z;
      },
      mark_range, clear_range, true, min_height, max_height);
}

void SensorLayer::updateBounds(double pose_x, double pose_y, double pose_yaw, double* min_x,
                               double* min_y, double* max_x, double* max_y) {
  KelgridLayer::updateBounds(pose_x, pose_y, pose_yaw, min_x, min_y, max_x, max_y);
  forgetCycleMarks();
}

void SensorLayer::updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) {
  updateWithMarks(master, first_x, first_y, end_x, end_y);
}

void SensorLayer::matchSize() { matchSizeKeepingCells(); }

void SensorLayer::beforeNewArray(bool /*keeping*/) { forgetCycleMarks(); }

void SensorLayer::reset() {
  if (char_map_ != nullptr) resetMaps();
  forgetCycleMarks();
  addChangedExtent();
}

void SensorLayer::onInitialize() {
  if (layer_stack_ != nullptr && layer_stack_->workGrid().getCharMap() != nullptr) matchSize();
}

void SensorLayer::updateOrigin(double new_origin_x, double new_origin_y) {
  if (resolution_ == 0.0 || char_map_ == nullptr) {
    Kelgrid2D::updateOrigin(new_origin_x, new_origin_y);
    return;
  }
  const double old_x = origin_x_, old_y = origin_y_;
  Kelgrid2D::updateOrigin(new_origin_x, new_origin_y);
  const int64_t cx = static_cast<int64_t>(std::llround((origin_x_ - old_x) / resolution_));
  const int64_t cy = static_cast<int64_t>(std::llround((origin_y_ - old_y) / resolution_));
  if (cx == 0 && cy == 0) return;
  const int64_t w = size_x_, h = size_y_;
  // This cycle's marks move with their cells; those that left the grid are gone.
  const std::vector<uint32_t> marks = cycle_marks_;
  forgetCycleMarks();
  if (marks_cells_ != 0) {
    for (uint32_t index : marks) {
      const int64_t x = static_cast<int64_t>(index % size_x_) - cx;
      const int64_t y = static_cast<int64_t>(index / size_x_) - cy;
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const uint32_t moved = static_cast<uint32_t>(y * w + x);
      mark_bits_[moved >> 6] |= uint64_t{1} << (moved & 63);
      cycle_marks_.push_back(moved);
    }
  }
}

// Internal linkage: reachable only through the create_plugin alias.
static std::shared_ptr<Layer> create_sensor_plugin() { return std::make_shared<SensorLayer>(); }

KELGRID_LAYER_PLUGIN(kelgrid_2d::create_sensor_plugin)

}  // namespace kelgrid_2d
