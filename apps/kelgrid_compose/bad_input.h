#ifndef KELGRID_COMPOSE_BAD_INPUT_H
#define KELGRID_COMPOSE_BAD_INPUT_H

#include <stdexcept>
#include <string>

namespace kelgrid_compose {

// Input the user can fix. The message is one line naming the file, the field or the offending
// text; the program prints it and exits with code 2, leaving no output behind.
class BadInput : public std::runtime_error {
 public:
  explicit BadInput(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_BAD_INPUT_H
