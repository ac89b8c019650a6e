#ifndef KELGRID_NODE_PARAM_TREE_H
#define KELGRID_NODE_PARAM_TREE_H

#include <xmlrpcpp/XmlRpcValue.h>
#include <yaml-cpp/yaml.h>

#include <string>

namespace kelgrid_node {

// The parameter server's values as the YAML tree the scene reader reads, so that the node and
// kelgrid-compose accept and refuse the same scenes with the same words. Each value becomes the
// scalar a YAML file would hold for it: an int in decimal, a double as Python writes it (100.0
// stays 100.0, and so is no whole number; .inf, -.inf, .nan), a boolean true or false, a string
// as it is; a struct a mapping, an array a sequence. A value of another type (a date, binary)
// becomes the text "<date>" or "<binary>", refused wherever a field is read. Throws BadParameter
// on `ns` for a tree of more values or levels than a YAML file may hold (yaml_fields.h).
YAML::Node paramTree(const XmlRpc::XmlRpcValue& value, const std::string& ns);

// A double in the shortest form that reads back as the same value, with ".0" when it would
// otherwise look like a whole number.
std::string pythonDouble(double value);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_PARAM_TREE_H
