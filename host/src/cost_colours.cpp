// The preview colours of the costs.
#include "kelgrid_2d/cost_colours.h"

#include <algorithm>

#include "kelgrid_2d/cost_values.h"

namespace kelgrid_2d {

namespace {

constexpr Rgb kClassColours[kCostClassCount] = {
    {200, 30, 160},   // critical: magenta
    {50, 170, 70},    // preferred: green
    {255, 255, 255},  // free: white
    {245, 150, 30},   // unpreferred: orange
    {40, 90, 225},    // inscribed: blue, the stamped footprints
    {20, 20, 20},     // lethal: black
    {150, 150, 150},  // unknown: grey
    {220, 110, 50},   // scaled: stands for the ramp in text only
};

constexpr Rgb kRampLow = {255, 235, 140};
constexpr Rgb kRampHigh = {130, 0, 0};

}  // namespace

Rgb rampColour(int cost) {
  const double t = (std::clamp(cost, 1, 252) - 1) / 251.0;
  Rgb colour{};
  for (int c = 0; c < 3; ++c)
    colour[c] = static_cast<uint8_t>(kRampLow[c] + t * (kRampHigh[c] - kRampLow[c]) + 0.5);
  return colour;
}

namespace {

std::array<Rgb, 256> makeColourTable() {
  std::array<Rgb, 256> table{};
  for (int cost = 0; cost < 256; ++cost) {
    const CostClass cost_class = classOf(static_cast<unsigned char>(cost));
    if (cost_class != CostClass::kScaled) {
      table[cost] = kClassColours[static_cast<size_t>(cost_class)];
      continue;
    }
    table[cost] = rampColour(cost);
  }
  return table;
}

}  // namespace

const Rgb& colourOfCost(unsigned char cost) {
  static const std::array<Rgb, 256> table = makeColourTable();
  return table[cost];
}

Rgb colourOfClass(CostClass cost_class) {
  if (cost_class == CostClass::kScaled) return rampColour(127);
  return kClassColours[static_cast<size_t>(cost_class)];
}

}  // namespace kelgrid_2d
