// Factories KELGRID_LAYER_PLUGIN must refuse with its own message, one per KELGRID_BAD_FACTORY;
// compiled (and expected to fail) by check_bad_factory.cmake.
#include <kelgrid_2d/plugin_interface.h>

#include <memory>

namespace mine {

class MyLayer : public kelgrid_2d::Layer {};

#if KELGRID_BAD_FACTORY == 1  // overloaded, no overload without arguments
std::shared_ptr<kelgrid_2d::Layer> create(int) { return std::make_shared<MyLayer>(); }
std::shared_ptr<kelgrid_2d::Layer> create(double) { return std::make_shared<MyLayer>(); }
#elif KELGRID_BAD_FACTORY == 2  // takes an argument
std::shared_ptr<kelgrid_2d::Layer> create(int) { return std::make_shared<MyLayer>(); }
#elif KELGRID_BAD_FACTORY == 3  // a raw pointer, whose owner nobody knows
kelgrid_2d::Layer* create() { return new MyLayer; }
#elif KELGRID_BAD_FACTORY == 4  // no layer at all
std::shared_ptr<int> create() { return std::make_shared<int>(1); }
#endif

KELGRID_LAYER_PLUGIN(mine::create)

}  // namespace mine
