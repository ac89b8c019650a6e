// The loader's advice for an untrusted plug-in folder, in the node's words.
#include "plugin_trust.h"

namespace kelgrid_node {

std::string pluginTrustHint(const std::string& ns) {
  return "add FOLDER to the " + ns + "/plugin_dirs parameter";
}

}  // namespace kelgrid_node
