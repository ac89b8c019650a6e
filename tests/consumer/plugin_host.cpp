// A user's host program loading a plug-in built out of tree (plugin/): by name from the trusted
// folder argv[1], and by the path argv[2] (the same source built through pkg-config). Each bump
// must show in a master composed by the installed LayerStack, and leave no trail when it moves.
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/plugin_loader.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace kg = kelgrid_2d;

// The master's row 0 as text: '.' unknown, '#' the bump's cost.
std::string row0(const kg::Kelgrid2D& master) {
  std::string row;
  for (unsigned int x = 0; x < master.getSizeInCellsX(); ++x)
    row += master.getCost(x, 0) == kg::NO_INFORMATION ? '.'
           : master.getCost(x, 0) == 100              ? '#'
                                                      : '?';
  return row;
}

bool check(const std::string& what, const std::string& got, const std::string& expected) {
  if (got == expected) return true;
  std::fprintf(stderr, "%s: row 0 is %s, expected %s\n", what.c_str(), got.c_str(),
               expected.c_str());
  return false;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    const std::string by_path = argv[2];
    const kg::PluginLoader loader({argv[1], std::filesystem::path(by_path).parent_path().string()});
    for (const std::string& plugin : {std::string("speedbump"), by_path}) {
      std::shared_ptr<kg::Layer> bump = loader.createLayer(plugin);
      kg::LayerStack stack;
      stack.add(bump, "bump");
      stack.resize(5, 2, 1.0, 0.0, 0.0);
      for (const auto& [key, value] : {std::pair<const char*, double>{"cost", 100},
                                       {"x0", 1.0},
                                       {"y0", 0.0},
                                       {"x1", 2.9},
                                       {"y1", 0.9}})
        if (!bump->setParameter(key, value)) return 1;
      stack.update(0, 0, 0);
      if (!check(plugin, row0(stack.master()), ".##..")) return 1;
      bump->setParameter("x0", 3.0);
      bump->setParameter("x1", 4.9);
      stack.update(0, 0, 0);
      if (!check(plugin + " moved", row0(stack.master()), "...##")) return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::puts("plug-in host ok");
  return 0;
}
