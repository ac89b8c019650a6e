// kelgrid-compose's scene reading: any text as the scene file. Either a scene comes back whose
// items all check out, or the reader throws BadInput, which the program reports as bad input;
// any other exception, crash or out-of-bounds access is a fault.
#include <cmath>
#include <cstdint>
#include <string>

#include "bad_input.h"
#include "fuzz_check.h"
#include "fuzz_files.h"
#include "scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kelgrid_2d::fuzz::writeScratch(
      "scene.yaml", std::string(reinterpret_cast<const char*>(data), size));
  try {
    const kelgrid_compose::Scene scene = kelgrid_compose::readScene(path);
    FUZZ_CHECK(!scene.layers.empty());
    for (const auto& layer : scene.layers) FUZZ_CHECK(!layer.plugin.empty());
    for (const auto& p : scene.footprint) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
    for (const auto& zone : scene.zones)
      for (const auto& p : zone.polygon) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
  } catch (const kelgrid_compose::BadInput&) {
  }
  return 0;
}
