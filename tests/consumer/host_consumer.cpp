// A user's host program: loads the critical layer by name from an installed (and moved)
// kelgrid_2d, feeds it a map and merges it into a master grid.
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/static_layer.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

int main() {
  try {
    kelgrid_2d::PluginLoader loader;
    // The package's plug-in folder and the loader's own default must agree.
    std::error_code ec;
    if (loader.searchFolders().empty() ||
        !std::filesystem::equivalent(loader.searchFolders().back(), KELGRID_PLUGIN_DIR, ec)) {
      std::fprintf(stderr, "plug-in folder %s is not searched\n", KELGRID_PLUGIN_DIR);
      return 1;
    }
    auto layer = std::dynamic_pointer_cast<kelgrid_2d::StaticLayer>(loader.createLayer("ostrel"));
    if (!layer) return 1;

    nav_msgs::OccupancyGrid map;
    map.info.width = 2;
    map.info.height = 1;
    map.info.resolution = 1.0f;
    map.data = {0, 100};
    layer->incomingMap(map);

    kelgrid_2d::LayerStack stack;
    stack.resize(2, 1, 1.0, 0.0, 0.0);
    stack.add(layer, "critical");
    stack.update(0.0, 0.0, 0.0);
    if (stack.master().getCost(0, 0) != kelgrid_2d::NO_INFORMATION ||
        stack.master().getCost(1, 0) != kelgrid_2d::CRITICAL_SPACE) {
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::puts("host consumer ok");
  return 0;
}
