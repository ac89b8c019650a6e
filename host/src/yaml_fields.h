#ifndef KELGRID_2D_HOST_YAML_FIELDS_H
#define KELGRID_2D_HOST_YAML_FIELDS_H

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "kelgrid_2d/map_file.h"

// In-tree helpers of the map and scene readers; not installed.
namespace kelgrid_2d {
namespace detail {

// A field at fault, with its parts: the file ("" for a tree without one), the line (0: none), the
// field and the problem. what() is the one line YamlFile describes.
class YamlFieldError : public MapFileError {
 public:
  YamlFieldError(std::string file, int line, std::string field, std::string problem);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& field() const { return field_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string file_;
  int line_;
  std::string field_;
  std::string problem_;
};

// "<file>:<line>: <field>: <problem>", each part left out when empty (the line when 0).
std::string fieldMessage(const std::string& file, int line, const std::string& field,
                         const std::string& problem);

// A YAML file read and parsed, with the typed field access the map and scene readers share.
// Every failure throws MapFileError as one line "<file>:<line>: <field>: <problem>", the line being
// that of the offending node (or of its parent when the field is missing); text from the file is
// quoted as a short excerpt (see excerpt()).
class YamlFile {
 public:
  // Reads and parses the file; a missing file, one larger than `max_bytes` (refused before it is
  // read, `what` naming the kind of file), malformed YAML, a document of more than kMaxYamlNodes
  // nodes with its aliases expanded or nested more than kMaxYamlDepth levels, and a key given
  // twice in one mapping are MapFileError. yaml-cpp itself keeps the first of two equal keys
  // without a word, so a corrected value written below the old one would be ignored.
  YamlFile(const std::string& path, std::uint64_t max_bytes, const char* what);
  // A tree built in memory (a host's parameters): no file, so messages carry no file or line.
  // Whoever built it bounds its size.
  explicit YamlFile(YAML::Node root);

  const std::string& path() const { return path_; }
  const YAML::Node& root() const { return root_; }

  // Throws YamlFieldError.
  [[noreturn]] void fail(const YAML::Node& at, const std::string& field,
                         const std::string& problem) const;
  // The line of a node, 0 when it has none.
  int lineOf(const YAML::Node& node) const;

  // The node must be a mapping (a sequence); returns it.
  const YAML::Node& requireMap(const YAML::Node& node, const std::string& field) const;
  const YAML::Node& requireSequence(const YAML::Node& node, const std::string& field) const;

  // map[key]; a missing key fails when `required`, else gives an undefined node (test with
  // IsDefined()). `field` names the map itself, "" for the document root.
  YAML::Node member(const YAML::Node& map, const std::string& field, const std::string& key,
                    bool required) const;

  // Scalar conversions; a node of the wrong kind or text that is not of the type fails with the
  // offending text quoted. Text holding a NUL character fails: a path would be cut at it.
  std::string asString(const YAML::Node& node, const std::string& field) const;
  double asFiniteDouble(const YAML::Node& node, const std::string& field) const;
  long long asInteger(const YAML::Node& node, const std::string& field, long long min,
                      long long max) const;
  // YAML booleans (true/false, yes/no, on/off) and the integers 0 and 1.
  bool asBool(const YAML::Node& node, const std::string& field) const;

  // Fails on the first key of the mapping not in `allowed`: catches misspelt optional fields.
  void rejectUnknownKeys(const YAML::Node& map, const std::string& field,
                         std::initializer_list<const char*> allowed) const;

 private:
  void rejectDuplicateKeys() const;

  std::string path_;
  YAML::Node root_;
};

// Nodes of a YAML document as its readers meet them: an alias counts the nodes it names each time
// it is used, so aliases of lists of aliases cannot multiply a small file into a huge document.
constexpr std::uint64_t kMaxYamlNodes = 4'000'000;
// Levels of nesting, aliases included; a scene needs six.
constexpr int kMaxYamlDepth = 32;

// Text from an input file for an error message: in single quotes, control characters (a NUL, a
// line feed) written as \xNN, at most 100 characters of it followed by "... (N bytes)" when longer,
// so that one line stays one short line whatever the file holds. The 100 characters start a little
// before `offset` (where a parser found a fault), marked by a leading "..." when not at the start.
std::string excerpt(const std::string& text, size_t offset = 0);

// "parent.key", or "key" at the root; "parent[i]" for sequence items.
std::string fieldName(const std::string& parent, const std::string& key);
std::string itemName(const std::string& parent, size_t index);

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_YAML_FIELDS_H
