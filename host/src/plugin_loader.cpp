// Finding, loading and keeping loaded the layer plug-ins.
#include "kelgrid_2d/plugin_loader.h"

#include "elf_alias.h"
#include "plugin_folder.h"

#include <dlfcn.h>

#include <algorithm>
#include <boost/dll/import.hpp>
#include <boost/dll/runtime_symbol_info.hpp>
#include <boost/dll/shared_library.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace kelgrid_2d {

namespace fs = std::filesystem;

namespace {

using Factory = std::shared_ptr<Layer>();
constexpr const char* kEntry = "create_plugin";

// Keeps a plug-in loaded for as long as a layer it created lives. The members are destroyed in
// reverse order: the layer first, while its code is still mapped, then the library.
struct LoadedLayer {
  boost::dll::shared_library library;
  std::shared_ptr<Layer> layer;
};

bool isPath(const std::string& name_or_path) {
  const std::string suffix = ".so";
  return name_or_path.find('/') != std::string::npos ||
         (name_or_path.size() >= suffix.size() &&
          name_or_path.compare(name_or_path.size() - suffix.size(), suffix.size(), suffix) == 0);
}

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string excerpt(const std::string& s) { return "'" + s + "'"; }

// True when the file is an ELF library whose section "boostdll" holds the alias. Reading the
// file first means that a library which is not a plug-in is never loaded, so none of its code
// runs; the reading is bounds-checked, so a damaged file is refused rather than followed.
bool hasEntryAlias(const fs::path& path, std::string& problem) {
  std::string reason;
  switch (detail::findElfAlias(path.string(), "boostdll", kEntry, reason)) {
    case detail::ElfAlias::kFound:
      return true;
    case detail::ElfAlias::kMissing:
      problem = "it exports no create_plugin alias (not a kelgrid_2d layer plug-in)";
      return false;
    case detail::ElfAlias::kNotElf:
      problem = "it is not a shared library (no ELF header)";
      return false;
    case detail::ElfAlias::kDamaged:
      problem = "it is not a readable shared library (damaged, truncated or of another format)";
      return false;
    case detail::ElfAlias::kUnreadable:
      problem = "it cannot be read (" + reason + ")";
      return false;
  }
  return false;
}

}  // namespace

PluginLoader::PluginLoader(std::vector<std::string> extra_folders)
    : folders_(std::move(extra_folders)) {
  const std::string own = defaultPluginFolder();
  if (!own.empty() && std::find(folders_.begin(), folders_.end(), own) == folders_.end()) {
    folders_.push_back(own);
  }
}

std::string PluginLoader::defaultPluginFolder() {
  std::error_code ec;
  const fs::path self = boost::dll::this_line_location(ec);
  if (ec || self.empty()) return std::string();
  return (self.parent_path() / detail::kPluginSubfolder).string();
}

std::string PluginLoader::findPlugin(const std::string& name_or_path) const {
  if (name_or_path.empty()) throw std::runtime_error("plug-in name is empty");
  if (isPath(name_or_path)) {
    if (!isRegularFile(name_or_path)) {
      throw std::runtime_error("plug-in " + excerpt(name_or_path) + ": no such file");
    }
    return name_or_path;
  }
  const std::string file = "lib" + name_or_path + ".so";
  std::string searched;
  for (const std::string& folder : folders_) {
    const fs::path candidate = fs::path(folder) / file;
    if (isRegularFile(candidate)) return candidate.string();
    searched += (searched.empty() ? "" : ", ") + excerpt(folder);
  }
  throw std::runtime_error("plug-in " + excerpt(name_or_path) + " not found: no " + file +
                           " in the search folders " +
                           (searched.empty() ? std::string("(none)") : searched));
}

std::shared_ptr<Layer> PluginLoader::createLayer(const std::string& name_or_path) const {
  const std::string path = findPlugin(name_or_path);
  const std::string what =
      "plug-in " + excerpt(name_or_path) + (path == name_or_path ? "" : " (" + path + ")");

  std::string problem;
  if (!hasEntryAlias(path, problem)) throw std::runtime_error(what + ": " + problem);

  auto loaded = std::make_shared<LoadedLayer>();
  std::error_code ec;
  dlerror();  // so that the message below is this load's
  // Resolve everything now: a missing symbol fails here, not in the middle of a cycle.
  loaded->library.load(path, ec, boost::dll::load_mode::rtld_now);
  if (ec) {
    const char* reason = dlerror();
    throw std::runtime_error(
        what + ": cannot be loaded: " + (reason != nullptr ? std::string(reason) : ec.message()));
  }

  const auto factory = boost::dll::import_alias<Factory>(loaded->library, kEntry);
  loaded->layer = factory();
  if (!loaded->layer) throw std::runtime_error(what + ": create_plugin returned no layer");
  Layer* layer = loaded->layer.get();
  return std::shared_ptr<Layer>(std::move(loaded), layer);
}

}  // namespace kelgrid_2d
