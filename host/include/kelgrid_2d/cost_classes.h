#ifndef KELGRID_2D_COST_CLASSES_H
#define KELGRID_2D_COST_CLASSES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelgrid_2d {

// The named costs of the scale, in value order, and "scaled" for every other value (the
// preferred and unpreferred layers' graded costs).
enum class CostClass : uint8_t {
  kCritical,
  kPreferred,
  kFree,
  kUnpreferred,
  kInscribed,
  kLethal,
  kUnknown,
  kScaled,
};
constexpr size_t kCostClassCount = 8;

CostClass classOf(unsigned char cost);
// "critical", "preferred", "free", "unpreferred", "inscribed", "lethal", "unknown", "scaled".
const char* className(CostClass cost_class);
// The cost a class name stands for (not "scaled"); nothing for any other text.
std::optional<unsigned char> costOfName(const std::string& name);

using ClassCounts = std::array<uint64_t, kCostClassCount>;
ClassCounts countClasses(const unsigned char* cells, size_t count);

// "free 1200, lethal 30": the non-zero counts in class order, or "none".
std::string describeCounts(const ClassCounts& counts);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_COST_CLASSES_H
