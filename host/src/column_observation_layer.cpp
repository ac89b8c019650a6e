// The column layer interface: its settings and the short forms that use them.
#include "kelgrid_2d/column_observation_layer.h"

#include <cmath>
#include <stdexcept>

#include "kelgrid_2d/scene.h"
#include "observation_settings.h"

namespace kelgrid_2d {

namespace {

// A whole number in [lo, hi] from a setParameter value.
unsigned int wholeNumber(const char* name, double value, unsigned int lo, unsigned int hi) {
  // The range test is negated so that NaN fails too: both comparisons are false for it, and it
  // never reaches the cast. With limits 1 to 16, a value of 2.5 passes the range but differs from
  // its floor, 2, and throws.
  if (!(value >= lo && value <= hi) || value != std::floor(value))
    throw std::invalid_argument(std::string(name) + ": expected a whole number from " +
                                std::to_string(lo) + " to " + std::to_string(hi) + ", got " +
                                shortNumber(value));
  return static_cast<unsigned int>(value);
}

}  // namespace

ColumnObservationResult& ColumnObservationResult::operator+=(const ColumnObservationResult& other) {
  points += other.points;
  skipped_invalid += other.skipped_invalid;
  beyond_mark_range += other.beyond_mark_range;
  outside_columns += other.outside_columns;
  outside_grid += other.outside_grid;
  marked += other.marked;
  traced += other.traced;
  return *this;
}

// The defaults cover heights from 0.05 m up to 0.05 + 16 * 0.05 = 0.85 m. They already keep the
// rule the setters enforce, min_marked_ between 1 and height_cells_, and default_value_ agrees
// with start_unknown_ as setStartUnknown keeps it.
ColumnObservationLayer::ColumnObservationLayer()
    : mark_range_(2.5),
      clear_range_(3.0),
      height_resolution_(0.05),
      floor_height_(0.05),
      height_cells_(16),
      min_marked_(1),
      start_unknown_(true) {
  default_value_ = NO_INFORMATION;
}

ColumnObservationLayer::~ColumnObservationLayer() = default;

// The two short forms pass the ranges as they stand at the call, so a later change of range
// affects only later observations.
ColumnObservationResult ColumnObservationLayer::addObservation(double origin_x, double origin_y,
                                                               double origin_z, const double* xyz,
                                                               std::size_t count) {
  return addObservation(origin_x, origin_y, origin_z, xyz, count, mark_range_, clear_range_);
}

ColumnObservationResult ColumnObservationLayer::addObservation(
    double origin_x, double origin_y, double origin_z,
    const std::vector<geometry_msgs::Point>& points) {
  return addObservation(origin_x, origin_y, origin_z, points, mark_range_, clear_range_);
}

// Maps the column counts onto the general result; points outside the columns are reported as
// skipped for their height. An empty observation is accepted even without heights, since no point
// lacks one.
ObservationResult ColumnObservationLayer::takeObservation(
    const geometry_msgs::Point& origin, const std::vector<geometry_msgs::Point>& points,
    bool has_z) {
  if (!has_z && !points.empty())
    throw std::invalid_argument(
        "the column layer takes points with a height: write them [x, y, z], not [x, y]");
  const ColumnObservationResult r = addObservation(origin.x, origin.y, origin.z, points);
  ObservationResult out;
  out.points = r.points;
  out.skipped_invalid = r.skipped_invalid;
  out.skipped_height = r.outside_columns;
  out.marked = r.marked;
  out.beyond_mark_range = r.beyond_mark_range;
  out.outside_grid = r.outside_grid;
  out.traced = r.traced;
  return out;
}

void ColumnObservationLayer::setMarkRange(double metres) {
  mark_range_ = detail::checkedRange("mark_range", metres);
}

void ColumnObservationLayer::setClearRange(double metres) {
  clear_range_ = detail::checkedRange("clear_range", metres);
}

// Every check runs before the first assignment, so a throw leaves the old columns whole. The three
// settings are checked together because the top of the column depends on all of them.
void ColumnObservationLayer::setColumns(double resolution, double floor_height,
                                        unsigned int cells) {
  if (!(resolution > 0.0) || !std::isfinite(resolution))
    throw std::invalid_argument("height_resolution: expected a finite height above 0 metres, got " +
                                shortNumber(resolution));
  if (!std::isfinite(floor_height))
    throw std::invalid_argument("floor_height: expected a finite height in metres, got " +
                                shortNumber(floor_height));
  if (cells < 1 || cells > 16)
    throw std::invalid_argument("height_cells: expected 1 to 16 cells, got " +
                                std::to_string(cells));
  // Each value can be finite and the top still overflow: 16 cells of 1e308 metres give infinity.
  if (!std::isfinite(floor_height + cells * resolution))
    throw std::invalid_argument("height_resolution " + shortNumber(resolution) + " times " +
                                std::to_string(cells) + " cells above floor_height " +
                                shortNumber(floor_height) + " overflows");
  // Keeps min_marked_ within the column: with min_marked_ at 5, a request for 4 cells throws until
  // setMinMarked has lowered it.
  if (min_marked_ > cells)
    throw std::invalid_argument("height_cells: " + std::to_string(cells) + " is below min_marked " +
                                std::to_string(min_marked_) + " (lower that first)");
  // Compared before the fields are overwritten, so setting the same values again does not call
  // onColumnsChanged.
  const bool changed =
      resolution != height_resolution_ || floor_height != floor_height_ || cells != height_cells_;
  height_resolution_ = resolution;
  floor_height_ = floor_height;
  height_cells_ = cells;
  // Called after the fields are set, so the hook sees the new values. The argument is true for a
  // change of the columns and false for one of min_marked_ alone.
  if (changed) onColumnsChanged(true);
}

// The upper bound is the current height_cells_, so to raise both, raise the cells first: from 4
// cells, a min_marked of 8 throws until setColumns has allowed at least 8.
void ColumnObservationLayer::setMinMarked(unsigned int cells) {
  if (cells < 1 || cells > height_cells_)
    throw std::invalid_argument("min_marked: expected 1 to height_cells (" +
                                std::to_string(height_cells_) + ") cells, got " +
                                std::to_string(cells));
  const bool changed = cells != min_marked_;
  min_marked_ = cells;
  if (changed) onColumnsChanged(false);
}

void ColumnObservationLayer::setStartUnknown(bool unknown) {
  start_unknown_ = unknown;
  default_value_ = unknown ? NO_INFORMATION : FREE_SPACE;
}

// A column key replaces one of the three settings and passes the other two as they are, so each
// intermediate combination must be valid and the order of keys can matter. Keys not known here go
// to the base class, whose answer is returned.
bool ColumnObservationLayer::setParameter(const std::string& key, double value) {
  if (key == "mark_range") {
    setMarkRange(value);
  } else if (key == "clear_range") {
    setClearRange(value);
  } else if (key == "height_resolution") {
    setColumns(value, floor_height_, height_cells_);
  } else if (key == "floor_height") {
    setColumns(height_resolution_, value, height_cells_);
  } else if (key == "height_cells") {
    setColumns(height_resolution_, floor_height_, wholeNumber("height_cells", value, 1, 16));
  } else if (key == "min_marked") {
    // Two bounds apply: with height_cells_ at 10, a value of 12 passes wholeNumber but throws in
    // setMinMarked.
    setMinMarked(wholeNumber("min_marked", value, 1, 16));
  } else if (key == "start_unknown") {
    setStartUnknown(detail::checkedStartUnknown(value));
  } else {
    return KelgridLayer::setParameter(key, value);
  }
  return true;
}

}  // namespace kelgrid_2d
