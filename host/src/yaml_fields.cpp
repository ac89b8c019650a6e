#include "yaml_fields.h"

#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// Refuses a document with more than kMaxYamlNodes nodes as its readers meet them, or nested more
// than kMaxYamlDepth deep. yaml-cpp keeps one node for an anchor and all its aliases, so a small
// file can stand for a huge document: anchors of lists of aliases of anchors double at every
// level, and every walk over the document (ours, or the emitter's) pays for each copy. The parser's
// events give the expanded size and height of each anchored node once, when it closes; an alias
// then adds them without being walked, so the count costs one pass over the text.
class DocumentSize : public YAML::EventHandler {
 public:
  explicit DocumentSize(const std::string& path) : path_(path) {}

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    count(mark, 1);
    finish(mark, 1, 0, anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto known = anchors_.find(anchor);
    const Size size = known != anchors_.end() ? known->second : Size{1, 0};
    count(mark, size.nodes);
    finish(mark, size.nodes, size.height, YAML::NullAnchor);
  }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                const std::string&) override {
    count(mark, 1);
    finish(mark, 1, 0, anchor);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Size {
    std::uint64_t nodes = 0;
    int height = 0;  // levels below the node
  };
  struct Open {
    YAML::Mark mark;
    YAML::anchor_t anchor;
    Size size;
  };

  [[noreturn]] void fail(const YAML::Mark& mark, const std::string& problem) const {
    throw MapFileError(path_ + (mark.is_null() ? "" : ":" + std::to_string(mark.line + 1)) + ": " +
                       problem);
  }
  void open(const YAML::Mark& mark, YAML::anchor_t anchor) {
    if (static_cast<int>(open_.size()) >= kMaxYamlDepth)
      fail(mark, "YAML nested more than " + std::to_string(kMaxYamlDepth) + " levels deep");
    count(mark, 1);
    open_.push_back(Open{mark, anchor, Size{1, 0}});
  }
  void close() {
    const Open done = open_.back();
    open_.pop_back();
    finish(done.mark, done.size.nodes, done.size.height, done.anchor);
  }
  // `nodes` more nodes of the expanded document, met at `mark`.
  void count(const YAML::Mark& mark, std::uint64_t nodes) {
    total_ += nodes;  // each term at most the limit, so no overflow
    if (total_ > kMaxYamlNodes)
      fail(mark, "more than " + std::to_string(kMaxYamlNodes) +
                     " YAML nodes with every alias expanded (aliases that repeat lists of "
                     "aliases multiply them)");
  }
  // A node of `nodes` nodes and `height` levels, expanded, ends here.
  void finish(const YAML::Mark& mark, std::uint64_t nodes, int height, YAML::anchor_t anchor) {
    if (static_cast<int>(open_.size()) + height > kMaxYamlDepth)
      fail(mark, "YAML nested more than " + std::to_string(kMaxYamlDepth) +
                     " levels deep (counting what aliases repeat)");
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Size{nodes, height};
    if (open_.empty()) return;
    Size& parent = open_.back().size;
    parent.nodes += nodes;
    parent.height = std::max(parent.height, height + 1);
  }

  std::string path_;
  std::vector<Open> open_;
  std::unordered_map<YAML::anchor_t, Size> anchors_;
  std::uint64_t total_ = 0;  // nodes of the expanded document so far
};

}  // namespace

std::string excerpt(const std::string& text, size_t offset) {
  constexpr size_t kShown = 100, kBefore = 30;
  // Far into a long text, the window starts a little before the offset.
  const size_t first = text.size() <= kShown ? 0
                                             : std::min(offset > kBefore ? offset - kBefore : 0,
                                                        text.size() - kShown);
  std::string out = first > 0 ? "'..." : "'";
  for (size_t i = first; i < text.size() && i < first + kShown; ++i) {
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
  if (first + kShown < text.size()) out.insert(out.size() - 1, "...");
  if (text.size() > kShown) out += " (" + std::to_string(text.size()) + " bytes)";
  return out;
}

YamlFieldError::YamlFieldError(std::string file, int line, std::string field, std::string problem)
    : MapFileError(fieldMessage(file, line, field, problem)),
      file_(std::move(file)),
      line_(line),
      field_(std::move(field)),
      problem_(std::move(problem)) {}

std::string fieldMessage(const std::string& file, int line, const std::string& field,
                         const std::string& problem) {
  std::string text = file;
  if (!file.empty() && line > 0) text += ":" + std::to_string(line);
  if (!field.empty()) text += (text.empty() ? "" : ": ") + field;
  return text + (text.empty() ? "" : ": ") + problem;
}

YamlFile::YamlFile(YAML::Node root) : root_(std::move(root)) {}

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
  // Parsed a second time, for its events: cheap beside what a document beyond the limits costs.
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentSize size(path);
  parser.HandleNextDocument(size);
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

int YamlFile::lineOf(const YAML::Node& node) const {
  return node.IsDefined() && !node.Mark().is_null() ? node.Mark().line + 1 : 0;
}

void YamlFile::fail(const YAML::Node& at, const std::string& field,
                    const std::string& problem) const {
  throw YamlFieldError(path_, lineOf(at), field, problem);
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
