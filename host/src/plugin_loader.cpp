// Finding, loading and keeping loaded the layer plug-ins.
#include "kelgrid_2d/plugin_loader.h"

#include "kelgrid_2d/plugin_interface.h"

#include "elf_alias.h"
#include "plugin_folder.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <boost/core/demangle.hpp>
#include <boost/dll/import.hpp>
#include <boost/dll/runtime_symbol_info.hpp>
#include <boost/dll/shared_library.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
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

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string excerpt(const std::string& s) { return "'" + s + "'"; }

// True when the file is an ELF library for this machine whose section "boostdll" holds the
// alias and whose layer-interface record, if it has one, is of this build's version. Reading the
// file first means that a library which is not a plug-in is never loaded, so none of its code
// runs; the reading is bounds-checked, so a damaged file is refused rather than followed.
bool isLoadablePlugin(const fs::path& path, std::string& problem) {
  std::string reason;
  detail::ElfSection record;
  switch (detail::findElfAlias(path.string(), "boostdll", kEntry, reason,
                               KELGRID_LAYER_INTERFACE_SECTION, &record)) {
    case detail::ElfAlias::kFound:
      break;
    case detail::ElfAlias::kMissing:
      problem = "it exports no create_plugin alias (not a kelgrid_2d layer plug-in)";
      return false;
    case detail::ElfAlias::kNotElf:
      problem = "it is not a shared library (no ELF header)";
      return false;
    case detail::ElfAlias::kDamaged:
      problem = "it is not a readable shared library (damaged or truncated)";
      return false;
    case detail::ElfAlias::kWrongKind:
      problem = reason;
      return false;
    case detail::ElfAlias::kUnreadable:
      problem = "it cannot be read (" + reason + ")";
      return false;
  }
  if (!record.present) return true;  // built without the record: loaded as before it existed
  LayerInterfaceRecord r{};
  const size_t magic = sizeof KELGRID_LAYER_INTERFACE_MAGIC;
  // A later, longer record starts with the same fields.
  if (record.bytes.size() < sizeof r ||
      std::memcmp(record.bytes.data(), KELGRID_LAYER_INTERFACE_MAGIC, magic) != 0) {
    problem = "its layer-interface record (section " KELGRID_LAYER_INTERFACE_SECTION ") is damaged";
    return false;
  }
  std::memcpy(&r, record.bytes.data(), sizeof r);
  if (r.version != kLayerInterfaceVersion) {
    problem = "it is built for layer interface version " + std::to_string(r.version) +
              ", this host has version " + std::to_string(kLayerInterfaceVersion) +
              ": rebuild it against this kelgrid_2d";
    return false;
  }
  return true;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The host's hint with FOLDER replaced by `folder`.
std::string trustHint(std::string hint, const std::string& folder) {
  const std::string placeholder = "FOLDER";
  const size_t at = hint.find(placeholder);
  if (at != std::string::npos) hint.replace(at, placeholder.size(), folder);
  return hint;
}

// For a path that names no file: why it was read as a path when nothing says so but its ending,
// and the plug-in name a user may have meant, as the file name is often written where the name
// belongs.
std::string pathHint(const std::string& path) {
  const bool bare = path.find('/') == std::string::npos;
  std::string file = fs::path(path).filename().string();
  file.resize(endsWith(file, ".so") ? file.size() - 3 : 0);
  if (file.rfind("lib", 0) == 0) file.erase(0, 3);
  std::string hint = bare ? "it ends in .so, so it is a path, read from the current folder" : "";
  if (!file.empty())
    hint += (hint.empty() ? "" : "; ") + std::string("to load lib") + file +
            ".so from the trusted folders by name, give " + excerpt(file);
  return hint.empty() ? hint : " (" + hint + ")";
}

// The dynamic type of the exception being handled, for a message.
std::string currentExceptionType() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type != nullptr ? boost::core::demangle(type->name()) : std::string("unknown");
}

// The folder as the file system resolves it, or "" when it does not exist.
std::string realFolder(const std::string& folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(real, ec)) return std::string();
  return real.string();
}

}  // namespace

PluginLoader::PluginLoader(std::vector<std::string> trusted_folders, std::string trust_hint)
    : folders_(std::move(trusted_folders)), trust_hint_(std::move(trust_hint)) {
  // A misspelt folder would otherwise show only as "not found" once a plug-in is asked for.
  for (const std::string& folder : folders_) {
    if (realFolder(folder).empty())
      throw std::invalid_argument("trusted plug-in folder " + excerpt(folder) +
                                  " does not exist or is not a folder");
  }
  const std::string own = defaultPluginFolder();
  if (!own.empty() && std::find(folders_.begin(), folders_.end(), own) == folders_.end()) {
    folders_.push_back(own);
  }
}

bool PluginLoader::namesPath(const std::string& name_or_path) {
  return name_or_path.find('/') != std::string::npos || endsWith(name_or_path, ".so");
}

std::string PluginLoader::defaultPluginFolder() {
  std::error_code ec;
  const fs::path self = boost::dll::this_line_location(ec);
  if (ec || self.empty()) return std::string();
  return (self.parent_path() / detail::kPluginSubfolder).string();
}

std::string PluginLoader::findPlugin(const std::string& name_or_path) const {
  if (name_or_path.empty()) throw std::runtime_error("plug-in name is empty");
  if (namesPath(name_or_path)) {
    if (!isRegularFile(name_or_path)) {
      throw std::runtime_error("plug-in " + excerpt(name_or_path) + ": no such file" +
                               pathHint(name_or_path));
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
  const std::string bare =
      name_or_path.rfind("lib", 0) == 0 && name_or_path.size() > 3
          ? "; a name is given without lib and .so: " + excerpt(name_or_path.substr(3)) + "?"
          : std::string();
  throw std::runtime_error(
      "plug-in " + excerpt(name_or_path) + " not found: no " + file + " in the trusted folders " +
      (searched.empty() ? std::string("(none)") : searched) + bare +
      "; if it is in another folder, " + trustHint(trust_hint_, "<folder>") + " to trust it");
}

std::string PluginLoader::trustedPath(const std::string& name_or_path,
                                      const std::string& found) const {
  std::error_code ec;
  const fs::path real = fs::canonical(found, ec);
  if (ec) throw std::runtime_error("plug-in " + excerpt(name_or_path) + ": " + ec.message());
  const std::string folder = real.parent_path().string();
  std::string trusted;
  for (const std::string& f : folders_) {
    if (realFolder(f) == folder) return real.string();
    trusted += (trusted.empty() ? "" : ", ") + excerpt(f);
  }
  throw std::runtime_error(
      "plug-in " + excerpt(name_or_path) +
      (real.string() == name_or_path ? "" : " (" + real.string() + ")") + ": its folder " +
      excerpt(folder) +
      " is not a trusted plug-in folder (trusted: " + (trusted.empty() ? "none" : trusted) +
      "); a plug-in is code that runs with your rights, so only folders chosen by whoever runs "
      "the program load: " +
      trustHint(trust_hint_, excerpt(folder)) + " to trust it");
}

std::shared_ptr<Layer> PluginLoader::createLayer(const std::string& name_or_path) const {
  // From here on only the resolved file is used: a link changed after the check changes nothing.
  const std::string path = trustedPath(name_or_path, findPlugin(name_or_path));
  const std::string what =
      "plug-in " + excerpt(name_or_path) + (path == name_or_path ? "" : " (" + path + ")");

  std::string problem;
  if (!isLoadablePlugin(path, problem)) throw std::runtime_error(what + ": " + problem);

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

  // An exception from the factory is handled here, while the library is still loaded: its type,
  // its what() text and its destructor may be the plug-in's own code, and `loaded` going out of
  // scope unloads the library before a caller's handler could reach them. Only a copy of the
  // text leaves.
  std::optional<std::string> failure;
  {
    const auto factory = boost::dll::import_alias<Factory>(loaded->library, kEntry);
    try {
      loaded->layer = factory();
    } catch (const std::exception& e) {
      failure = currentExceptionType() + ": " + e.what();
    } catch (...) {
      failure = currentExceptionType() + ", not derived from std::exception";
    }
  }
  if (failure) throw std::runtime_error(what + ": create_plugin threw " + *failure);
  if (!loaded->layer) throw std::runtime_error(what + ": create_plugin returned no layer");
  Layer* layer = loaded->layer.get();
  return std::shared_ptr<Layer>(std::move(loaded), layer);
}

}  // namespace kelgrid_2d
