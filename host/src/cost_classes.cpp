/*
 * Sorts the 256 cost values into named classes and turns classes and their counts into text. One
 * list of names and costs feeds both directions: a table built from it at compile time answers
 * cost to class, and a search through it answers name to cost. A cost without a name falls into
 * the scaled class.
 */
#include "kelgrid_2d/cost_classes.h"

#include "kelgrid_2d/cost_values.h"

namespace kelgrid_2d {

namespace {

struct NamedCost {
  const char* name;
  unsigned char cost;
};
// The order must match CostClass, because an entry's index is cast to its class and back.
constexpr NamedCost kNamedCosts[] = {
    {"critical", CRITICAL_SPACE},
    {"preferred", PREFERRED_SPACE},
    {"free", FREE_SPACE},
    {"unpreferred", UNPREFERRED_SPACE},
    {"inscribed", INSCRIBED_INFLATED_OBSTACLE},
    {"lethal", LETHAL_OBSTACLE},
    {"unknown", NO_INFORMATION},
};

// Constant-initialised, so other files' static tables may read it during their own set-up.
constexpr std::array<CostClass, 256> makeClassTable() {
  std::array<CostClass, 256> table{};
  for (size_t cost = 0; cost < table.size(); ++cost) table[cost] = CostClass::kScaled;
  for (size_t i = 0; i < std::size(kNamedCosts); ++i)
    table[kNamedCosts[i].cost] = static_cast<CostClass>(i);
  return table;
}

constexpr std::array<CostClass, 256> kClassOfCost = makeClassTable();

}  // namespace

CostClass classOf(unsigned char cost) { return kClassOfCost[cost]; }

const char* className(CostClass cost_class) {
  const size_t i = static_cast<size_t>(cost_class);
  return i < std::size(kNamedCosts) ? kNamedCosts[i].name : "scaled";
}

// Exact match only; "scaled" gives nullopt, as it names no single cost.
std::optional<unsigned char> costOfName(const std::string& name) {
  for (const NamedCost& named : kNamedCosts)
    if (name == named.name) return named.cost;
  return std::nullopt;
}

ClassCounts countClasses(const unsigned char* cells, size_t count) {
  // A histogram of the 256 values first: one increment per cell, no branch.
  std::array<uint64_t, 256> histogram{};
  for (size_t i = 0; i < count; ++i) ++histogram[cells[i]];
  ClassCounts counts{};
  for (int cost = 0; cost < 256; ++cost)
    counts[static_cast<size_t>(kClassOfCost[cost])] += histogram[cost];
  return counts;
}

// Classes with no cells are left out, as in "free 12, lethal 3".
std::string describeCounts(const ClassCounts& counts) {
  std::string text;
  for (size_t i = 0; i < kCostClassCount; ++i) {
    if (counts[i] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(className(static_cast<CostClass>(i))) + " " + std::to_string(counts[i]);
  }
  return text.empty() ? "none" : text;
}

}  // namespace kelgrid_2d
