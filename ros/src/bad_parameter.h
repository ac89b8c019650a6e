#ifndef KELGRID_NODE_BAD_PARAMETER_H
#define KELGRID_NODE_BAD_PARAMETER_H

#include <kelgrid_2d/scene.h>

#include <stdexcept>
#include <string>

namespace kelgrid_node {

// A parameter the user can fix. The message is one line that starts with the parameter's full
// name ("/kelgrid/layers[1].threshold: expected ..."); the node logs it as its one fatal line and
// exits with code 2.
class BadParameter : public std::runtime_error {
 public:
  explicit BadParameter(const std::string& message) : std::runtime_error(message) {}
  // A scene's fault, its field under the node's namespace: the same words as every host's.
  BadParameter(const kelgrid_2d::SceneError& e, const std::string& ns)
      : std::runtime_error(ns + (e.field().empty() ? ": " : "/") + e.fieldAndProblem()) {}
};

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_BAD_PARAMETER_H
