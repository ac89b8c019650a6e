// Plug-in paths named in parameters, made ready for the loader's trust check.
#include "plugin_trust.h"

#include <kelgrid_2d/plugin_loader.h>

#include <filesystem>

#include "bad_parameter.h"

namespace kelgrid_node {

std::string pluginToLoad(const std::string& plugin, const std::string& scene_dir,
                         const std::string& field) {
  if (!kelgrid_2d::PluginLoader::namesPath(plugin)) return plugin;
  const std::filesystem::path path(plugin);
  if (path.is_absolute()) return plugin;
  if (scene_dir.empty())
    throw BadParameter(field + ": relative plug-in path '" + plugin +
                       "' needs the scene_dir parameter, the folder it is relative to");
  return (std::filesystem::path(scene_dir) / path).lexically_normal().string();
}

std::string pluginTrustHint(const std::string& ns) {
  return "add FOLDER to the " + ns + "/plugin_dirs parameter";
}

}  // namespace kelgrid_node
