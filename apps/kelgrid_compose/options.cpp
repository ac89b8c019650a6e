#include "options.h"

#include <cstring>

#include "bad_input.h"

namespace kelgrid_compose {

Options parseOptions(int argc, char** argv) {
  Options options;
  bool only_operands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc)
        throw BadInput("option " + std::string(name) + " needs a value (see --help)");
      const std::string v = argv[++i];
      if (v.empty()) throw BadInput("option " + std::string(name) + " needs a value, got ''");
      return v;
    };
    if (!only_operands && arg == "--") {
      only_operands = true;
    } else if (!only_operands && (arg == "-h" || arg == "--help")) {
      options.help = true;
    } else if (!only_operands && arg == "--version") {
      options.version = true;
    } else if (!only_operands && (arg == "-q" || arg == "--quiet")) {
      options.quiet = true;
    } else if (!only_operands && (arg == "-o" || arg == "--output")) {
      options.output = value("--output");
    } else if (!only_operands && arg.rfind("--output=", 0) == 0) {
      options.output = arg.substr(std::strlen("--output="));
      if (options.output.empty()) throw BadInput("option --output needs a value, got ''");
    } else if (!only_operands && (arg == "-p" || arg == "--plugin-dir")) {
      options.plugin_dirs.push_back(value("--plugin-dir"));
    } else if (!only_operands && arg.rfind("--plugin-dir=", 0) == 0) {
      options.plugin_dirs.push_back(arg.substr(std::strlen("--plugin-dir=")));
      if (options.plugin_dirs.back().empty())
        throw BadInput("option --plugin-dir needs a value, got ''");
    } else if (!only_operands && arg.size() > 1 && arg[0] == '-') {
      throw BadInput("unknown option '" + arg + "' (see --help)");
    } else if (options.scene.empty()) {
      if (arg.empty()) throw BadInput("expected a scene file, got ''");
      options.scene = arg;
    } else {
      throw BadInput("unexpected argument '" + arg + "': one scene file at most (see --help)");
    }
  }
  return options;
}

const char* helpText() {
  return R"(Usage: kelgrid-compose [SCENE] [OPTIONS]

Composes the maps of a scene into one master cost grid with the kelgrid_2d layer
plug-ins, stamps its zones, checks a robot footprint at its poses, and writes
  <output>/master.pgm   the grid as a plain grey map (P2), row 0 (lowest y) first
  <output>/master.png   a colour preview, world y up, with a legend
Both files appear whole or not at all. With no SCENE it composes the shipped
warehouse example into ./kelgrid_out.

Arguments and options:
  SCENE                  the scene file (YAML); default: the shipped example
                           kelgrid-compose my_site/scene.yaml
  -o, --output DIR       output folder; default: the scene's `output`, else
                         kelgrid_out (relative paths from the current folder)
                           kelgrid-compose my_site/scene.yaml -o /tmp/run1
  -p, --plugin-dir DIR   trust the plug-ins in DIR: search it before the
                         installed folder (may be given more than once). A
                         plug-in is code; a scene loads plug-ins only from
                         these folders and the installed one
                           kelgrid-compose scene.yaml -p ~/build/my_layers
  -q, --quiet            print only the paths of the files written
                           kelgrid-compose scene.yaml -q
  -h, --help             this text
                           kelgrid-compose --help
      --version          the version
                           kelgrid-compose --version

Exit status: 0 written; 1 the output could not be written (folder not
creatable, disk full); 2 bad input (one line on stderr names the file, field or
text; nothing is written).

Scene file (paths relative to the scene file, except `output`):
  layers:                   # merged into the master in this order (required)
    - name: floor           # for the summary (default: the plug-in name)
      plugin: static        # static (plain obstacle layer), ostrel (critical),
                            # pemmet (preferred), umbrey (unpreferred), or a
                            # path to a plug-in library in a trusted folder
      map: floor.yaml       # a map description, see below (required)
      threshold: 100        # map value 0-255 at which a cell is wholly of the
                            # layer's class (default 100, "occupied")
      merge: max            # max, overwrite or off (default max)
  zones:                    # stamped after the layers merge, in this order
    - name: dock            # for the summary (default: zones[i])
      cost: lethal          # 0-255 or critical, preferred, free, unpreferred,
                            # inscribed, lethal, unknown
      polygon: [[1.0, 1.0], [2.0, 1.0], [2.0, 1.5]]   # world metres, convex
  footprint: "[[0.3, 0.2], [0.3, -0.2], [-0.3, -0.2], [-0.3, 0.2]]"
                            # robot outline in its own frame, metres; quoted
                            # or not
  footprint_cost: inscribed # cost stamped under each pose (default inscribed)
  poses:                    # each reported, then stamped; every footprint
    - {x: 2.0, y: 3.0, yaw: 1.57}   # vertex must lie in the grid (yaw: rad)
  output: kelgrid_out       # output folder, relative to the current folder

Map description (the common robot map format), beside a PNG or binary PGM:
  image: floor.png          # relative to the map description
  resolution: 0.05          # metres per pixel
  origin: [0.0, 0.0, 0.0]   # lower-left corner x, y; yaw must be 0
  negate: 0                 # 1 swaps black and white
  occupied_thresh: 0.65     # p = (255 - grey) / 255 above this: 100
  free_thresh: 0.196        # below this: 0
  mode: trinary             # trinary (else -1, unknown), scale (in between:
                            # 99 (p - free) / (occ - free), transparent
                            # unknown), or raw (the grey level itself)
Every map must have the first map's resolution and origin and be no larger;
the master grid takes the first map's size. Cost classes reported: critical 0,
preferred 20, free 60, unpreferred 100, inscribed 253, lethal 254, unknown 255,
and scaled (any other value).
)";
}

}  // namespace kelgrid_compose
