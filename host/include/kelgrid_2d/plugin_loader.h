#ifndef KELGRID_2D_PLUGIN_LOADER_H
#define KELGRID_2D_PLUGIN_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include "kelgrid_2d/layer.h"

namespace kelgrid_2d {

// Loads layer plug-ins: shared libraries that export the factory create_plugin through a
// Boost.DLL alias. A plug-in is named either by a path (anything holding a '/' or ending in
// ".so") or by a name: "ostrel" means libostrel.so in the first search folder that has it.
//
// The search folders are the ones given to the constructor, in order, then the plug-in folder
// beside the loaded kelgrid_host library ("<its folder>/kelgrid_2d/plugins"), which is where both
// the build tree and an installed tree keep them; a moved installation still finds its own. The
// installed CMake package names that folder kelgrid_2d_PLUGIN_DIR, pkg-config kelgrid_host's
// variable plugindir.
class PluginLoader {
 public:
  explicit PluginLoader(std::vector<std::string> extra_folders = {});

  // A new layer from the plug-in's create_plugin. The layer keeps its plug-in loaded until the
  // layer itself is destroyed, also when this loader is gone long before. Throws
  // std::runtime_error naming the plug-in (and, for a name, the folders searched) when no such
  // file exists, the file is not a loadable library, it has no create_plugin alias, or the
  // factory returns no layer.
  std::shared_ptr<Layer> createLayer(const std::string& name_or_path) const;

  // The folders searched for a plug-in given by name, in search order.
  const std::vector<std::string>& searchFolders() const { return folders_; }
  // The plug-in folder beside the loaded kelgrid_host library.
  static std::string defaultPluginFolder();

 private:
  std::string findPlugin(const std::string& name_or_path) const;

  std::vector<std::string> folders_;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGIN_LOADER_H
