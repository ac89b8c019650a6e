#ifndef KELGRID_NODE_BAD_PARAMETER_H
#define KELGRID_NODE_BAD_PARAMETER_H

#include <stdexcept>
#include <string>

namespace kelgrid_node {

// A parameter the user can fix. The message is one line that starts with the parameter's full
// name ("/kelgrid/layers[1].threshold: expected ..."); the node logs it as its one fatal line and
// exits with code 2.
class BadParameter : public std::runtime_error {
 public:
  explicit BadParameter(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_BAD_PARAMETER_H
