#ifndef KELGRID_NODE_PLUGIN_TRUST_H
#define KELGRID_NODE_PLUGIN_TRUST_H

#include <string>

namespace kelgrid_node {

// Plug-ins are code, chosen by whoever starts the node, not by whoever wrote the parameters: the
// plug-in loader loads only files in trusted folders (~plugin_dirs and the installed plug-in
// folder). This gives it what to check: a name as it is, a path made absolute against
// `scene_dir`, as every other path in the parameters is. Throws BadParameter on `field` for a
// relative path without a scene_dir.
std::string pluginToLoad(const std::string& plugin, const std::string& scene_dir,
                         const std::string& field);

// The loader's advice for a folder it does not trust, naming the parameter that trusts one.
std::string pluginTrustHint(const std::string& ns);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_PLUGIN_TRUST_H
