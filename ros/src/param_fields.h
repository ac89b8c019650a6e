#ifndef KELGRID_NODE_PARAM_FIELDS_H
#define KELGRID_NODE_PARAM_FIELDS_H

#include <geometry_msgs/Point.h>
#include <xmlrpcpp/XmlRpcValue.h>

#include <string>
#include <vector>

namespace kelgrid_node {

// Typed access to parameter values as the parameter server hands them over (rosparam load turns
// YAML into these). `field` is the parameter's full name for messages; every failure throws
// BadParameter "<field>: <problem>", quoting at most a short excerpt of the value.

// A short description of a value for messages: "'high'", "3.5", "a list", "a mapping".
std::string describeValue(const XmlRpc::XmlRpcValue& value);

bool isNumber(const XmlRpc::XmlRpcValue& value);
// An int or double, finite.
double asNumber(const XmlRpc::XmlRpcValue& value, const std::string& field);
// A whole number in [min, max] (a double with no fraction counts too).
long long asInteger(const XmlRpc::XmlRpcValue& value, const std::string& field, long long min,
                    long long max);
std::string asString(const XmlRpc::XmlRpcValue& value, const std::string& field);
bool asBool(const XmlRpc::XmlRpcValue& value, const std::string& field);
// A list of [x, y] points, at least `min_points` of them.
std::vector<geometry_msgs::Point> asPointList(const XmlRpc::XmlRpcValue& value,
                                              const std::string& field, size_t min_points);

// "parent.key" and "parent[i]".
std::string fieldName(const std::string& parent, const std::string& key);
std::string itemName(const std::string& parent, size_t index);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_PARAM_FIELDS_H
