// The real kelgrid-compose executable: the shipped example end to end, and a table of bad inputs
// each of which must fail with exit code 2, one line naming the culprit and no output at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "cost_colours.h"
#include "run_program.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using kelgrid_test::readFile;
using kelgrid_test::runProgram;
using kelgrid_test::TempFolder;
using testing::HasSubstr;

namespace {

const std::string kProgram = KELGRID_COMPOSE_EXE;
const fs::path kExample = KELGRID_EXAMPLE_DIR;

struct Pgm {
  unsigned int width = 0;
  unsigned int height = 0;
  std::vector<int> cells;             // row 0 (lowest world y) first, as saveMap writes it
  int at(double x, double y) const {  // the cell holding a world point (0.05 m cells)
    const auto cx = static_cast<unsigned int>(x / 0.05);
    const auto cy = static_cast<unsigned int>(y / 0.05);
    return cells.at(cy * width + cx);
  }
};

Pgm readPgm(const std::string& path) {
  std::istringstream in(readFile(path));
  std::string magic;
  int max = 0;
  Pgm pgm;
  in >> magic >> pgm.width >> pgm.height >> max;
  EXPECT_EQ(magic, "P2");
  EXPECT_EQ(max, 255);
  for (int v; in >> v;) pgm.cells.push_back(v);
  EXPECT_EQ(pgm.cells.size(), static_cast<size_t>(pgm.width) * pgm.height);
  return pgm;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void copyExample(const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(kExample))
    fs::copy(e.path(), to / e.path().filename());
}

// Replaces the one occurrence of `from` in the file.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = readFile(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

TEST(ComposeCli, NoArgumentsComposesTheShippedExample) {
  TempFolder cwd;
  const auto run = runProgram(kProgram, {}, cwd.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, HasSubstr("kelgrid_out/master.pgm"));
  EXPECT_THAT(run.out, HasSubstr("kelgrid_out/master.png"));
  EXPECT_THAT(run.out, HasSubstr("200 x 120 cells, 0.05 m/cell"));
  EXPECT_THAT(run.out, HasSubstr("overlaps zone 'handover'"));
  // Nothing but the two files: no temporary left behind.
  EXPECT_EQ(entries(cwd.path() / "kelgrid_out"),
            (std::vector<std::string>{"master.pgm", "master.png"}));

  const Pgm pgm = readPgm(cwd.file("kelgrid_out/master.pgm"));
  ASSERT_EQ(pgm.width, 200u);
  ASSERT_EQ(pgm.height, 120u);
  struct Probe {
    const char* what;
    double x, y;
    int cost;
  };
  const Probe probes[] = {
      {"wall", 0.02, 3.0, 254},
      {"rack", 3.0, 2.8, 254},
      {"office (unknown)", 8.5, 5.2, 255},
      {"free floor", 3.0, 2.0, 60},
      {"main aisle (preferred)", 5.0, 0.8, 20},
      {"rack aisle (unpreferred)", 3.0, 3.5, 100},
      {"dock (critical)", 8.7, 2.0, 0},
      {"fire door zone (lethal)", 0.5, 5.0, 254},
      {"handover zone (critical)", 6.5, 1.7, 0},
      {"robot at pose 0", 2.5, 1.0, 253},
      {"robot at pose 1", 9.2, 2.1, 253},
      // The clearance layer: inscribed within the robot's inscribed radius of the rack, 252 *
      // exp(-4 * (0.3 - 0.24)) at 0.3 m from it, and over the graded strip beside the rack's end
      // (0.364 m away) by the max rule.
      {"clearance beside the rack", 3.0, 2.45, 253},
      {"clearance 0.3 m from the rack", 3.0, 2.32, 198},
      {"pale end of the graded strip, raised beside the rack", 6.35, 3.9, 153},
  };
  for (const Probe& p : probes) EXPECT_EQ(pgm.at(p.x, p.y), p.cost) << p.what;
  const int graded = pgm.at(7.35, 3.9);
  EXPECT_GT(graded, 100) << "dark end of the graded strip";
  EXPECT_LT(graded, 253) << "dark end of the graded strip";

  // The preview: 4 pixels per cell, world y up, each probe in its cost's colour.
  int w = 0, h = 0, n = 0;
  unsigned char* png = stbi_load(cwd.file("kelgrid_out/master.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(png, nullptr);
  EXPECT_GT(w, 800);  // the legend stands to the right
  EXPECT_GE(h, 480);
  for (const Probe& p : probes) {
    const int px = static_cast<int>(p.x / 0.05) * 4 + 2;
    const int py = (119 - static_cast<int>(p.y / 0.05)) * 4 + 2;
    const unsigned char* rgb = png + (static_cast<size_t>(py) * w + px) * 3;
    const kelgrid_compose::Rgb& want =
        kelgrid_compose::colourOfCost(static_cast<unsigned char>(p.cost));
    EXPECT_EQ((kelgrid_compose::Rgb{rgb[0], rgb[1], rgb[2]}), want) << p.what;
  }
  stbi_image_free(png);
}

// A robot parked at the map's edge: reported as partly outside the grid and left unstamped, the
// rest of the scene composed as usual.
TEST(ComposeCli, PoseReachingOutsideTheGridIsReportedNotStamped) {
  TempFolder cwd;
  copyExample(cwd.path() / "scene");
  edit(cwd.path() / "scene/scene.yaml", "{x: 9.2, y: 2.1, yaw: 1.5708}",
       "{x: 9.8, y: 2.1, yaw: 0}");
  const auto run = runProgram(kProgram, {"scene/scene.yaml", "-o", "out"}, cwd.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("pose 1  (9.80, 2.10, yaw 0.00): partly outside the grid (2 of 4 "
                                 "footprint vertices), not stamped; overlaps no zone\n"));
  EXPECT_THAT(run.out, HasSubstr("pose 0  (2.50, 1.00, yaw 0.00): "));
  const Pgm pgm = readPgm(cwd.file("out/master.pgm"));
  EXPECT_EQ(pgm.at(2.5, 1.0), 253);  // the other poses are stamped
  EXPECT_NE(pgm.at(9.7, 2.1), 253);  // this one is not
}

TEST(ComposeCli, SceneAndOutputOptionsAndRepeatableResult) {
  TempFolder cwd;
  const std::string scene = (kExample / "scene.yaml").string();
  const auto first = runProgram(kProgram, {scene, "-o", "a/b", "--quiet"}, cwd.path());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "a/b/master.pgm\na/b/master.png\n");
  const std::string pgm = readFile(cwd.file("a/b/master.pgm"));
  // A second run replaces the files with identical ones.
  std::ofstream(cwd.file("a/b/master.pgm")) << "stale";
  const auto second = runProgram(kProgram, {"--output=a/b", scene}, cwd.path());
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(readFile(cwd.file("a/b/master.pgm")), pgm);
  EXPECT_EQ(entries(cwd.path() / "a/b"), (std::vector<std::string>{"master.pgm", "master.png"}));
}

TEST(ComposeCli, HelpAndVersion) {
  TempFolder cwd;
  const auto help = runProgram(kProgram, {"--help"}, cwd.path());
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option : {"--output", "--plugin-dir", "--quiet", "--help", "--version",
                             "layers:", "zones:", "footprint:", "poses:", "mode: trinary"})
    EXPECT_THAT(help.out, HasSubstr(option));
  // The formats are shown as the docs write them: every line of each doc's first yaml block.
  for (const char* doc : {"scene-format.md", "map-files.md"}) {
    std::istringstream lines(readFile(fs::path(KELGRID_DOCS_DIR) / doc));
    std::string line;
    while (std::getline(lines, line) && line != "```yaml") {
    }
    int shown = 0;
    while (std::getline(lines, line) && line != "```") {
      EXPECT_THAT(help.out, HasSubstr("\n  " + line + "\n")) << doc;
      ++shown;
    }
    EXPECT_GT(shown, 3) << doc << ": no yaml block found";
  }
  const auto version = runProgram(kProgram, {"--version"}, cwd.path());
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "kelgrid-compose " KELGRID_VERSION "\n");
  EXPECT_FALSE(fs::exists(cwd.path() / "kelgrid_out"));
}

TEST(ComposeCli, UnwritableOutputIsExitCodeOne) {
  TempFolder cwd;
  std::ofstream(cwd.file("blocked")) << "a file where the folder should be";
  const auto run =
      runProgram(kProgram, {(kExample / "scene.yaml").string(), "-o", "blocked/out"}, cwd.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("cannot create output folder 'blocked/out'"));
  EXPECT_EQ(entries(cwd.path()), (std::vector<std::string>{"blocked"}));
}

struct BadCase {
  const char* label;
  std::function<void(const fs::path& scene_dir)> spoil;
  std::vector<std::string> args;  // before the scene file and "-o out"
  std::string expected;           // part of the one line on stderr
  bool pass_scene = true;
  bool needs_permissions = false;  // meaningless as root, who reads everything
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class ComposeBadInput : public testing::TestWithParam<BadCase> {};

// Each case spoils a copy of the example; the run must fail with code 2, one line on stderr, and
// leave the earlier output in place untouched with no new file beside it.
TEST_P(ComposeBadInput, FailsWithCodeTwoAndWritesNothing) {
  const BadCase& c = GetParam();
  if (c.needs_permissions && ::geteuid() == 0) GTEST_SKIP() << "root reads unreadable files";
  TempFolder cwd;
  const fs::path dir = cwd.path() / "scene";
  copyExample(dir);
  if (c.spoil) c.spoil(dir);
  fs::create_directories(cwd.path() / "out");
  std::ofstream(cwd.file("out/master.png")) << "earlier";
  std::vector<std::string> args = c.args;
  if (c.pass_scene) args.push_back("scene/scene.yaml");
  args.insert(args.end(), {"-o", "out"});
  const auto run = runProgram(kProgram, args, cwd.path());
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr(c.expected));
  EXPECT_THAT(run.err, testing::StartsWith("kelgrid-compose: "));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(entries(cwd.path() / "out"), (std::vector<std::string>{"master.png"}));
  EXPECT_EQ(readFile(cwd.file("out/master.png")), "earlier");
}

std::function<void(const fs::path&)> editScene(std::string from, std::string to) {
  return [from, to](const fs::path& d) { edit(d / "scene.yaml", from, to); };
}
std::function<void(const fs::path&)> editFile(std::string file, std::string from, std::string to) {
  return [file, from, to](const fs::path& d) { edit(d / file, from, to); };
}
std::function<void(const fs::path&)> writeFile(std::string file, std::string content) {
  return
      [file, content](const fs::path& d) { std::ofstream(d / file, std::ios::binary) << content; };
}

std::string greyPng(int width, int height) {
  std::vector<unsigned char> px(static_cast<size_t>(width) * height, 255);
  std::string bytes;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
      },
      &bytes, width, height, 1, px.data(), width);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComposeBadInput,
    testing::Values(
        BadCase{"missing_scene",
                {},
                {"nowhere.yaml"},
                "cannot read 'nowhere.yaml': No such file or directory",
                false},
        BadCase{"scene_is_folder", {}, {"scene"}, "cannot read 'scene': not a regular file", false},
        BadCase{"map_unreadable",
                [](const fs::path& d) { fs::permissions(d / "critical.yaml", fs::perms::none); },
                {},
                "cannot read 'scene/critical.yaml': Permission denied",
                true,
                true},
        BadCase{"image_is_a_pipe",
                [](const fs::path& d) {
                  fs::remove(d / "floor.png");
                  ASSERT_EQ(::mkfifo((d / "floor.png").c_str(), 0600), 0);
                },
                {},
                "cannot read 'scene/floor.png': not a regular file"},
        BadCase{"malformed_yaml",
                writeFile("scene.yaml", "layers: [\n  {plugin: static\n"),
                {},
                "scene/scene.yaml:3: malformed YAML"},
        BadCase{"no_layers", writeFile("scene.yaml", "zones: []\n"), {}, "missing field 'layers'"},
        BadCase{"missing_map",
                editScene("    map: floor.yaml\n", ""),
                {},
                "scene/scene.yaml:6: layers[0]: missing field 'map'"},
        BadCase{"clearance_unknown_setting",
                editScene("    reach: 0.6 ", "    reech: 0.6 "),
                {},
                "layers[4].reech: not a setting of the 'clearance' layer"},
        BadCase{"clearance_negative_reach",
                editScene("    reach: 0.6 ", "    reach: -0.6 "),
                {},
                "layers[4].reach: clearance layer: reach must be a finite number at or above 0"},
        BadCase{"clearance_with_a_threshold",
                editScene("    decay: 4.0 ", "    threshold: 4 "),
                {},
                "layers[4]: missing field 'map' (only a layer with a map has a threshold)"},
        BadCase{"map_layer_without_map",
                editScene("    map: floor.yaml\n    threshold: 100\n    merge: max\n", ""),
                {},
                "layers[0]: 'static' makes a layer that reads a map: give it one with map:"},
        BadCase{"threshold_text",
                editScene("threshold: 100\n    merge: max\n  - name: unpref",
                          "threshold: high\n    merge: max\n  - name: unpref"),
                {},
                "layers[0].threshold: expected a whole number 0 to 255, got 'high'"},
        BadCase{"threshold_range",
                editScene("threshold: 100\n    merge: max\n  - name: unpref",
                          "threshold: 300\n    merge: max\n  - name: unpref"),
                {},
                "layers[0].threshold: expected a whole number 0 to 255, got '300'"},
        BadCase{"misspelt_field",
                editScene("    threshold: 100\n    merge: max\n  - name: unpref",
                          "    treshold: 100\n    merge: max\n  - name: unpref"),
                {},
                "layers[0]: unknown field 'treshold'"},
        BadCase{"merge_unknown",
                editScene("merge: max               # worse", "merge: sideways          # worse"),
                {},
                "layers[1].merge: expected max, overwrite, zone or off, got 'sideways'"},
        BadCase{"map_file_missing",
                editScene("map: critical.yaml", "map: gone.yaml"),
                {},
                "layers[3].map: cannot read 'scene/gone.yaml': No such file or directory"},
        BadCase{"map_field_wrong",
                editFile("preferred.yaml", "resolution: 0.05", "resolution: []"),
                {},
                "scene/preferred.yaml:2: resolution: expected a finite number, got a list"},
        BadCase{"image_undecodable",
                writeFile("floor.png", "not a picture"),
                {},
                "cannot decode image 'scene/floor.png'"},
        BadCase{"image_larger_than_first",
                writeFile("critical.png", greyPng(201, 120)),
                {},
                "image 'scene/critical.png' is 201 x 120 pixels, larger than the first map's "
                "200 x 120"},
        BadCase{"resolution_differs",
                editFile("critical.yaml", "resolution: 0.05", "resolution: 0.1"),
                {},
                "resolution 0.1 differs from the first map's 0.05"},
        BadCase{"origin_differs",
                editFile("unpreferred.yaml", "origin: [0.0, 0.0, 0.0]", "origin: [0.5, 0.0, 0.0]"),
                {},
                "origin (0.5, 0) differs from the first map's (0, 0)"},
        BadCase{"origin_yaw",
                editFile("floor.yaml", "origin: [0.0, 0.0, 0.0]", "origin: [0.0, 0.0, 0.3]"),
                {},
                "origin yaw is 0.3, only 0 is supported"},
        BadCase{"unknown_plugin",
                editScene("plugin: pemmet", "plugin: nosuch"),
                {"-p", "/no/such/dir"},
                "layers[2].plugin: "},
        BadCase{"footprint_unbalanced",
                editScene("\"[[0.34, 0.24], [0.34, -0.24], [-0.34, -0.24], [-0.34, 0.24]]\"",
                          "\"[[0.34, 0.24], [0.34, -0.24], [-0.34, -0.24], [-0.34, 0.24]\""),
                {},
                "footprint: '[[0.34, 0.24], [0.34, -0.24], [-0.34, -0.24], [-0.34, 0.24]': "},
        BadCase{"footprint_three_numbers",
                editScene("[-0.34, 0.24]]\"", "[-0.34, 0.24, 1]]\""),
                {},
                "point 3 has 3 numbers, expected 2 (x, y)"},
        BadCase{"footprint_two_points",
                editScene("\"[[0.34, 0.24], [0.34, -0.24], [-0.34, -0.24], [-0.34, 0.24]]\"",
                          "[[0.34, 0.24], [0.34, -0.24]]"),
                {},
                "footprint: '[[0.34, 0.24], [0.34, -0.24]]': expected at least 3 points"},
        BadCase{"pose_field_text",
                editScene("{x: 2.5,", "{x: left,"),
                {},
                "poses[0].x: expected a finite number, got 'left'"},
        BadCase{"zone_outside",
                editScene("[[0.1, 4.6], [0.8, 4.6]", "[[-0.1, 4.6], [0.8, 4.6]"),
                {},
                "zones[0]: vertex (-0.1, 4.6) lies outside the grid"},
        BadCase{"zone_cost",
                editScene("cost: lethal", "cost: deadly"),
                {},
                "zones[0].cost: expected a cost 0 to 255 or critical"},
        BadCase{"unknown_option", {}, {"--frobnicate"}, "unknown option '--frobnicate'"},
        BadCase{"two_scenes", {}, {"scene/scene.yaml"}, "unexpected argument 'scene/scene.yaml'"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.label; });
