#ifndef KELGRID_COMPOSE_OPTIONS_H
#define KELGRID_COMPOSE_OPTIONS_H

#include <string>
#include <vector>

namespace kelgrid_compose {

struct Options {
  std::string scene;                     // "" for the shipped example
  std::string output;                    // "" for the scene's, else kelgrid_out
  std::vector<std::string> plugin_dirs;  // searched before the installed plug-in folder
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Throws BadInput for an unknown option, a missing option value or a second scene.
Options parseOptions(int argc, char** argv);

// The --help text: every option with an example, and the scene and map formats (copied from
// docs/ at build time).
std::string helpText();

}  // namespace kelgrid_compose

#endif  // KELGRID_COMPOSE_OPTIONS_H
