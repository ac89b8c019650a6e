// A user's host program: loads the critical layer by name from an installed (and moved)
// kelgrid_2d, feeds it a map read from a map file and merges it into a master grid.
#include <kelgrid_2d/grid_map_file.h>
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/map_file.h>
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/static_layer.h>

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelgrid_host_consumer_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "map.pgm", std::ios::binary) << "P5\n2 1\n255\n" << '\xff' << '\0';
    std::ofstream(folder / "map.yaml") << "image: map.pgm\nresolution: 1.0\norigin: [0, 0, 0]\n"
                                          "occupied_thresh: 0.65\nfree_thresh: 0.196\n";
    const nav_msgs::OccupancyGrid map = kelgrid_2d::loadMap((folder / "map.yaml").string());
    layer->incomingMap(map);

    kelgrid_2d::LayerStack stack;
    stack.resize(2, 1, 1.0, 0.0, 0.0);
    stack.add(layer, "critical");
    stack.update(0.0, 0.0, 0.0);
    if (stack.master().getCost(0, 0) != kelgrid_2d::NO_INFORMATION ||
        stack.master().getCost(1, 0) != kelgrid_2d::CRITICAL_SPACE) {
      return 1;
    }
    // The master saved as a map file and read back.
    kelgrid_2d::saveGridAsMapFile(stack.master(), (folder / "master.yaml").string());
    kelgrid_2d::Kelgrid2D copy;
    kelgrid_2d::loadGridFromMapFile((folder / "master.yaml").string(), copy);
    std::filesystem::remove_all(folder, ec);
    if (copy.getSizeInCellsX() != 2 || copy.getCost(1, 0) != kelgrid_2d::CRITICAL_SPACE) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::puts("host consumer ok");
  return 0;
}
