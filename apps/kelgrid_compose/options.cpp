/*
 * Turns the command line into an Options value and builds the --help text. parseOptions walks the
 * arguments once from left to right and throws BadInput at the first one it cannot place, so a
 * caller gets a complete result or none. It looks up no defaults: a scene or output not given
 * stays empty for the caller to resolve. helpText joins fixed prose with the blocks kSceneFormat
 * and kMapFormat, which indented shifts under their headings.
 */
#include "options.h"

#include <cstring>

#include "help_formats.h"

#include "bad_input.h"

namespace kelgrid_compose {

// Help and version only set flags and do not end the walk, so `--help --bogus` still throws for
// `--bogus`. A repeated --output replaces the earlier one, while each --plugin-dir is appended,
// which keeps the folders in command-line order.
Options parseOptions(int argc, char** argv) {
  Options options;
  bool only_operands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option as its value. It advances the loop's own i through the
    // reference capture, so the value is not parsed again as an argument. The value may start with
    // a dash: `-o -q` sets the output to `-q`.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc)
        throw BadInput("option " + std::string(name) + " needs a value (see --help)");
      const std::string v = argv[++i];
      if (v.empty()) throw BadInput("option " + std::string(name) + " needs a value, got ''");
      return v;
    };
    // The first `--` ends the options and is itself dropped, so `-- -site.yaml` gives the scene
    // `-site.yaml`.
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
      // An empty scene stands for none given, so an empty argument has to be refused here or it
      // would pass for the default. A lone `-` gets this far too and is taken as a file name.
      if (arg.empty()) throw BadInput("expected a scene file, got ''");
      options.scene = arg;
    } else {
      throw BadInput("unexpected argument '" + arg + "': one scene file at most (see --help)");
    }
  }
  return options;
}

namespace {

// Each line of a block from the docs, indented under its heading.
std::string indented(const char* block) {
  std::string text = "  ";
  for (const char* c = block; *c != '\0'; ++c) {
    text += *c;
    // Indents after a newline only when more text follows, so a block ending in a newline gets no
    // stray spaces at its end. c[1] can be read because *c is not the terminator.
    if (*c == '\n' && c[1] != '\0') text += "  ";
  }
  return text;
}

}  // namespace

std::string helpText() {
  std::string text = R"(Usage: kelgrid-compose [SCENE] [OPTIONS]

Composes the maps of a scene into one master cost grid with the kelgrid_2d layer
plug-ins, stamps its zones, checks a robot footprint at its poses, and writes
  <output>/master.pgm      the grid as a plain grey map (P2), row 0 (lowest y)
                          first
  <output>/master.png      a colour preview, world y up, with a legend
  <output>/master.yaml     the grid as a map file (mode: raw) for other tools,
  <output>/master_raw.pgm  its image (P5, top row first as maps are drawn)
The files appear together, whole, or not at all; two runs writing one folder
take turns (a lock on <output>/.kelgrid-compose.lock). With no SCENE it
composes the shipped warehouse example into ./kelgrid_out.

Arguments and options:
  SCENE                  the scene file (YAML); default: the shipped example
                           kelgrid-compose my_site/scene.yaml
  -o, --output DIR       output folder; default: the scene's `output`, else
                         kelgrid_out (relative paths from the current folder)
                           kelgrid-compose my_site/scene.yaml -o /tmp/run1
  -p, --plugin-dir DIR   trust the plug-ins in DIR, a folder that exists:
                         search it before the installed folder (may be given
                         more than once). A plug-in is code; a scene loads
                         plug-ins only from these folders and the installed one
                           kelgrid-compose scene.yaml -p ~/build/my_layers
  -q, --quiet            print only the paths of the files written (warnings
                         still go to stderr)
                           kelgrid-compose scene.yaml -q
  -h, --help             this text
                           kelgrid-compose --help
      --version          the version
                           kelgrid-compose --version

Exit status: 0 written; 1 the output could not be written (folder not
creatable, disk full); 2 bad input (one line on stderr names the file, field or
text; nothing is written).

)";
  text +=
      "Scene file (docs/scene-format.md; paths relative to the scene file, except\n"
      "`output`):\n";
  text += indented(kSceneFormat);
  text += "\nMap description (docs/map-files.md), beside its image:\n";
  text += indented(kMapFormat);
  // The opening newline leaves a blank line after the map block. The cost figures are literal text
  // and do not follow the cost constants if those change.
  text += R"(
Every map must have the first map's resolution and origin and be no larger;
the master grid takes the first map's size. Cost classes reported: critical 0,
preferred 20, free 60, unpreferred 100, inscribed 253, lethal 254, unknown 255,
and scaled (any other value).
)";
  return text;
}

}  // namespace kelgrid_compose
