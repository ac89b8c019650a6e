// kelgrid-compose: composes semantic maps into a master cost grid (see --help).
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/scene.h>
#include <kelgrid_2d/scene_compose.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

#include "atomic_output.h"
#include "bad_input.h"
#include "example_locator.h"
#include "options.h"
#include "summary.h"
#include "write_outputs.h"

#ifndef KELGRID_VERSION
#error "KELGRID_VERSION must be defined by the build"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitOutputFailed = 1;
constexpr int kExitBadInput = 2;

// What the program was doing when memory ran out: reading and composing the input (the input is
// too large for this machine, exit 2) or writing the output (exit 1).
enum class Stage { kInput, kOutput };
Stage stage = Stage::kInput;

int run(int argc, char** argv) {
  using namespace kelgrid_compose;
  const auto start = std::chrono::steady_clock::now();
  const Options options = parseOptions(argc, argv);
  if (options.help) {
    std::cout << helpText();
    return kExitOk;
  }
  if (options.version) {
    std::cout << "kelgrid-compose " << KELGRID_VERSION << "\n";
    return kExitOk;
  }
  const kelgrid_2d::Scene scene =
      kelgrid_2d::readSceneFile(options.scene.empty() ? findShippedExample() : options.scene);
  // Plug-ins are code: they come from the folders named on the command line, never from
  // wherever the scene points.
  const kelgrid_2d::PluginLoader loader = [&options] {
    try {
      return kelgrid_2d::PluginLoader(options.plugin_dirs, "pass -p FOLDER");
    } catch (const std::invalid_argument& e) {  // a -p folder that is not there
      throw kelgrid_compose::BadInput(std::string("--plugin-dir: ") + e.what());
    }
  }();
  const kelgrid_2d::SceneComposition composition =
      kelgrid_2d::composeScene(scene, scene.poses, loader);
  const std::string folder =
      !options.output.empty() ? options.output
                              : (!scene.output.empty() ? scene.output : std::string("kelgrid_out"));
  stage = Stage::kOutput;
  const OutputPaths paths = writeOutputs(composition.stack->master(), folder);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // -q drops the summary, never a warning: those go to stderr.
  printWarnings(std::cerr, scene, composition);
  if (!options.quiet) printSummary(std::cout, scene, composition, ms);
  for (const std::string& path : paths.all())
    std::cout << (options.quiet ? "" : "wrote   ") << path << "\n";
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const kelgrid_compose::BadInput& e) {
    std::cerr << "kelgrid-compose: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const kelgrid_2d::SceneError& e) {
    std::cerr << "kelgrid-compose: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const kelgrid_compose::OutputError& e) {
    std::cerr << "kelgrid-compose: " << e.what() << "\n";
    return kExitOutputFailed;
  } catch (const std::bad_alloc&) {
    // Within the input limits, yet more than this machine can give; nothing has been written.
    if (stage == Stage::kInput) {
      std::cerr << "kelgrid-compose: out of memory reading the scene and its maps: the input is "
                   "too large for the memory available\n";
      return kExitBadInput;
    }
    std::cerr << "kelgrid-compose: out of memory writing the output: nothing was written\n";
    return kExitOutputFailed;
  } catch (const std::exception& e) {
    std::cerr << "kelgrid-compose: internal error: " << e.what() << "\n";
    return kExitOutputFailed;
  }
}
