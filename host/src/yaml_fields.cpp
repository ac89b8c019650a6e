#include "yaml_fields.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "file_read.h"
#include "kelgrid_2d/map_file.h"

namespace kelgrid_2d {
namespace detail {

namespace {

// The text of a node for an error message: its scalar, or what kind of node it is.
std::string describe(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      return excerpt(node.Scalar());
    case YAML::NodeType::Sequence:
      return "a list";
    case YAML::NodeType::Map:
      return "a mapping";
    case YAML::NodeType::Null:
      return "nothing";
    case YAML::NodeType::Undefined:
      break;
  }
  return "nothing";
}

}  // namespace

std::string excerpt(const std::string& text) {
  constexpr size_t kShown = 100;
  std::string out = "'";
  for (size_t i = 0; i < text.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "'";
  if (text.size() > kShown) out.insert(out.size() - 1, "...");
  if (text.size() > kShown) out += " (" + std::to_string(text.size()) + " bytes)";
  return out;
}

YamlFile::YamlFile(const std::string& path, std::uint64_t max_bytes, const char* what)
    : path_(path) {
  const std::string text = readWholeFile(path, max_bytes, what);
  try {
    root_ = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    // e.msg is the parser's reason without the position, which we give in our own form.
    std::string where = path;
    if (!e.mark.is_null()) where += ":" + std::to_string(e.mark.line + 1);
    throw MapFileError(where + ": malformed YAML: " + e.msg);
  }
  rejectDuplicateKeys();
}

void YamlFile::rejectDuplicateKeys() const {
  // An alias is the node it names, with the same mark: each collection is checked once, so a file
  // of aliases that multiply costs no more than its own length.
  std::unordered_set<int> seen;
  struct Step {
    YAML::Node node;
    std::string field;
  };
  std::vector<Step> stack{{root_, ""}};
  while (!stack.empty()) {
    const Step step = std::move(stack.back());
    stack.pop_back();
    const YAML::Node& node = step.node;
    if (!node.IsMap() && !node.IsSequence()) continue;
    if (!node.Mark().is_null() && !seen.insert(node.Mark().pos).second) continue;
    if (node.IsSequence()) {
      for (size_t i = 0; i < node.size(); ++i) stack.push_back({node[i], itemName(step.field, i)});
      continue;
    }
    std::unordered_map<std::string, int> first_line;
    for (const auto& entry : node) {
      if (!entry.first.IsScalar()) continue;
      const std::string& key = entry.first.Scalar();
      const auto [at, fresh] = first_line.emplace(key, entry.first.Mark().line + 1);
      if (!fresh)
        fail(entry.first, step.field,
             "duplicate key " + excerpt(key) + " (first on line " + std::to_string(at->second) +
                 ")");
      stack.push_back({entry.second, fieldName(step.field, key)});
    }
  }
}

void YamlFile::fail(const YAML::Node& at, const std::string& field,
                    const std::string& problem) const {
  std::string where = path_;
  if (at.IsDefined() && !at.Mark().is_null()) where += ":" + std::to_string(at.Mark().line + 1);
  throw MapFileError(where + ": " + (field.empty() ? std::string() : field + ": ") + problem);
}

const YAML::Node& YamlFile::requireMap(const YAML::Node& node, const std::string& field) const {
  if (!node.IsMap()) fail(node, field, "expected a mapping of fields, got " + describe(node));
  return node;
}

const YAML::Node& YamlFile::requireSequence(const YAML::Node& node,
                                            const std::string& field) const {
  if (!node.IsSequence()) fail(node, field, "expected a list, got " + describe(node));
  return node;
}

YAML::Node YamlFile::member(const YAML::Node& map, const std::string& field, const std::string& key,
                            bool required) const {
  const YAML::Node& m = map;  // const access: never inserts the key
  YAML::Node value = m[key];
  if (!value.IsDefined() && required) fail(map, field, "missing field '" + key + "'");
  return value;
}

std::string YamlFile::asString(const YAML::Node& node, const std::string& field) const {
  if (!node.IsScalar()) fail(node, field, "expected text, got " + describe(node));
  if (node.Scalar().find('\0') != std::string::npos)
    fail(node, field, "text holds a NUL character: " + excerpt(node.Scalar()));
  return node.Scalar();
}

double YamlFile::asFiniteDouble(const YAML::Node& node, const std::string& field) const {
  double value = 0.0;
  if (!node.IsScalar() || !YAML::convert<double>::decode(node, value) || !std::isfinite(value))
    fail(node, field, "expected a finite number, got " + describe(node));
  return value;
}

long long YamlFile::asInteger(const YAML::Node& node, const std::string& field, long long min,
                              long long max) const {
  long long value = 0;
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  if (!node.IsScalar() || !YAML::convert<long long>::decode(node, value))
    fail(node, field, "expected a whole number " + range + ", got " + describe(node));
  if (value < min || value > max)
    fail(node, field, "expected a whole number " + range + ", got " + describe(node));
  return value;
}

bool YamlFile::asBool(const YAML::Node& node, const std::string& field) const {
  if (node.IsScalar()) {
    if (node.Scalar() == "0") return false;
    if (node.Scalar() == "1") return true;
    bool value = false;
    if (YAML::convert<bool>::decode(node, value)) return value;
  }
  fail(node, field, "expected true, false, 0 or 1, got " + describe(node));
}

void YamlFile::rejectUnknownKeys(const YAML::Node& map, const std::string& field,
                                 std::initializer_list<const char*> allowed) const {
  for (const auto& entry : map) {
    const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
    bool known = false;
    for (const char* name : allowed) known = known || key == name;
    if (known) continue;
    std::string names;
    for (const char* name : allowed) names += std::string(names.empty() ? "" : ", ") + name;
    fail(entry.first, field, "unknown field " + excerpt(key) + " (known: " + names + ")");
  }
}

std::string fieldName(const std::string& parent, const std::string& key) {
  return parent.empty() ? key : parent + "." + key;
}

std::string itemName(const std::string& parent, size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

}  // namespace detail
}  // namespace kelgrid_2d
