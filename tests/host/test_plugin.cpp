// A layer plug-in built for the loader's tests: with a layer-interface record of the version
// KELGRID_TEST_INTERFACE_VERSION when that is defined, without any record otherwise.
#include <kelgrid_2d/plugin_interface.h>
#include <kelgrid_2d/static_layer.h>

#include <memory>

namespace {

std::shared_ptr<kelgrid_2d::Layer> createTestLayer() {
  return std::make_shared<kelgrid_2d::StaticLayer>();
}

}  // namespace

BOOST_DLL_ALIAS(createTestLayer, create_plugin)

#ifdef KELGRID_TEST_INTERFACE_VERSION
KELGRID_LAYER_INTERFACE_RECORD(KELGRID_TEST_INTERFACE_VERSION)
#endif
