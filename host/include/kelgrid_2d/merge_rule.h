#ifndef KELGRID_2D_MERGE_RULE_H
#define KELGRID_2D_MERGE_RULE_H

#include <cstddef>
#include <optional>
#include <string>

namespace kelgrid_2d {

// How a layer's grid merges into the master: the one vocabulary of the hosts (a scene's
// `merge:`, Python's merge_mode) and of StaticLayer. KelgridLayer::updateWith dispatches on it;
// each rule's cell operation is a merge of KelgridLayer. A new rule is a value here, its name in
// merge_rule.cpp, its cell operation and its case in kelgrid_layer.cpp.
enum class MergeRule : unsigned char {
  kMax,        // the larger cost (NO_INFORMATION below every cost)
  kOverwrite,  // the layer's cost
  kZone,       // the layer's cost, except over obstacles and unknown cells
  kMarks,      // a sensor's marks: lethal wins, a seen cell fills only unknown master cells
  kOff,        // nothing
};
constexpr std::size_t kMergeRuleCount = 5;
static_assert(static_cast<std::size_t>(MergeRule::kOff) + 1 == kMergeRuleCount,
              "off is the last rule: the hosts list the others before it");

// "max", "overwrite", "zone", "marks", "off".
const char* mergeRuleName(MergeRule rule);
// The rule of a name; nothing for any other text.
std::optional<MergeRule> mergeRuleOfName(const std::string& name);
// The names for a message: "max, overwrite, zone, marks or off".
const std::string& mergeRuleChoices();

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_MERGE_RULE_H
