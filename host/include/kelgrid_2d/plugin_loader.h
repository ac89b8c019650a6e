#ifndef KELGRID_2D_PLUGIN_LOADER_H
#define KELGRID_2D_PLUGIN_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include "kelgrid_2d/layer.h"

namespace kelgrid_2d {

// Loads layer plug-ins: shared libraries that export the factory create_plugin through a
// Boost.DLL alias (see plugin_interface.h). A plug-in is named either by a path (anything holding
// a '/' or ending in ".so") or by a name: "ostrel" means libostrel.so in the first trusted folder
// that has it.
//
// Trust: a plug-in is code that runs with the rights of the program loading it, so it is chosen
// by whoever runs the program, never by whoever wrote a file the program reads. Only files in the
// trusted folders load: the folders given to the constructor, in order, then the plug-in folder
// beside the loaded kelgrid_host library ("<its folder>/kelgrid_2d/plugins"), which is where both
// the build tree and an installed tree keep them; a moved installation still finds its own. The
// installed CMake package names that folder kelgrid_2d_PLUGIN_DIR, pkg-config kelgrid_host's
// variable plugindir. A path loads only when the folder of the file
// it resolves to, symbolic links followed, is one of those folders (also resolved); a name found
// in a trusted folder as a link to a file elsewhere is refused the same way. The file that is
// checked is the file that is loaded.
//
// Before loading, the file is read (not loaded, so none of its code runs): it must be an ELF
// shared library for this machine (class, byte order and machine are named when they differ)
// that exports create_plugin; a plug-in that carries a layer-interface record
// (KELGRID_LAYER_PLUGIN) must carry this build's kLayerInterfaceVersion. What cannot be detected
// before loading: the signature of create_plugin in a plug-in without the record (the alias is
// a bare address), a record that does not tell the truth, and a build against another C++
// standard library or Boost; loading also runs the library's static constructors and those of
// the libraries it needs, before create_plugin is called. Trust in the folder covers all of it.
class PluginLoader {
 public:
  // `trusted_folders` are searched before the plug-in folder; throws std::invalid_argument,
  // naming it, for one that does not exist or is not a folder. `trust_hint` tells the user of a
  // host how to trust another folder, e.g. "pass -p FOLDER" or "add FOLDER to the plugin_dirs
  // parameter": quoted in a refusal for a folder, with "FOLDER" replaced by that folder, and in
  // "not found", with "<folder>".
  explicit PluginLoader(std::vector<std::string> trusted_folders = {},
                        std::string trust_hint = "give FOLDER to the plug-in loader");

  // A new layer from the plug-in's create_plugin. The layer keeps its plug-in loaded until the
  // layer itself is destroyed, also when this loader is gone long before. Throws
  // std::runtime_error naming the plug-in (and, for a name, the folders searched) when no such
  // file exists, its folder is not trusted, the file is not a loadable library for this machine,
  // it has no create_plugin alias, its layer-interface version differs, or the factory returns
  // no layer. A relative path is taken from the current folder: hosts that read paths from a
  // file resolve them against that file's folder first.
  std::shared_ptr<Layer> createLayer(const std::string& name_or_path) const;

  // True when the text names a file (holds a '/' or ends in ".so") rather than a plug-in name.
  static bool namesPath(const std::string& name_or_path);

  // The trusted folders, in search order.
  const std::vector<std::string>& searchFolders() const { return folders_; }
  // The plug-in folder beside the loaded kelgrid_host library.
  static std::string defaultPluginFolder();

 private:
  std::string findPlugin(const std::string& name_or_path) const;
  // The file's real path, or a refusal naming its folder when that folder is not trusted.
  std::string trustedPath(const std::string& name_or_path, const std::string& found) const;

  std::vector<std::string> folders_;
  std::string trust_hint_;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGIN_LOADER_H
