#ifndef KELGRID_NODE_PLUGIN_TRUST_H
#define KELGRID_NODE_PLUGIN_TRUST_H

#include <string>

namespace kelgrid_node {

// Plug-ins are code, chosen by whoever starts the node, not by whoever wrote the parameters: the
// plug-in loader loads only files in trusted folders (~plugin_dirs and the installed plug-in
// folder). A plug-in path in the scene is made absolute against ~scene_dir by the scene reader,
// as every other path is. This is the loader's advice for a folder it does not trust, naming the
// parameter that trusts one.
std::string pluginTrustHint(const std::string& ns);

}  // namespace kelgrid_node

#endif  // KELGRID_NODE_PLUGIN_TRUST_H
