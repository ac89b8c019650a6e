// The names of the merge rules.
#include "kelgrid_2d/merge_rule.h"

namespace kelgrid_2d {

namespace {

// In the enum's order.
constexpr const char* kNames[kMergeRuleCount] = {"max", "overwrite", "zone", "marks", "off"};

std::string choices() {
  std::string text;
  // The separator goes before each name but the first, giving "max, overwrite, zone, marks or
  // off".
  for (std::size_t i = 0; i < kMergeRuleCount; ++i)
    text += std::string(i == 0 ? "" : i + 1 == kMergeRuleCount ? " or " : ", ") + kNames[i];
  return text;
}

}  // namespace

const char* mergeRuleName(MergeRule rule) {
  const auto index = static_cast<std::size_t>(rule);
  // The index is unsigned, so one comparison bounds it on both sides.
  return index < kMergeRuleCount ? kNames[index] : "off";
}

std::optional<MergeRule> mergeRuleOfName(const std::string& name) {
  // The match is exact, case included; the position found is the enum value.
  for (std::size_t i = 0; i < kMergeRuleCount; ++i)
    if (name == kNames[i]) return static_cast<MergeRule>(i);
  return std::nullopt;
}

const std::string& mergeRuleChoices() {
  // Built once, on the first call; the reference stays valid afterwards.
  static const std::string text = choices();
  return text;
}

}  // namespace kelgrid_2d
