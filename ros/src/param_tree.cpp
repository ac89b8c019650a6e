// The parameter server's values as a YAML tree.
#include "param_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bad_parameter.h"
#include "yaml_fields.h"

namespace kelgrid_node {

namespace {

// Rebuilds a parameter value as YAML nodes by walking it depth first, with each struct member and
// array element converted by a recursive call. Scalars are stored as text, doubles by way of
// pythonDouble. The node count lives in the object and covers the whole tree, while the depth
// travels as an argument, so paramTree makes a new Converter for each tree and starts it at depth
// 0.
class Converter {
 public:
  explicit Converter(const std::string& ns) : ns_(ns) {}

  YAML::Node convert(const XmlRpc::XmlRpcValue& value, int depth) {
    // Containers count as well as their contents: the list [1, 2] uses three. The test precedes
    // the copy and the recursion, so an oversized tree stops at the first value over the limit.
    if (++nodes_ > kelgrid_2d::detail::kMaxYamlNodes)
      throw BadParameter(ns_ + ": more than " + std::to_string(kelgrid_2d::detail::kMaxYamlNodes) +
                         " values under the namespace");
    if (depth > kelgrid_2d::detail::kMaxYamlDepth)
      throw BadParameter(ns_ + ": values nested more than " +
                         std::to_string(kelgrid_2d::detail::kMaxYamlDepth) + " levels deep");
    // XmlRpcValue's accessors are not const; a copy shares nothing with the server's tree.
    XmlRpc::XmlRpcValue v = value;
    switch (v.getType()) {
      case XmlRpc::XmlRpcValue::TypeStruct: {
        YAML::Node map(YAML::NodeType::Map);
        for (auto it = v.begin(); it != v.end(); ++it)
          map[it->first] = convert(it->second, depth + 1);
        return map;
      }
      case XmlRpc::XmlRpcValue::TypeArray: {
        YAML::Node list(YAML::NodeType::Sequence);
        for (int i = 0; i < v.size(); ++i) list.push_back(convert(v[i], depth + 1));
        return list;
      }
      case XmlRpc::XmlRpcValue::TypeString:
        return YAML::Node(static_cast<std::string&>(v));
      case XmlRpc::XmlRpcValue::TypeInt:
        return YAML::Node(std::to_string(static_cast<int>(v)));
      case XmlRpc::XmlRpcValue::TypeDouble:
        return YAML::Node(pythonDouble(static_cast<double>(v)));
      case XmlRpc::XmlRpcValue::TypeBoolean:
        return YAML::Node(static_cast<bool>(v) ? "true" : "false");
      case XmlRpc::XmlRpcValue::TypeDateTime:
        return YAML::Node("<date>");
      case XmlRpc::XmlRpcValue::TypeBase64:
        return YAML::Node("<binary>");
      case XmlRpc::XmlRpcValue::TypeInvalid:
        break;
    }
    return YAML::Node(YAML::NodeType::Null);
  }

 private:
  // A reference, so the string must outlive the Converter; in paramTree it is the caller's
  // argument.
  const std::string& ns_;
  std::uint64_t nodes_ = 0;
};

}  // namespace

std::string pythonDouble(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  // The fewest significant digits that read back as the value, then Python's layout of them:
  // positional from 1e-4 up to 1e16, else with an exponent.
  char text[40];
  // Tries 1 to 16 digits. 0.25 fails as 2e-01 and reads back as 2.5e-01, so digits ends at 2. If
  // none reads back, digits is left at 17, which is enough for any double.
  int digits = 1;
  for (; digits < 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  // Needed when the loop ran out, as text then still holds the 16-digit form.
  std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
  const int exponent = std::atoi(std::strchr(text, 'e') + 1);
  if (exponent < -4 || exponent >= 16) {
    std::string mantissa(text, std::strchr(text, 'e'));
    std::string out = mantissa + "e" + (exponent < 0 ? "-" : "+");
    // Python writes at least two exponent digits: 1e-5 becomes 1e-05, and 1e16 becomes 1e+16.
    const std::string magnitude = std::to_string(std::abs(exponent));
    return out + (magnitude.size() < 2 ? "0" : "") + magnitude;
  }
  // For 0.25 this is 2 - 1 + 1 = 2 decimals. For 1500, with two digits and exponent 3, it is -2,
  // raised to 0, and ".0" is added below.
  std::snprintf(text, sizeof text, "%.*f", std::max(digits - 1 - exponent, 0), value);
  std::string out = text;
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

YAML::Node paramTree(const XmlRpc::XmlRpcValue& value, const std::string& ns) {
  return Converter(ns).convert(value, 0);
}

}  // namespace kelgrid_node
