// What makes a shared library a kelgrid_2d layer plug-in: its create_plugin entry and a record of
// the layer interface it was built against, both emitted by one line in the plug-in's source:
//
//   KELGRID_LAYER_PLUGIN(kelgrid_2d::create_critical_plugin)
//
// The factory is anything callable with no arguments that returns a std::shared_ptr to a Layer
// or to a class derived from it (of an overloaded factory, the overload taking no arguments).
// create_plugin is a function of this header's making that calls it, so its signature is always
// the one the loader calls; a factory of another kind fails a static_assert naming it.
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

namespace kelgrid_2d {
namespace detail {

// The body of create_plugin: `call` is KELGRID_LAYER_PLUGIN's generic lambda around the factory.
// A factory it cannot call is refused by the macro's static_assert; returning nothing then
// keeps that the only error.
template <class Call>
std::shared_ptr<Layer> callLayerFactory(const Call& call) {
  if constexpr (std::is_invocable_r<std::shared_ptr<Layer>, const Call&>::value) {
    return call();
  } else {
    return nullptr;
  }
}

}  // namespace detail
}  // namespace kelgrid_2d

// The create_plugin alias of a function calling `factory`, and the record of this build's layer
// interface. Use it once per plug-in, at namespace scope. The lambda's call is a template, so a
// factory that cannot be called with no arguments (one of another signature, an overload set
// without a no-argument overload) makes the static_assert false instead of failing to compile
// in the middle of the macro, as taking the address of an overload set would.
#define KELGRID_LAYER_PLUGIN(factory)                                                           \
  namespace {                                                                                   \
  constexpr auto kelgrid_call_layer_factory = [](auto... none) -> decltype(factory(none...)) {  \
    return factory(none...);                                                                    \
  };                                                                                            \
  static_assert(std::is_invocable_r<std::shared_ptr<::kelgrid_2d::Layer>,                       \
                                    decltype(kelgrid_call_layer_factory)>::value,               \
                "KELGRID_LAYER_PLUGIN(" #factory                                                \
                "): the factory must be callable with no "                                      \
                "arguments and return std::shared_ptr<kelgrid_2d::Layer> or a shared_ptr of a " \
                "class derived from Layer (an overloaded factory needs an overload taking no "  \
                "arguments)");                                                                  \
  std::shared_ptr<::kelgrid_2d::Layer> kelgrid_create_plugin() {                                \
    return ::kelgrid_2d::detail::callLayerFactory(kelgrid_call_layer_factory);                  \
  }                                                                                             \
  }                                                                                             \
  BOOST_DLL_ALIAS(kelgrid_create_plugin, create_plugin)                                         \
  KELGRID_LAYER_INTERFACE_RECORD(::kelgrid_2d::kLayerInterfaceVersion)

#endif  // KELGRID_2D_PLUGIN_INTERFACE_H
