#include "yaml_fields.h"

#include <cmath>
#include <cstring>

#include "file_read.h"
#include "kelgrid_2d/map_file.h"

namespace kelgrid_2d {
namespace detail {

namespace {

// The text of a node for an error message: its scalar, or what kind of node it is.
std::string describe(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      return "'" + node.Scalar() + "'";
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

YamlFile::YamlFile(const std::string& path) : path_(path) {
  const std::string text = readWholeFile(path);
  try {
    root_ = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    // e.msg is the parser's reason without the position, which we give in our own form.
    std::string where = path;
    if (!e.mark.is_null()) where += ":" + std::to_string(e.mark.line + 1);
    throw MapFileError(where + ": malformed YAML: " + e.msg);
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
    fail(entry.first, field, "unknown field '" + key + "' (known: " + names + ")");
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
