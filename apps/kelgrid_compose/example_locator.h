#ifndef KELGRID_COMPOSE_EXAMPLE_LOCATOR_H
#define KELGRID_COMPOSE_EXAMPLE_LOCATOR_H

#include <string>

namespace kelgrid_compose {

// The shipped example's scene file: first in the share folder beside this executable's bin
// folder (an installed tree, wherever it was moved), then in the source tree this binary was
// built from. Throws BadInput listing both places when neither has it.
std::string findShippedExample();

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_EXAMPLE_LOCATOR_H
