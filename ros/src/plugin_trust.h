#ifndef KELGRID_NODE_PLUGIN_TRUST_H
#define KELGRID_NODE_PLUGIN_TRUST_H

#include <string>
#include <vector>

namespace kelgrid_node {

// Plug-ins are code, chosen by whoever starts the node, not by whoever wrote the parameters:
// a layer's plugin names a plug-in in a trusted folder (the folders of ~plugin_dirs and the
// installed plug-in folder), or a path to a file inside one of them.
//
// Returns what to hand to the plug-in loader: a name as it is (the loader searches only the
// trusted folders), a path made absolute (against `scene_dir`) and checked. Throws BadParameter
// on `field` for a path outside the trusted folders, naming the parameter that would allow it.
std::string trustedPlugin(const std::string& plugin, const std::vector<std::string>& trusted,
                          const std::string& scene_dir, const std::string& field,
                          const std::string& plugin_dirs_parameter);

// Whether the loader reads `plugin` as a path rather than a name.
bool isPluginPath(const std::string& plugin);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_PLUGIN_TRUST_H
