// The scene reader of every host: any text as the scene file. Either a scene comes back whose
// items all check out, or the reader throws SceneError, which the hosts report as bad input; any
// other exception, crash or out-of-bounds access is a fault.
#include <kelgrid_2d/scene.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kelgrid_2d::fuzz::writeScratch(
      "scene.yaml", std::string(reinterpret_cast<const char*>(data), size));
  try {
    const kelgrid_2d::Scene scene = kelgrid_2d::readSceneFile(path);
    FUZZ_CHECK(!scene.layers.empty());
    for (const auto& layer : scene.layers) {
      FUZZ_CHECK(!layer.plugin.empty());
      for (const auto& s : layer.settings) FUZZ_CHECK(!std::isnan(s.value));
    }
    for (const auto& p : scene.footprint) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
    for (const auto& zone : scene.zones)
      for (const auto& p : zone.polygon) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
  } catch (const kelgrid_2d::SceneError&) {
  }
  return 0;
}
