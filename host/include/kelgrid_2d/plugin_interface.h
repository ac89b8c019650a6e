// What makes a shared library a kelgrid_2d layer plug-in: its create_plugin entry and a record of
// the layer interface it was built against, both emitted by one line in the plug-in's source:
//
//   KELGRID_LAYER_PLUGIN(kelgrid_2d::create_critical_plugin)
//
// The factory must be a function taking nothing and returning std::shared_ptr<kelgrid_2d::Layer>;
// another signature fails to compile here, where at run time it would crash the host.
#ifndef KELGRID_2D_PLUGIN_INTERFACE_H
#define KELGRID_2D_PLUGIN_INTERFACE_H

#include <boost/dll/alias.hpp>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "kelgrid_2d/layer.h"

namespace kelgrid_2d {

// The version of what a plug-in and its host share: the signature of create_plugin and the
// layout and virtual functions of Layer and the bases derived from it. Raised whenever one of
// them changes; PluginLoader refuses a plug-in whose record holds another version before
// loading it, so none of its code runs.
constexpr std::uint32_t kLayerInterfaceVersion = 1;

// The record, in a section of its own that the loader reads from the file without loading it.
struct LayerInterfaceRecord {
  char magic[16];              // kLayerInterfaceMagic, zero-padded
  std::uint32_t version;       // kLayerInterfaceVersion of the plug-in's build
  std::uint32_t record_bytes;  // sizeof(LayerInterfaceRecord), so the record may grow
};

}  // namespace kelgrid_2d

#define KELGRID_LAYER_INTERFACE_SECTION "kelgrid_layer_interface"
#define KELGRID_LAYER_INTERFACE_MAGIC "kelgrid-layer"

// The record alone, with a version of the caller's choice: for tests of the loader's refusal.
// Plug-ins use KELGRID_LAYER_PLUGIN.
#define KELGRID_LAYER_INTERFACE_RECORD(version)                               \
  __attribute__((section(KELGRID_LAYER_INTERFACE_SECTION), used))             \
  const ::kelgrid_2d::LayerInterfaceRecord kelgrid_layer_interface_record = { \
      KELGRID_LAYER_INTERFACE_MAGIC, (version),                               \
      static_cast<std::uint32_t>(sizeof(::kelgrid_2d::LayerInterfaceRecord))};

// The create_plugin alias of `factory` and the record of this build's layer interface. Use it
// once per plug-in, at namespace scope.
#define KELGRID_LAYER_PLUGIN(factory)                                                      \
  static_assert(                                                                           \
      std::is_same<decltype(&factory), std::shared_ptr<::kelgrid_2d::Layer> (*)()>::value, \
      "a layer plug-in's factory takes no arguments and returns std::shared_ptr<Layer>");  \
  BOOST_DLL_ALIAS(factory, create_plugin)                                                  \
  KELGRID_LAYER_INTERFACE_RECORD(::kelgrid_2d::kLayerInterfaceVersion)

#endif  // KELGRID_2D_PLUGIN_INTERFACE_H
