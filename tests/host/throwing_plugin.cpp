// A layer plug-in for the loader's tests whose factory throws, as a plug-in that refuses its
// configuration would. KELGRID_TEST_THROW chooses what: 1 an exception type of this library's
// own (its type information and destructor live only here), 2 a std::runtime_error, 3 a type
// not derived from std::exception. The factory is overloaded: the macro takes the overload
// without arguments.
#include <kelgrid_2d/plugin_interface.h>
#include <kelgrid_2d/static_layer.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

class SpeedbumpError : public std::exception {
 public:
  explicit SpeedbumpError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;  // freed by this library's code when the exception is destroyed
};

struct NotAnException {
  int code;
};

std::shared_ptr<kelgrid_2d::StaticLayer> createTestLayer(int kind) {
  if (kind == 1) throw SpeedbumpError("bump height not configured");
  if (kind == 2) throw std::runtime_error("no calibration file");
  if (kind == 3) throw NotAnException{7};
  return std::make_shared<kelgrid_2d::StaticLayer>();
}

std::shared_ptr<kelgrid_2d::StaticLayer> createTestLayer() {
  return createTestLayer(KELGRID_TEST_THROW);
}

}  // namespace

KELGRID_LAYER_PLUGIN(createTestLayer)
