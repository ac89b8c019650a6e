// The static-map layer: maps and map updates turned into the layer's grid, and its merge.
#include "kelgrid_2d/static_layer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "byte_translation.h"
#include "kelgrid_2d/layer_stack.h"

namespace kelgrid_2d {

namespace {

// Stands for "unknown" in an occupancy map (-1 as a signed byte).
constexpr unsigned char kUnknownMapValue = 255;

}  // namespace

StaticLayer::StaticLayer()
    : region_threshold_(&region_threshold_value_),
      merge_enabled_(true),
      merge_by_max_(true),
      merge_rule_(MergeRule::kOverwrite),
      region_threshold_value_(100) {}

StaticLayer::~StaticLayer() = default;

unsigned char StaticLayer::interpretValue(unsigned char value) {
  if (value == kUnknownMapValue) return NO_INFORMATION;
  return value >= *region_threshold_ ? LETHAL_OBSTACLE : FREE_SPACE;
}

void StaticLayer::interpretationTable(unsigned char (&table)[256]) {
  // A 4000 x 4000 map costs 256 virtual calls rather than sixteen million.
  for (unsigned int v = 0; v < 256; ++v) table[v] = interpretValue(static_cast<unsigned char>(v));
}

void StaticLayer::incomingMap(const nav_msgs::OccupancyGrid& new_map) {
  const unsigned long long width = new_map.info.width;
  const unsigned long long height = new_map.info.height;
  const unsigned long long cells = width * height;
  if (new_map.data.size() != cells) {
    throw std::invalid_argument("map of " + std::to_string(width) + " x " + std::to_string(height) +
                                " cells holds " + std::to_string(new_map.data.size()) +
                                " values, not " + std::to_string(cells));
  }
  if (cells == 0) {
    // Refused whenever it comes, not only as a first map: taken, it would wipe the layer and
    // leave every later update "outside the map".
    throw std::invalid_argument("an empty map (" + std::to_string(width) + " x " +
                                std::to_string(height) + " cells) holds nothing to merge");
  }
  if (cells > std::numeric_limits<unsigned int>::max()) {
    throw std::invalid_argument(
        "map of " + std::to_string(width) + " x " + std::to_string(height) + " cells exceeds the " +
        std::to_string(std::numeric_limits<unsigned int>::max()) + " cells a grid can hold");
  }

  // A map the merges would place at the wrong world position is refused before anything changes.
  if (layer_stack_ != nullptr)
    layer_stack_->checkLattice(name_, new_map.info.resolution, new_map.info.origin.position.x,
                               new_map.info.origin.position.y);

  // The table first: nothing changes if a hook throws.
  unsigned char table[256];
  interpretationTable(table);

  addChangedExtent();  // the old map's cells
  // Every cell is written below, so the array is allocated without the reset fill.
  size_x_ = new_map.info.width;
  size_y_ = new_map.info.height;
  resolution_ = new_map.info.resolution;
  origin_x_ = new_map.info.origin.position.x;
  origin_y_ = new_map.info.origin.position.y;
  initMaps(size_x_, size_y_);
  detail::translate(new_map.data.data(), char_map_, static_cast<size_t>(cells), table);
  addChangedExtent();
}

void StaticLayer::incomingUpdate(const map_msgs::OccupancyGridUpdate& update) {
  const long long x = update.x;
  const long long y = update.y;
  const long long width = update.width;
  const long long height = update.height;
  const std::string window = "update window [" + std::to_string(x) + ", " +
                             std::to_string(x + width) + ") x [" + std::to_string(y) + ", " +
                             std::to_string(y + height) + ")";
  if (x < 0 || y < 0 || x + width > size_x_ || y + height > size_y_) {
    throw std::invalid_argument(window + " does not lie inside the layer's " +
                                std::to_string(size_x_) + " x " + std::to_string(size_y_) +
                                " cells");
  }
  const unsigned long long cells = static_cast<unsigned long long>(width) * height;
  if (update.data.size() != cells) {
    throw std::invalid_argument(window + " holds " + std::to_string(update.data.size()) +
                                " values, not " + std::to_string(cells));
  }
  if (cells == 0) return;

  unsigned char table[256];
  interpretationTable(table);
  addChangedCells(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + width),
                  static_cast<int>(y + height));
  const int8_t* in = update.data.data();
  unsigned char* out = char_map_ + static_cast<size_t>(y) * size_x_ + x;
  for (long long r = 0; r < height; ++r, in += width, out += size_x_) {
    detail::translate(in, out, static_cast<size_t>(width), table);
  }
}

void StaticLayer::updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) {
  if (!merge_enabled_) return;
  updateWith(getMergeMode(), master, first_x, first_y, end_x, end_y);
}

void StaticLayer::matchSize() { addChangedExtent(); }

void StaticLayer::matchOrigin(int /*cells_x*/, int /*cells_y*/) {}

void StaticLayer::setMergeEnabled(bool enabled) {
  if (enabled != merge_enabled_) addChangedExtent();
  merge_enabled_ = enabled;
}

void StaticLayer::setMergeByMax(bool by_max) {
  setMergeMode(by_max ? MergeMode::kMax : MergeMode::kOverwrite);
}

void StaticLayer::setMergeMode(MergeMode mode) {
  if (mode == MergeRule::kOff)
    throw std::invalid_argument("merge mode 'off': disable merging with setMergeEnabled(false)");
  if (mode != getMergeMode()) addChangedExtent();
  merge_by_max_ = mode == MergeRule::kMax;
  if (!merge_by_max_) merge_rule_ = mode;
}

void StaticLayer::setMergeRule(MergeRule rule) {
  if (rule == MergeRule::kOff) return setMergeEnabled(false);
  setMergeMode(rule);
  setMergeEnabled(true);
}

}  // namespace kelgrid_2d
