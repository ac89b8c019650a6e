// The observation layer interface: its settings and the short forms that use them.
#include "kelgrid_2d/observation_layer.h"

#include <cmath>
#include <stdexcept>

#include "kelgrid_2d/scene.h"
#include "observation_settings.h"

namespace kelgrid_2d {

// Keeps an observation layer's settings and supplies them to the short form of addObservation,
// which forwards to the overloads taking explicit ranges and heights. takeObservation enters by
// the same short form, with has_z deciding whether the height limits apply. Settings change
// through the setters or by key through setParameter, which hands its own keys to those setters,
// so both ways meet the same checks. Results add up field by field.
ObservationResult& ObservationResult::operator+=(const ObservationResult& other) {
  points += other.points;
  skipped_invalid += other.skipped_invalid;
  skipped_height += other.skipped_height;
  marked += other.marked;
  beyond_mark_range += other.beyond_mark_range;
  outside_grid += other.outside_grid;
  traced += other.traced;
  return *this;
}

ObservationLayer::ObservationLayer()
    : mark_range_(2.5),
      clear_range_(3.0),
      min_obstacle_height_(0.0),
      max_obstacle_height_(2.0),
      start_unknown_(true) {
  // Must agree with start_unknown_ being true above, the pairing setStartUnknown keeps later.
  default_value_ = NO_INFORMATION;
}

ObservationLayer::~ObservationLayer() = default;

ObservationResult ObservationLayer::addObservation(double origin_x, double origin_y,
                                                   const std::vector<geometry_msgs::Point>& points,
                                                   bool use_heights) {
  if (use_heights)
    return addObservation(origin_x, origin_y, points, mark_range_, clear_range_,
                          min_obstacle_height_, max_obstacle_height_);
  return addObservation(origin_x, origin_y, points, mark_range_, clear_range_);
}

void ObservationLayer::setMarkRange(double metres) {
  // The check throws on a negative or NaN range before the assignment, so the old range survives.
  mark_range_ = detail::checkedRange("mark_range", metres);
}

void ObservationLayer::setClearRange(double metres) {
  clear_range_ = detail::checkedRange("clear_range", metres);
}

void ObservationLayer::setObstacleHeights(double min_height, double max_height) {
  // NaN needs its own tests, since min > max is false when either is NaN. Equal heights pass.
  if (std::isnan(min_height) || std::isnan(max_height) || min_height > max_height)
    throw std::invalid_argument("min_obstacle_height " + shortNumber(min_height) +
                                ", max_obstacle_height " + shortNumber(max_height) +
                                ": expected two heights, the first not above the second");
  min_obstacle_height_ = min_height;
  max_obstacle_height_ = max_height;
}

void ObservationLayer::setStartUnknown(bool unknown) {
  start_unknown_ = unknown;
  // Only the default changes here; no cell already in the grid is rewritten.
  default_value_ = unknown ? NO_INFORMATION : FREE_SPACE;
}

bool ObservationLayer::setParameter(const std::string& key, double value) {
  if (key == "mark_range") {
    setMarkRange(value);
  } else if (key == "clear_range") {
    setClearRange(value);
  } else if (key == "min_obstacle_height") {
    // Each bound is checked against the other's current value, so order matters: from 0 to 2, a
    // move to 3 to 5 must set the maximum first, as a minimum of 3 would throw. NaN passes this
    // test and is refused by setObstacleHeights.
    if (value > max_obstacle_height_)
      throw std::invalid_argument("min_obstacle_height: " + shortNumber(value) +
                                  " lies above max_obstacle_height " +
                                  shortNumber(max_obstacle_height_) + " (set that first)");
    setObstacleHeights(value, max_obstacle_height_);
  } else if (key == "max_obstacle_height") {
    // The reverse order holds for moving down: from 3 to 5, the minimum must drop before a maximum
    // of 2 is accepted.
    if (value < min_obstacle_height_)
      throw std::invalid_argument("max_obstacle_height: " + shortNumber(value) +
                                  " lies below min_obstacle_height " +
                                  shortNumber(min_obstacle_height_) + " (set that first)");
    setObstacleHeights(min_obstacle_height_, value);
  } else if (key == "start_unknown") {
    setStartUnknown(detail::checkedStartUnknown(value));
  } else {
    // Other keys are left to the base class, whose answer is returned.
    return KelgridLayer::setParameter(key, value);
  }
  return true;
}

ObservationTaker::~ObservationTaker() = default;

ObservationResult ObservationLayer::takeObservation(const geometry_msgs::Point& origin,
                                                    const std::vector<geometry_msgs::Point>& points,
                                                    bool has_z) {
  return addObservation(origin.x, origin.y, points, has_z);
}

}  // namespace kelgrid_2d
