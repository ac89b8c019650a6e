// The trust rule for plug-in paths named in parameters.
#include "plugin_trust.h"

#include <filesystem>
#include <system_error>

#include "bad_parameter.h"

namespace kelgrid_node {

namespace fs = std::filesystem;

bool isPluginPath(const std::string& plugin) {
  const std::string suffix = ".so";
  return plugin.find('/') != std::string::npos ||
         (plugin.size() >= suffix.size() &&
          plugin.compare(plugin.size() - suffix.size(), suffix.size(), suffix) == 0);
}

std::string trustedPlugin(const std::string& plugin, const std::vector<std::string>& trusted,
                          const std::string& scene_dir, const std::string& field,
                          const std::string& plugin_dirs_parameter) {
  if (!isPluginPath(plugin)) return plugin;
  fs::path path(plugin);
  if (path.is_relative()) {
    if (scene_dir.empty())
      throw BadParameter(field + ": relative plug-in path '" + plugin +
                         "' needs the scene_dir parameter, the folder it is relative to");
    path = fs::path(scene_dir) / path;
  }
  // Symbolic links and ".." are resolved before the folder is compared, so neither leads out of
  // a trusted folder.
  std::error_code error;
  const fs::path real = fs::weakly_canonical(path, error);
  if (error)
    throw BadParameter(field + ": cannot resolve plug-in path '" + plugin +
                       "': " + error.message());
  const fs::path folder = real.parent_path();
  std::string list;
  for (const std::string& candidate : trusted) {
    const fs::path trusted_folder = fs::weakly_canonical(candidate, error);
    if (!error && trusted_folder == folder) return real.string();
    list += (list.empty() ? "" : ", ") + candidate;
  }
  throw BadParameter(field + ": plug-in '" + plugin + "' lies outside the trusted folders (" +
                     list + "); add '" + folder.string() + "' to " + plugin_dirs_parameter +
                     " to allow it");
}

}  // namespace kelgrid_node
