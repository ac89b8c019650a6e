// Typed reading of parameter-server values, with messages that name the parameter.
#include "param_fields.h"

#include <cmath>
#include <sstream>

#include "bad_parameter.h"

namespace kelgrid_node {

namespace {

using XmlRpc::XmlRpcValue;

// A 50 MB string in a message helps nobody: quote its start.
constexpr size_t kExcerptLength = 60;

// Turns parameter-server values into C++ types and reports a mismatch as a BadParameter whose text
// begins with the parameter's name. Each reader looks at the value's type tag before it casts,
// then returns the value or calls fail, which never returns. asInteger and asPointList get their
// numbers through asNumber, so its check for finite values covers them too. No state is kept
// between calls; callers pass the name down, and asPointList extends it for nested values, as in
// "area[2][0]".
[[noreturn]] void fail(const std::string& field, const std::string& problem) {
  throw BadParameter(field + ": " + problem);
}

}  // namespace

std::string describeValue(const XmlRpcValue& value) {
  switch (value.getType()) {
    case XmlRpcValue::TypeString: {
      const std::string& text = static_cast<const std::string&>(value);
      // A text of 60 characters is still quoted whole; one of 61 shows its first 60 and then its
      // length.
      if (text.size() <= kExcerptLength) return "'" + text + "'";
      return "'" + text.substr(0, kExcerptLength) + "...' (" + std::to_string(text.size()) +
             " characters)";
    }
    case XmlRpcValue::TypeInt:
      return std::to_string(static_cast<const int&>(value));
    case XmlRpcValue::TypeDouble: {
      std::ostringstream out;
      // The stream's default of six significant digits applies, so 0.12345678 is shown as
      // 0.123457.
      out << static_cast<const double&>(value);
      return out.str();
    }
    case XmlRpcValue::TypeBoolean:
      return static_cast<const bool&>(value) ? "true" : "false";
    case XmlRpcValue::TypeArray:
      return "a list";
    case XmlRpcValue::TypeStruct:
      return "a mapping";
    default:
      return "a value of another type";
  }
}

bool isNumber(const XmlRpcValue& value) {
  return value.getType() == XmlRpcValue::TypeInt || value.getType() == XmlRpcValue::TypeDouble;
}

double asNumber(const XmlRpcValue& value, const std::string& field) {
  if (!isNumber(value)) fail(field, "expected a number, got " + describeValue(value));
  const double number = value.getType() == XmlRpcValue::TypeInt
                            ? static_cast<double>(static_cast<const int&>(value))
                            : static_cast<const double&>(value);
  // Only a double can fail here. asInteger relies on this, as NaN or infinity must not reach its
  // floor and its cast.
  if (!std::isfinite(number)) fail(field, "expected a finite number, got " + describeValue(value));
  return number;
}

long long asInteger(const XmlRpcValue& value, const std::string& field, long long min,
                    long long max) {
  const std::string expected =
      "expected a whole number " + std::to_string(min) + " to " + std::to_string(max);
  // asNumber would refuse these values too, but without naming the allowed range, so the type is
  // tested here first.
  if (!isNumber(value)) fail(field, expected + ", got " + describeValue(value));
  const double number = asNumber(value, field);
  // With a range of 0 to 10, 3.0 passes as 3, 3.5 fails because its floor is 3, and 11.0 fails the
  // upper bound. Both bounds are inclusive.
  if (number != std::floor(number) || number < static_cast<double>(min) ||
      number > static_cast<double>(max))
    fail(field, expected + ", got " + describeValue(value));
  return static_cast<long long>(number);
}

std::string asString(const XmlRpcValue& value, const std::string& field) {
  if (value.getType() != XmlRpcValue::TypeString)
    fail(field, "expected text, got " + describeValue(value));
  return static_cast<const std::string&>(value);
}

bool asBool(const XmlRpcValue& value, const std::string& field) {
  if (value.getType() == XmlRpcValue::TypeBoolean) return static_cast<const bool&>(value);
  // The integers 0 and 1 count as false and true; any other, such as 2, falls through to fail.
  if (value.getType() == XmlRpcValue::TypeInt) {
    const int number = static_cast<const int&>(value);
    if (number == 0 || number == 1) return number == 1;
  }
  fail(field, "expected true or false, got " + describeValue(value));
}

std::vector<geometry_msgs::Point> asPointList(const XmlRpcValue& value, const std::string& field,
                                              size_t min_points) {
  if (value.getType() != XmlRpcValue::TypeArray)
    fail(field, "expected a list of points [[x, y], ...], got " + describeValue(value));
  std::vector<geometry_msgs::Point> points;
  for (int i = 0; i < value.size(); ++i) {
    const XmlRpcValue& pair = value[i];
    const std::string item = itemName(field, static_cast<size_t>(i));
    if (pair.getType() != XmlRpcValue::TypeArray || pair.size() != 2)
      fail(item, "expected a point [x, y], got " + describeValue(pair));
    geometry_msgs::Point point;
    point.x = asNumber(pair[0], item + "[0]");
    point.y = asNumber(pair[1], item + "[1]");
    points.push_back(point);
  }
  // Checked last, so a malformed point is reported by its own index before the count is judged.
  if (points.size() < min_points)
    fail(field, "expected at least " + std::to_string(min_points) + " points, got " +
                    std::to_string(points.size()));
  return points;
}

std::string fieldName(const std::string& parent, const std::string& key) {
  return parent.empty() ? key : parent + "." + key;
}

std::string itemName(const std::string& parent, size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

}  // namespace kelgrid_node
