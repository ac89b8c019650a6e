// The real kelgrid-compose executable: the shipped example end to end, and a table of bad inputs
// each of which must fail with exit code 2, one line naming the culprit and no output at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include <kelgrid_2d/cost_colours.h>

#include "run_program.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using kelgrid_test::readFile;
using kelgrid_test::runProgram;
using kelgrid_test::TempFolder;
using testing::HasSubstr;

namespace {

// The executable and the example folder arrive as macros that the build must define. The tests run
// the program as a separate process with a new TempFolder as its working folder, then judge it by
// exit code, stdout, stderr and the files it leaves. The example folder itself is only read: a
// test that has to change the scene works on a copy made by copyExample.
const std::string kProgram = KELGRID_COMPOSE_EXE;
const fs::path kExample = KELGRID_EXAMPLE_DIR;

// The map as plain numbers in file order, so a cell's index is its row times width plus its
// column.
struct Pgm {
  unsigned int width = 0;
  unsigned int height = 0;
  std::vector<int> cells;             // row 0 (lowest world y) first, as saveMap writes it
  // Assumes a map whose origin is (0, 0) and coordinates that are not negative, since both are
  // divided by the cell size and truncated. For example (0.02, 2.32) gives 0.4 and 46.4, so column
  // 0 of row 46.
  int at(double x, double y) const {  // the cell holding a world point (0.05 m cells)
    const auto cx = static_cast<unsigned int>(x / 0.05);
    const auto cy = static_cast<unsigned int>(y / 0.05);
    // On the 200-cell-wide example, column 0 of row 46 is index 9200. The bounds check covers the
    // whole vector and not the row, so x must lie within the map's width: a larger one would name
    // a cell of a later row.
    return cells.at(cy * width + cx);
  }
};

// Parses the file as whitespace-separated tokens, so line breaks carry no meaning. The checks are
// EXPECT and not ASSERT because ASSERT can only return from a void function; a malformed file is
// therefore reported and whatever was read is still returned.
Pgm readPgm(const std::string& path) {
  std::istringstream in(readFile(path));
  std::string magic;
  int max = 0;
  Pgm pgm;
  in >> magic >> pgm.width >> pgm.height >> max;
  EXPECT_EQ(magic, "P2");
  EXPECT_EQ(max, 255);
  // Stops at the first token that is not an integer, or at the end of the file.
  for (int v; in >> v;) pgm.cells.push_back(v);
  // Catches a truncated map, surplus values, and stray text that ended the loop above early.
  EXPECT_EQ(pgm.cells.size(), static_cast<size_t>(pgm.width) * pgm.height);
  return pgm;
}

// Compared directly with what entries() returns, so the names must stay in byte order: the dot
// file comes first, and master_raw.pgm last because '_' sorts after '.'. A new output file has to
// be inserted at its sorted place.
const std::vector<std::string> kOutputEntries = {".kelgrid-compose.lock", "master.pgm",
                                                 "master.png", "master.yaml", "master_raw.pgm"};

// Directory iteration has no defined order, hence the sort. Hidden files are listed too, which is
// how a leftover temporary or lock would show up. The folder must exist, or the iterator throws.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The target should not hold the example's files yet: fs::copy without options treats an existing
// file as an error. The callers pass a folder inside a new TempFolder.
void copyExample(const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(kExample))
    fs::copy(e.path(), to / e.path().filename());
}

// Replaces the one occurrence of `from` in the file.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = readFile(file);
  // Finds the first match. The assertion below keeps an edit from silently doing nothing once the
  // example's wording changes, which would leave a test running on an unspoilt scene. It returns
  // from this function only; the caller carries on with the failure recorded.
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  text.replace(at, from.size(), to);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program is started on it.
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

// With no arguments the program picks its own scene and writes to kelgrid_out below the working
// folder. One table of probes is then checked twice, as costs in master.pgm and as colours in
// master.png, so the two outputs cannot drift apart at those points.
TEST(ComposeCli, NoArgumentsComposesTheShippedExample) {
  TempFolder cwd;
  const auto run = runProgram(kProgram, {}, cwd.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The shipped example must compose without a single warning, as warnings go to stderr.
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, HasSubstr("kelgrid_out/master.pgm"));
  EXPECT_THAT(run.out, HasSubstr("kelgrid_out/master.png"));
  EXPECT_THAT(run.out, HasSubstr("200 x 120 cells, 0.05 m/cell"));
  EXPECT_THAT(run.out, HasSubstr("overlaps zone 'handover'"));
  // Nothing but the output and the folder's lock: no temporary left behind.
  EXPECT_EQ(entries(cwd.path() / "kelgrid_out"), kOutputEntries);

  const Pgm pgm = readPgm(cwd.file("kelgrid_out/master.pgm"));
  // The sizes are fatal checks because the probes below index with them: 200 x 120 cells of 0.05 m
  // make a map of 10 m x 6 m.
  ASSERT_EQ(pgm.width, 200u);
  ASSERT_EQ(pgm.height, 120u);
  struct Probe {
    const char* what;
    double x, y;
    int cost;
  };
  // The costs depend on the example's maps, zones, poses and clearance settings together, so
  // changing any of these can move them. For the last probe, 252 * exp(-4 * (0.364 - 0.24)) lies
  // between 153 and 154, and it wins over the paler cost of the strip beneath.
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
  // Only a range is required here: strictly above the 100 expected of the unpreferred rack aisle
  // and strictly below the 253 of an inscribed cell.
  const int graded = pgm.at(7.35, 3.9);
  EXPECT_GT(graded, 100) << "dark end of the graded strip";
  EXPECT_LT(graded, 253) << "dark end of the graded strip";

  // The preview: 4 pixels per cell, world y up, each probe in its cost's colour.
  int w = 0, h = 0, n = 0;
  // The final 3 makes the decoder deliver three bytes per pixel whatever the file holds; n
  // receives the file's own channel count and is not used. The buffer belongs to the caller until
  // stbi_image_free.
  unsigned char* png = stbi_load(cwd.file("kelgrid_out/master.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(png, nullptr);
  // The map alone takes 200 * 4 = 800 pixels across and 120 * 4 = 480 down.
  EXPECT_GT(w, 800);  // the legend stands to the right
  EXPECT_GE(h, 480);
  for (const Probe& p : probes) {
    // The + 2 aims inside the cell's 4 x 4 block, away from its border with the cell before.
    const int px = static_cast<int>(p.x / 0.05) * 4 + 2;
    // Picture rows run downwards while map rows run up, so the row is mirrored about the 120 rows:
    // y = 2.32 is row 46, drawn as block 119 - 46 = 73, and sampled at pixel row 73 * 4 + 2 = 294.
    const int py = (119 - static_cast<int>(p.y / 0.05)) * 4 + 2;
    // The row stride is the full picture width w, legend included, not the map's 800 pixels.
    const unsigned char* rgb = png + (static_cast<size_t>(py) * w + px) * 3;
    const kelgrid_2d::Rgb& want = kelgrid_2d::colourOfCost(static_cast<unsigned char>(p.cost));
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((kelgrid_2d::Rgb{rgb[0], rgb[1], rgb[2]}), want) << p.what;
  }
  stbi_image_free(png);
}

// A robot parked at the map's edge, and one wholly off the map: reported as partly outside and
// as outside the grid and left unstamped, the rest of the scene composed as usual. The warning
// goes to stderr, and -q, which drops the summary, keeps it.
TEST(ComposeCli, PoseReachingOutsideTheGridIsReportedNotStamped) {
  TempFolder cwd;
  copyExample(cwd.path() / "scene");
  // The example's footprint reaches 0.34 m ahead and behind. At x = 9.8 the two front vertices
  // land at 10.14, past the map's 10 m, and the two rear ones at 9.46 stay inside, which gives the
  // "2 of 4" expected below.
  edit(cwd.path() / "scene/scene.yaml", "{x: 9.2, y: 2.1, yaw: 1.5708}",
       "{x: 9.8, y: 2.1, yaw: 0}");
  // At x = 20 no vertex is on the map, which is reported in different words from a partial
  // overlap.
  edit(cwd.path() / "scene/scene.yaml", "{x: 6.9, y: 2.5, yaw: 0.4}", "{x: 20, y: 2.5, yaw: 0}");
  // Turns the setting into a YAML comment, so the layer has to fall back on the footprint. The
  // fallback is again 0.24, the shorter half side of the 0.68 m x 0.48 m rectangle.
  edit(cwd.path() / "scene/scene.yaml", "    inscribed_radius: 0.24", "    # inscribed_radius");
  const auto run = runProgram(kProgram, {"scene/scene.yaml", "-o", "out"}, cwd.path());
  // A pose that cannot be stamped is a warning and does not change the exit code.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("pose 1  (9.80, 2.10, yaw 0.00): partly outside the grid (2 of 4 "
                                 "footprint vertices), not stamped; overlaps no zone\n"));
  EXPECT_THAT(run.out, HasSubstr("pose 2  (20.00, 2.50, yaw 0.00): outside the grid, not stamped; "
                                 "overlaps no zone\n"));
  EXPECT_THAT(run.out, HasSubstr("pose 0  (2.50, 1.00, yaw 0.00): "));
  // The clearance layer, given none, took the footprint's inscribed radius, and says so.
  EXPECT_THAT(run.out,
              HasSubstr("layer   clearance: clearance, reach 0.6, decay 4, inscribed_radius"
                        " 0.24 (the footprint's)\n"));
  const std::string warnings =
      "kelgrid-compose: warning: poses[1] (9.80, 2.10, yaw 0.00) lies partly outside the grid (2 "
      "of "
      "4 footprint vertices), not stamped\n"
      "kelgrid-compose: warning: poses[2] (20.00, 2.50, yaw 0.00) lies outside the grid, not "
      "stamped\n";
  // The whole of stderr is compared, so an additional warning, a missing one or a change of order
  // fails here.
  EXPECT_EQ(run.err, warnings);
  const Pgm pgm = readPgm(cwd.file("out/master.pgm"));
  EXPECT_EQ(pgm.at(2.5, 1.0), 253);  // the other poses are stamped
  // (9.7, 2.1) lies within the part of the footprint that is still on the map, so a partial stamp
  // would show up as 253.
  EXPECT_NE(pgm.at(9.7, 2.1), 253);  // this one is not

  // Runs again into the same folder, so this also covers output that already exists.
  const auto quiet = runProgram(kProgram, {"scene/scene.yaml", "-o", "out", "-q"}, cwd.path());
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, warnings);
  EXPECT_THAT(quiet.out, testing::Not(HasSubstr("pose 1")));
}

// Gives the options in both spellings and on both sides of the scene: "-o a/b" after it with
// --quiet, then "--output=a/b" before it. The nested folder a/b does not exist at first, so the
// program has to create both levels.
TEST(ComposeCli, SceneAndOutputOptionsAndRepeatableResult) {
  TempFolder cwd;
  const std::string scene = (kExample / "scene.yaml").string();
  const auto first = runProgram(kProgram, {scene, "-o", "a/b", "--quiet"}, cwd.path());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Under --quiet stdout is exactly the list of written files, one per line in this order, with
  // paths as given on the command line. The lock file is not listed.
  EXPECT_EQ(first.out, "a/b/master.pgm\na/b/master.png\na/b/master.yaml\na/b/master_raw.pgm\n");
  const std::string pgm = readFile(cwd.file("a/b/master.pgm"));
  // A second run replaces the files with identical ones.
  std::ofstream(cwd.file("a/b/master.pgm")) << "stale";
  // The "stale" text written just before makes the comparison below meaningful: equal bytes can
  // only come from a real rewrite, not from a file left alone.
  const auto second = runProgram(kProgram, {"--output=a/b", scene}, cwd.path());
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(readFile(cwd.file("a/b/master.pgm")), pgm);
  // The lock file remains after a second run too, and no temporary name may join it.
  EXPECT_EQ(entries(cwd.path() / "a/b"), kOutputEntries);
}

TEST(ComposeCli, HelpAndVersion) {
  TempFolder cwd;
  const auto help = runProgram(kProgram, {"--help"}, cwd.path());
  EXPECT_EQ(help.exit_code, 0);
  // The list mixes option names with keys of the scene and map formats, since --help documents
  // both.
  for (const char* option : {"--output", "--plugin-dir", "--quiet", "--help", "--version",
                             "layers:", "zones:", "footprint:", "poses:", "mode: trinary"})
    EXPECT_THAT(help.out, HasSubstr(option));
  // The formats are shown as the docs write them: every line of each doc's first yaml block.
  for (const char* doc : {"scene-format.md", "map-files.md"}) {
    // Ties the help text to the documentation: editing the first yaml block of either document
    // without the help, or the reverse, breaks this test.
    std::istringstream lines(readFile(fs::path(KELGRID_DOCS_DIR) / doc));
    std::string line;
    // The empty body skips everything up to the opening fence. Without such a fence the stream
    // ends here, the next loop never runs, and shown stays 0.
    while (std::getline(lines, line) && line != "```yaml") {
    }
    int shown = 0;
    while (std::getline(lines, line) && line != "```") {
      // Lines are matched whole, from newline to newline and indented by two spaces, so a line
      // that is merely part of a longer one does not count.
      EXPECT_THAT(help.out, HasSubstr("\n  " + line + "\n")) << doc;
      ++shown;
    }
    // Guards against passing without having compared anything, for instance after the fence's
    // language tag is renamed.
    EXPECT_GT(shown, 3) << doc << ": no yaml block found";
  }
  const auto version = runProgram(kProgram, {"--version"}, cwd.path());
  EXPECT_EQ(version.exit_code, 0);
  // The pieces are joined as adjacent literals, so KELGRID_VERSION must be defined as a quoted
  // string.
  EXPECT_EQ(version.out, "kelgrid-compose " KELGRID_VERSION "\n");
  // Neither option may go on to compose the default scene.
  EXPECT_FALSE(fs::exists(cwd.path() / "kelgrid_out"));
}

// A plug-in path in a scene is taken from the scene's folder, and loads once that folder (here
// a folder below it) is trusted with -p.
TEST(ComposeCli, PluginPathResolvesBesideTheSceneInATrustedFolder) {
  TempFolder cwd;
  copyExample(cwd.path() / "scene");
  fs::create_directories(cwd.path() / "scene/layers");
  fs::copy_file(KELGRID_OSTREL_PATH, cwd.path() / "scene/layers/libmine.so");
  // The value has a folder part and is resolved against the scene's folder, so it means
  // scene/layers/libmine.so although the program runs one level higher.
  edit(cwd.path() / "scene/scene.yaml", "plugin: ostrel", "plugin: layers/libmine.so");
  // The first run omits -p and must be refused with a message that spells out the option to add.
  // The second run passes the same folder relative to the working folder.
  const auto untrusted = runProgram(kProgram, {"scene/scene.yaml", "-o", "out"}, cwd.path());
  EXPECT_EQ(untrusted.exit_code, 2);
  EXPECT_THAT(untrusted.err,
              HasSubstr("pass -p '" + (cwd.path() / "scene/layers").string() + "' to trust it"));
  const auto run =
      runProgram(kProgram, {"scene/scene.yaml", "-p", "scene/layers", "-o", "out"}, cwd.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Maps far wider than a picture can be: the preview is scaled down to blocks of cells, each
// pixel showing its block's highest cost, while master.pgm keeps every cell. The 4,709,144-cell
// row once wrapped the encoder's 32-bit buffer size and corrupted the heap; 3,000,000 ran out of
// memory.
TEST(ComposeCli, PreviewOfAMapTooWideForAPictureIsScaled) {
  // Both widths exceed the picture's limit of 8192 map pixels by a factor of several hundred.
  for (const int width : {3000000, 4709144}) {
    SCOPED_TRACE(width);
    TempFolder cwd;
    std::vector<unsigned char> grey(static_cast<size_t>(width), 255);
    // A single dark cell at the very end shows that scaling neither drops the last block nor
    // averages its cost away.
    grey.back() = 0;  // the last cell lethal
    // The last argument is the length of a row in bytes, equal to the width for one channel.
    stbi_write_png(cwd.file("wide.png").c_str(), width, 1, 1, grey.data(), width);
    cwd.write("wide.yaml",
              "image: wide.png\nresolution: 0.05\norigin: [0.0, 0.0, 0.0]\nnegate: 0\n"
              "occupied_thresh: 0.65\nfree_thresh: 0.196\nmode: trinary\n");
    cwd.write("scene.yaml", "layers:\n  - {plugin: static, map: wide.yaml}\n");
    const auto run = runProgram(kProgram, {"scene.yaml", "-o", "out", "-q"}, cwd.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;

    // The text is examined directly, at its two ends, instead of being parsed into millions of
    // numbers by readPgm.
    const std::string pgm = readFile(cwd.file("out/master.pgm"));
    const std::string header = "P2\n" + std::to_string(width) + "\n1\n255\n";
    EXPECT_EQ(pgm.substr(0, header.size()), header);
    // Nine characters: the space after the last cell but two, then "60 ", "254 " and the newline.
    // Every value carries its own trailing space, even the last of a row.
    EXPECT_EQ(pgm.substr(pgm.size() - 9), " 60 254 \n");

    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(cwd.file("out/master.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr);
    // Cells per pixel, rounded up so that the map fits in 8192 pixels. A width of 3,000,000 gives
    // 2999999 / 8192 + 1 = 367.
    const int block = (width - 1) / 8192 + 1;
    // Rounded up again, as the last block may be partly filled: 3,000,000 cells in blocks of 367
    // make 8175 pixels, the last one standing for 142 cells.
    const int map_width = (width + block - 1) / block;
    EXPECT_LE(map_width, 8192);
    EXPECT_GT(w, map_width);  // the legend
    // Reads the topmost pixel row, which is enough for a map one cell high.
    auto colourAt = [&](int x) {
      return kelgrid_2d::Rgb{png[x * 3], png[x * 3 + 1], png[x * 3 + 2]};
    };
    EXPECT_EQ(colourAt(0), kelgrid_2d::colourOfCost(60));
    // The last pixel but one covers free cells only, so the lethal cost must stay confined to the
    // block that holds it.
    EXPECT_EQ(colourAt(map_width - 2), kelgrid_2d::colourOfCost(60));
    EXPECT_EQ(colourAt(map_width - 1), kelgrid_2d::colourOfCost(254));
    stbi_image_free(png);
  }
}

// A map within every limit that still needs more memory than the process may have: reported as
// input too large (exit code 2) when reading runs out, as output not written (exit code 1) when
// the preview does, never as an unexplained internal error.
TEST(ComposeCli, MemoryRunningOutIsReportedAsSuch) {
#ifdef KELGRID_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer reserves more address space than the limits this test sets";
#else
  TempFolder cwd;
  // A binary grey map of 8000 x 8000 = 64,000,000 bytes, each of them white.
  cwd.write("big.pgm", "P5\n8000 8000\n255\n" + std::string(64000000, '\xff'));
  cwd.write("big.yaml",
            "image: big.pgm\nresolution: 0.05\norigin: [0.0, 0.0, 0.0]\nnegate: 0\n"
            "occupied_thresh: 0.65\nfree_thresh: 0.196\nmode: trinary\n");
  cwd.write("scene.yaml", "layers:\n  - {plugin: static, map: big.yaml}\n");
  // The limits were chosen between the needs of successive stages, so a change in the program's
  // memory use can shift a case to another stage and call for new numbers.
  struct Case {
    const char* kilobytes;  // of address space; the program itself needs about 50 MB
    int exit_code;
    const char* expected;
  };
  // Reading the 64 MB map needs about 250 MB, its 190 MB preview about 500 MB in all.
  for (const Case& c : {Case{"150000", 2, "out of memory reading the scene and its maps"},
                        Case{"330000", 1, "out of memory writing the output"}}) {
    SCOPED_TRACE(c.kilobytes);
    const auto run =
        runProgram("/bin/sh",
                   {"-c", std::string("ulimit -v ") + c.kilobytes + " && exec \"$0\" \"$@\"",
                    kProgram, "scene.yaml", "-o", "out"},
                   cwd.path());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.expected));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Running out while writing must not leave a master.pgm that looks like a finished result.
    EXPECT_FALSE(fs::exists(cwd.path() / "out/master.pgm"));
  }
#endif
}

// Exit code 1 stands for output that cannot be written, as against 2 for bad input. A regular file
// in place of the parent folder makes the creation fail for root as well, which a permission bit
// would not.
TEST(ComposeCli, UnwritableOutputIsExitCodeOne) {
  TempFolder cwd;
  std::ofstream(cwd.file("blocked")) << "a file where the folder should be";
  const auto run =
      runProgram(kProgram, {(kExample / "scene.yaml").string(), "-o", "blocked/out"}, cwd.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("cannot create output folder 'blocked/out'"));
  // Nothing may be created on the way to the failure, and the blocking file must still be there.
  EXPECT_EQ(entries(cwd.path()), (std::vector<std::string>{"blocked"}));
}

// One row of the table further down. It is filled by position, so the order of the fields matters,
// and the two flags come last because most rows leave them at their defaults.
struct BadCase {
  const char* label;
  // Receives the folder of the copied scene. It is left empty when the command line alone is at
  // fault.
  std::function<void(const fs::path& scene_dir)> spoil;
  std::vector<std::string> args;  // before the scene file and "-o out"
  std::string expected;           // part of the one line on stderr
  // False where args already names the scene to read, so that no second one is added.
  bool pass_scene = true;
  bool needs_permissions = false;  // meaningless as root, who reads everything
};
// GoogleTest finds this overload through the argument's type and prints the label; otherwise it
// would dump the struct's raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class ComposeBadInput : public testing::TestWithParam<BadCase> {};

// Each case spoils a copy of the example; the run must fail with code 2, one line on stderr, and
// leave the earlier output in place untouched with no new file beside it.
TEST_P(ComposeBadInput, FailsWithCodeTwoAndWritesNothing) {
  const BadCase& c = GetParam();
  // An effective user of root bypasses file permissions, so such a case would succeed in reading
  // and prove nothing.
  if (c.needs_permissions && ::geteuid() == 0) GTEST_SKIP() << "root reads unreadable files";
  TempFolder cwd;
  const fs::path dir = cwd.path() / "scene";
  copyExample(dir);
  // Calling an empty std::function throws, hence the test.
  if (c.spoil) c.spoil(dir);
  fs::create_directories(cwd.path() / "out");
  // Stands in for the result of an earlier run. The comparisons at the end show that it survives
  // unchanged and that not even the lock file is created next to it, so input must be rejected
  // before the output folder is touched.
  std::ofstream(cwd.file("out/master.png")) << "earlier";
  std::vector<std::string> args = c.args;
  // The scene follows the case's own arguments. In the case "two_scenes" the path in args is
  // therefore the scene and this one is the surplus argument being reported.
  if (c.pass_scene) args.push_back("scene/scene.yaml");
  args.insert(args.end(), {"-o", "out"});
  const auto run = runProgram(kProgram, args, cwd.path());
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr(c.expected));
  EXPECT_THAT(run.err, testing::StartsWith("kelgrid-compose: "));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // The line quotes a short excerpt of the offending text, however long that text is.
  EXPECT_LT(run.err.size(), 600u) << run.err.substr(0, 600);
  EXPECT_EQ(entries(cwd.path() / "out"), (std::vector<std::string>{"master.png"}));
  EXPECT_EQ(readFile(cwd.file("out/master.png")), "earlier");
}

// The strings are captured by value because the returned function runs much later, when the table
// row is tested and the arguments here are gone. The same holds for the helpers that follow.
std::function<void(const fs::path&)> editScene(std::string from, std::string to) {
  return [from, to](const fs::path& d) { edit(d / "scene.yaml", from, to); };
}
std::function<void(const fs::path&)> editFile(std::string file, std::string from, std::string to) {
  return [file, from, to](const fs::path& d) { edit(d / file, from, to); };
}
// Replaces the whole file, or creates it if the example has none of that name.
std::function<void(const fs::path&)> writeFile(std::string file, std::string content) {
  return
      [file, content](const fs::path& d) { std::ofstream(d / file, std::ios::binary) << content; };
}

// Keeps the example's layers and replaces everything from its zones on.
std::function<void(const fs::path&)> sceneTail(std::function<std::string()> tail) {
  // The tail is passed as a function so that the large texts are built only when their case runs,
  // not while the table is being registered.
  return [tail](const fs::path& d) {
    std::string text = readFile(d / "scene.yaml");
    // Searching with the leading newline matches the key only at the start of a line, and the + 1
    // keeps that newline as the end of the layers section. The scene must contain the key: a
    // failed search would wrap to 0 and erase the whole text.
    text.erase(text.find("\nzones:") + 1);
    std::ofstream(d / "scene.yaml", std::ios::binary) << text << tail();
  };
}

// The separator goes between the parts only, so repeated("*z", 3, ", ") is "*z, *z, *z"; zero
// times gives an empty string.
std::string repeated(const std::string& part, size_t times, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += (i ? separator : "") + part;
  return out;
}

// A polygon of n vertices on a circle of radius 0.5 m about (5, 3).
std::string circle(size_t n) {
  // Builds a YAML list of [x, y] pairs, starting at (5.5, 3) and going round once without
  // repeating the first vertex. A quarter of the way round the vertex is (5, 3.5).
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
    out += (i ? ", [" : "[") + std::to_string(5 + 0.5 * std::cos(a)) + ", " +
           std::to_string(3 + 0.5 * std::sin(a)) + "]";
  }
  return out + "]";
}

// An all-white, one-channel PNG held in memory, for cases where only the picture's size matters.
std::string greyPng(int width, int height) {
  std::vector<unsigned char> px(static_cast<size_t>(width) * height, 255);
  std::string bytes;
  // The encoder takes a plain function pointer, so the lambda cannot capture; the string to fill
  // travels through the context pointer instead.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
      },
      &bytes, width, height, 1, px.data(), width);
  return bytes;
}

// The expected texts quote line numbers, layer indexes and values of the shipped scene, so editing
// the example usually means updating rows here. The last argument names each test by its label,
// which must be unique and consist of letters, digits and underscores.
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
                  // Opening a pipe that has no writer for reading would block, so the program has
                  // to look at the file's type first; otherwise this case hangs instead of
                  // failing.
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
                "scene/scene.yaml:8: layers[0].threshold: belongs to a layer with a map or topic"},
        BadCase{"clearance_unknown_setting",
                editScene("    reach: 0.6 ", "    reech: 0.6 "),
                {},
                "layers[4].reech: not a setting of plug-in 'clearance'"},
        BadCase{"clearance_negative_reach",
                editScene("    reach: 0.6 ", "    reach: -0.6 "),
                {},
                "layers[4].reach: clearance layer: reach must be a finite number at or above 0, "
                "got -0.6"},
        BadCase{
            "clearance_with_a_threshold",
            editScene("    decay: 4.0 ", "    threshold: 4 "),
            {},
            "layers[4].threshold: belongs to a layer with a map or topic; this one has neither"},
        BadCase{
            "map_layer_without_map",
            editScene("    map: floor.yaml\n    threshold: 100\n    merge: max\n", ""),
            {},
            "layers[0]: plug-in 'static' makes a layer that reads a map: give it one with map:"},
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
        // A scene of 200 MB (sparse): refused on its size, never read into memory.
        BadCase{"scene_too_large",
                [](const fs::path& dir) { fs::resize_file(dir / "scene.yaml", 200 << 20); },
                {},
                "cannot read 'scene/scene.yaml': the scene is larger than the limit of 4194304 "
                "bytes"},
        // A key given twice: yaml-cpp alone keeps the first and drops the second silently.
        BadCase{
            "duplicate_key",
            editScene("    threshold: 100\n    merge: max\n  - name: unpref",
                      "    threshold: 100\n    merge: max\n    threshold: 50\n  - name: unpref"),
            {},
            "scene/scene.yaml:11: layers[0]: duplicate key 'threshold' (first on line 9)"},
        // A NUL in a path would cut it short: floor.yaml would be read in place of the name given.
        BadCase{"nul_in_map_path",
                editScene("    map: floor.yaml\n", "    map: \"floor.yaml\\0.bak\"\n"),
                {},
                "layers[0].map: text holds a NUL character: 'floor.yaml\\x00.bak'"},
        BadCase{"duplicate_key_in_map",
                [](const fs::path& dir) {
                  edit(dir / "floor.yaml", "resolution:", "mode: raw\nmode: raw\nresolution:");
                },
                {},
                "layers[0].map: scene/floor.yaml:3: duplicate key 'mode' (first on line 2)"},
        BadCase{"misspelt_field",
                editScene("    threshold: 100\n    merge: max\n  - name: unpref",
                          "    treshold: 100\n    merge: max\n  - name: unpref"),
                {},
                "layers[0].treshold: not a setting of plug-in 'static'"},
        BadCase{"merge_unknown",
                editScene("merge: max               # worse", "merge: sideways          # worse"),
                {},
                "layers[1].merge: expected max, overwrite, zone, marks or off, got 'sideways'"},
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
                {},
                "layers[2].plugin: plug-in 'nosuch' not found: no libnosuch.so in the trusted "
                "folders"},
        BadCase{"plugin_file_name_for_a_name",
                editScene("plugin: pemmet", "plugin: libpemmet.so"),
                {},
                "layers[2].plugin: 'libpemmet.so' ends in .so, so it is a path, read beside the "
                "scene: plug-in 'scene/libpemmet.so': no such file (to load libpemmet.so from the "
                "trusted folders by name, give 'pemmet')"},
        BadCase{"plugin_folder_missing",
                {},
                {"-p", "/no/such/dir"},
                "--plugin-dir: trusted plug-in folder '/no/such/dir' does not exist or is not a "
                "folder"},
        BadCase{"plugin_outside_trusted_folders",
                [](const fs::path& d) {
                  // The plug-in itself is a real one that could be loaded, so the refusal can only
                  // be due to the folder it lies in.
                  fs::copy_file(KELGRID_OSTREL_PATH, d / "libmine.so");
                  edit(d / "scene.yaml", "plugin: pemmet", "plugin: ./libmine.so");
                },
                {},
                "layers[2].plugin: plug-in 'scene/libmine.so'"},
        BadCase{"plugin_outside_trusted_folders_hint",
                [](const fs::path& d) {
                  fs::copy_file(KELGRID_OSTREL_PATH, d / "libmine.so");
                  // A bare file name ending in .so is also a path beside the scene, not a name to
                  // look up. This row checks the part of the message that names the folder.
                  edit(d / "scene.yaml", "plugin: pemmet", "plugin: libmine.so");
                },
                {},
                "/scene' is not a trusted plug-in folder"},
        BadCase{"scene_of_200_megabytes",
                [](const fs::path& d) { fs::resize_file(d / "scene.yaml", 200u << 20); },
                {},
                "cannot read 'scene/scene.yaml': the scene is larger than the limit of 4194304 "
                "bytes"},
        BadCase{"aliases_multiply_zones_by_poses",
                sceneTail([] {
                  // One anchored zone and 999 aliases make 1000 zones; one pose and 1000 aliases
                  // make 1001. Their product of 1,001,000 is just over the limit, though the text
                  // stays short.
                  return "zones: [&z {cost: lethal, polygon: [[1, 1], [2, 1], [2, 2]]}, " +
                         repeated("*z", 999, ", ") +
                         "]\nfootprint: [[0.3, 0.2], [0.3, -0.2], [-0.3, 0]]\n"
                         "poses: [&p {x: 5, y: 3}, " +
                         repeated("*p", 1000, ", ") + "]\n";
                }),
                {},
                "poses: 1001000 zone-pose pairs to check (1000 zones x 1001 poses), more "
                "than the limit of 1000000"},
        BadCase{"aliases_doubling_a_footprint",
                sceneTail([] {
                  // Each level lists the one before it twice, so level i expands to 2^i copies of
                  // the first pair. Level 25 stands for 33,554,432 copies written in 26 short
                  // lines, which is why nodes must be counted with aliases expanded.
                  std::string levels = "a0: &a0 [0.1, 0.2]\n";
                  for (int i = 1; i <= 25; ++i)
                    levels += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" +
                              std::to_string(i - 1) + ", *a" + std::to_string(i - 1) + "]\n";
                  return levels + "footprint: *a25\n";
                }),
                {},
                "more than 4000000 YAML nodes with every alias expanded"},
        BadCase{"alias_chain_too_deep",
                sceneTail([] {
                  // Here each level wraps the one before it only once. The expanded size stays
                  // small and the nesting grows to about a hundred lists, so the depth limit is
                  // what has to stop it.
                  std::string levels = "a0: &a0 [0.1, 0.2]\n";
                  for (int i = 1; i <= 100; ++i)
                    levels += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" +
                              std::to_string(i - 1) + "]\n";
                  return levels + "footprint: *a100\n";
                }),
                {},
                "YAML nested more than 32 levels deep"},
        BadCase{"zone_of_too_many_vertices",
                sceneTail([] { return "zones:\n  - {cost: 0, polygon: " + circle(10001) + "}\n"; }),
                {},
                "zones[0].polygon: 10001 vertices, more than the limit of "
                "10000"},
        BadCase{"overlap_edge_pairs",
                sceneTail([] {
                  // Each count alone is acceptable: 10,000 vertices are exactly the most a zone
                  // may have, and 1 zone x 4000 poses is far below the pair limit. Only the
                  // product 4000 * 3 * 10000 = 120,000,000 is too much.
                  return "zones:\n  - {cost: 0, polygon: " + circle(10000) +
                         "}\nfootprint: [[0.3, 0.2], [0.3, -0.2], [-0.3, 0]]\nposes: [" +
                         repeated("{x: 5, y: 3}", 4000, ", ") + "]\n";
                }),
                {},
                "120000000 edge pairs to check (4000 poses x 3 footprint vertices x 10000 zone "
                "vertices)"},
        BadCase{"too_many_layers",
                [](const fs::path& d) {
                  // Writes one layer more than the limit, all reading the same small map, so that
                  // the count is the only thing wrong.
                  std::ofstream(d / "scene.yaml")
                      << "layers:\n"
                      << repeated("  - {plugin: static, map: floor.yaml}", 257, "\n");
                },
                {},
                "layers: 257 layers, more than the limit of 256"},
        BadCase{"plugin_path_too_long",
                editScene("plugin: pemmet", "plugin: " + std::string(5000, 'a') + ".so"),
                {},
                "layers[2].plugin: a path of 5003 bytes, more than the limit of 4096: 'aaaa"},
        BadCase{"footprint_of_a_million_brackets",
                editScene("\"[[0.34, 0.24], [0.34, -0.24], [-0.34, -0.24], [-0.34, 0.24]]\"",
                          "\"" + std::string(1000000, '[') + "\""),
                {},
                "footprint: '" + std::string(100, '[') +
                    "...' (1000000 bytes): 1000000 brackets, more than the 10000 vertices a "
                    "footprint may have"},
        BadCase{"footprint_error_far_into_a_long_text",
                editScene("\"[[0.34, 0.24], [0.34, -0.24], [-0.34, -0.24], [-0.34, 0.24]]\"",
                          "\"[[0.34, 0.24]," + std::string(1000000, ' ') + "[0.34, x]]\""),
                {},
                "   [0.34, x]]' (1000024 bytes): expected a number at offset 1000021"},
        BadCase{"unknown_field_of_a_megabyte",
                editScene("footprint_cost: inscribed", "? " + std::string(1000000, 'k') + "\n: 1"),
                {},
                "unknown field '" + std::string(100, 'k') + "...' (1000000 bytes)"},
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
        BadCase{"zone_cost",
                editScene("cost: lethal", "cost: deadly"),
                {},
                "zones[0].cost: expected a cost 0 to 255 or critical"},
        BadCase{"unknown_option", {}, {"--frobnicate"}, "unknown option '--frobnicate'"},
        BadCase{"two_scenes", {}, {"scene/scene.yaml"}, "unexpected argument 'scene/scene.yaml'"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.label; });
