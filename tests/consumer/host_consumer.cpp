// A user's host program: loads the critical layer by name from an installed (and moved)
// kelgrid_2d, feeds it a map read from a map file and merges it into a master grid.
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/map_file.h>
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/static_layer.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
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

    // A 2 x 1 map, white then black: free, then occupied.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kelgrid_host_consumer";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "map.pgm", std::ios::binary) << "P5\n2 1\n255\n" << '\xff' << '\0';
    std::ofstream(folder / "map.yaml") << "image: map.pgm\nresolution: 1.0\norigin: [0, 0, 0]\n"
                                          "occupied_thresh: 0.65\nfree_thresh: 0.196\n";
    const nav_msgs::OccupancyGrid map = kelgrid_2d::loadMap((folder / "map.yaml").string());
    std::filesystem::remove_all(folder, ec);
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
