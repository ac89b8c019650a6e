// The scene reader of every host: any text as the scene file. Either a scene comes back whose
// items all check out, or the reader throws SceneError, which the hosts report as bad input; any
// other exception, crash or out-of-bounds access is a fault. A scene that reads is then composed
// as kelgrid-compose does (its layers set up, the plug-ins loaded, observations bounded and
// taken, poses reported), so observations, sources and the sensor and column layers are reached
// too. The scratch folder holds one small map of 16 x 12 cells under the names the seeds use
// (floor, unpreferred, preferred, critical and m.yaml), which keeps every beam short.
#include <kelgrid_2d/scene.h>
#include <kelgrid_2d/scene_compose.h>
#include <kelgrid_2d/scene_limits.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_files.h"

namespace {

void writeMaps() {
  std::string pgm = "P5\n16 12\n255\n";
  for (int i = 0; i < 16 * 12; ++i) pgm += static_cast<char>(i % 5 == 0 ? 0 : 254);
  kelgrid_2d::fuzz::writeScratch("map.pgm", pgm);
  for (const char* name : {"floor", "unpreferred", "preferred", "critical", "m"})
    kelgrid_2d::fuzz::writeScratch(
        std::string(name) + ".yaml",
        "image: map.pgm\nresolution: 0.25\norigin: [-1.0, -1.0, 0.0]\nnegate: 0\n"
        "occupied_thresh: 0.65\nfree_thresh: 0.196\n");
}

// One layer of every plug-in of the build, held for the whole run: a plug-in unloads with its
// last layer, and libFuzzer would then read the coverage counters of an unmapped library.
void holdPlugins(const kelgrid_2d::PluginLoader& loader) {
  static std::vector<std::shared_ptr<kelgrid_2d::Layer>> held;
  std::stringstream names(KELGRID_FUZZ_PLUGINS);
  for (std::string name; std::getline(names, name, ',');)
    if (!name.empty()) held.push_back(loader.createLayer(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool map_written = (writeMaps(), true);
  (void)map_written;
  // The plug-ins of the build beside kelgrid_host, loaded once for the whole run.
  static const kelgrid_2d::PluginLoader loader;
  static const bool plugins_held = (holdPlugins(loader), true);
  (void)plugins_held;
  const std::string path = kelgrid_2d::fuzz::writeScratch(
      "scene.yaml", std::string(reinterpret_cast<const char*>(data), size));
  try {
    const kelgrid_2d::Scene scene = kelgrid_2d::readSceneFile(path);
    FUZZ_CHECK(!scene.layers.empty());
    for (const auto& layer : scene.layers) {
      FUZZ_CHECK(!layer.plugin.empty());
      for (const auto& s : layer.settings) FUZZ_CHECK(!std::isnan(s.value));
      for (const auto& o : layer.observations) {
        FUZZ_CHECK(std::isfinite(o.origin.x) && std::isfinite(o.origin.y));
        for (const auto& p : o.points) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
      }
      for (const auto& s : layer.sources) FUZZ_CHECK(!s.topic.empty());
    }
    for (const auto& p : scene.footprint) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
    for (const auto& zone : scene.zones)
      for (const auto& p : zone.polygon) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));

    const kelgrid_2d::SceneComposition composed =
        kelgrid_2d::composeScene(scene, scene.poses, loader);
    FUZZ_CHECK(composed.layers.size() == scene.layers.size());
    FUZZ_CHECK(composed.observations.size() == scene.layers.size());
    FUZZ_CHECK(composed.poses.size() == scene.poses.size());
    const kelgrid_2d::Kelgrid2D& master = composed.stack->master();
    FUZZ_CHECK(master.getSizeInCellsX() > 0 && master.getSizeInCellsY() > 0);
    // Every point handed in lands in exactly one of the documented counts.
    for (size_t i = 0; i < scene.layers.size(); ++i) {
      size_t points = 0;
      for (const auto& o : scene.layers[i].observations) points += o.points.size();
      const kelgrid_2d::ObservationResult& r = composed.observations[i];
      FUZZ_CHECK(r.points == points);
      FUZZ_CHECK(r.skipped_invalid + r.skipped_height + r.marked + r.beyond_mark_range +
                     r.outside_grid ==
                 r.points);
      FUZZ_CHECK(r.traced <= r.points);
    }
    for (const auto& pose : composed.poses) {
      size_t counted = 0;
      for (size_t c : pose.counts) counted += c;
      FUZZ_CHECK(counted == pose.cell_count);
      FUZZ_CHECK(pose.vertices_outside <= pose.footprint.size());
    }
  } catch (const kelgrid_2d::SceneError&) {
  }
  return 0;
}
