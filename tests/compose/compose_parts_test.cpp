// Parts of kelgrid-compose that its end-to-end tests see only indirectly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <kelgrid_2d/cost_classes.h>
#include <kelgrid_2d/grid_map_file.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <kelgrid_2d/scene.h>
#include <kelgrid_2d/scene_compose.h>

#include "atomic_output.h"
#include "temp_folder.h"
#include "write_outputs.h"

namespace kc = kelgrid_compose;
namespace kg = kelgrid_2d;
using kelgrid_test::TempFolder;

namespace {

kg::SceneComposition compose(const kg::Scene& scene) {
  return kg::composeScene(scene, scene.poses, kg::PluginLoader());
}

}  // namespace

// A footprint of 64 vertices 400 m across on a grid of 4100 x 4100 cells: the report reads the
// cells under it directly (once listing and sorting its outline took over a minute), and counts
// each of the 12.6 million cells once.
TEST(ComposePoseReport, LargeFootprintIsCountedCellByCell) {
  TempFolder folder;
  const unsigned int side = 4100;
  folder.write("floor.pgm", "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" +
                                std::string(std::size_t(side) * side, '\xff'));
  folder.write("floor.yaml",
               "image: floor.pgm\nresolution: 0.1\norigin: [0.0, 0.0, 0.0]\nnegate: 0\n"
               "occupied_thresh: 0.65\nfree_thresh: 0.196\n");
  std::string footprint = "[";
  for (int i = 0; i < 64; ++i) {
    const double a = 2 * M_PI * i / 64;
    footprint += (i ? ", [" : "[") + std::to_string(200.0 * std::cos(a)) + ", " +
                 std::to_string(200.0 * std::sin(a)) + "]";
  }
  footprint += "]";
  const kg::Scene scene = kg::readSceneFile(
      folder.write("scene.yaml", "layers:\n  - {plugin: static, map: floor.yaml}\nfootprint: \"" +
                                     footprint + "\"\nposes:\n  - {x: 205.0, y: 205.0}\n"));
  const kg::SceneComposition c = compose(scene);
  ASSERT_EQ(c.poses.size(), 1u);
  EXPECT_EQ(c.poses[0].vertices_outside, 0u);
  // The regular 64-gon of radius 200 m covers 99.8 % of the circle's 12.57 million cells.
  EXPECT_GT(c.poses[0].cell_count, 12400000u);
  EXPECT_LT(c.poses[0].cell_count, 12600000u);
  EXPECT_EQ(c.poses[0].counts[static_cast<size_t>(kelgrid_2d::CostClass::kFree)],
            c.poses[0].cell_count);
}

// A clearance layer entry without an inscribed radius takes the footprint's: a 0.6 m x 0.4 m robot
// is 0.2 m from its origin to its nearest edge, so one lethal cell makes the cells up to 0.2 m
// from it inscribed and those beyond lower.
TEST(ComposeClearance, TakesTheFootprintsInscribedRadius) {
  TempFolder folder;
  std::string pixels(21 * 21, '\xff');
  pixels[10 * 21 + 10] = '\0';
  folder.write("floor.pgm", "P5\n21 21\n255\n" + pixels);
  folder.write("floor.yaml",
               "image: floor.pgm\nresolution: 0.05\norigin: [0.0, 0.0, 0.0]\nnegate: 0\n"
               "occupied_thresh: 0.65\nfree_thresh: 0.196\n");
  const kg::Scene scene = kg::readSceneFile(
      folder.write("scene.yaml",
                   "layers:\n  - {plugin: static, map: floor.yaml}\n"
                   "  - {plugin: clearance, reach: 0.5, decay: 10}\n"
                   "footprint: [[0.3, 0.2], [-0.3, 0.2], [-0.3, -0.2], [0.3, -0.2]]\n"));
  const kg::SceneComposition c = compose(scene);
  const kelgrid_2d::Kelgrid2D& m = c.stack->master();
  EXPECT_EQ(m.getCost(10, 10), kelgrid_2d::LETHAL_OBSTACLE);
  EXPECT_EQ(m.getCost(14, 10), kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE);  // 0.2 m
  EXPECT_EQ(m.getCost(10, 15), std::lround(252 * std::exp(-10 * 0.05)));  // 0.25 m
}

TEST(ComposeCostClasses, NamesValuesAndCounts) {
  EXPECT_EQ(kelgrid_2d::costOfName("critical"), 0);
  EXPECT_EQ(kelgrid_2d::costOfName("inscribed"), 253);
  EXPECT_EQ(kelgrid_2d::costOfName("unknown"), 255);
  EXPECT_EQ(kelgrid_2d::costOfName("scaled"), std::nullopt);
  EXPECT_EQ(kelgrid_2d::classOf(20), kelgrid_2d::CostClass::kPreferred);
  EXPECT_EQ(kelgrid_2d::classOf(21), kelgrid_2d::CostClass::kScaled);
  const unsigned char cells[] = {0, 60, 60, 254, 255, 7, 252};
  const kelgrid_2d::ClassCounts counts = kelgrid_2d::countClasses(cells, sizeof cells);
  EXPECT_EQ(kelgrid_2d::describeCounts(counts),
            "critical 1, free 2, lethal 1, unknown 1, scaled 2");
  EXPECT_EQ(kelgrid_2d::describeCounts(kelgrid_2d::ClassCounts{}), "none");
}

// Quoted bracket text and a plain YAML list give the same footprint; defaults fill the rest.
TEST(ComposeSceneFile, FootprintQuotedOrNotAndDefaults) {
  TempFolder folder;
  const std::string common = "layers:\n  - {plugin: static, map: maps/floor.yaml}\n";
  const auto quoted = kg::readSceneFile(
      folder.write("a.yaml", common + "footprint: \"[[0.3, 0.2], [0.3, -0.2], [-0.3, 0]]\"\n"));
  const auto plain = kg::readSceneFile(
      folder.write("b.yaml", common + "footprint: [[0.3, 0.2], [0.3, -0.2], [-0.3, 0]]\n"));
  ASSERT_EQ(quoted.footprint.size(), 3u);
  ASSERT_EQ(plain.footprint.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(quoted.footprint[i].x, plain.footprint[i].x);
    EXPECT_EQ(quoted.footprint[i].y, plain.footprint[i].y);
  }
  EXPECT_EQ(quoted.footprint[1].y, -0.2f);
  EXPECT_EQ(quoted.footprint_cost, 253);
  ASSERT_EQ(quoted.layers.size(), 1u);
  EXPECT_EQ(quoted.layers[0].name, "static");
  EXPECT_EQ(quoted.layers[0].threshold, 100);
  EXPECT_EQ(quoted.layers[0].merge, kg::MergeRule::kMax);
  EXPECT_EQ(quoted.layers[0].map, folder.file("maps/floor.yaml"));
  EXPECT_EQ(quoted.output, "");
}

// A preferred zone drawn over a lethal cell and an unknown one: merged as a zone it shows on the
// free cells only; by overwrite it erases both.
TEST(ComposeZoneMerge, KeepsObstaclesAndUnknownCellsUnderAZone) {
  TempFolder folder;
  // Raw maps of three pixels: the floor free, lethal, unknown; the zone everywhere.
  const auto map = [&](const std::string& name, const std::string& pixels) {
    folder.write(name + ".pgm", "P5 3 1 255\n" + pixels);
    return folder.write(name + ".yaml", "image: " + name +
                                            ".pgm\nresolution: 1\norigin: [0, 0, 0]\n"
                                            "mode: raw\n");
  };
  map("floor", std::string("\x00\x64\xff", 3));
  map("aisle", std::string("\x64\x64\x64", 3));
  for (const char* merge : {"zone", "overwrite"}) {
    const std::string scene =
        folder.write("scene.yaml", std::string("layers:\n  - {plugin: static, map: floor.yaml}\n"
                                               "  - {plugin: pemmet, map: aisle.yaml, merge: ") +
                                       merge + "}\nfootprint: [[0, 0], [0.1, 0], [0, 0.1]]\n");
    const kg::SceneComposition c = compose(kg::readSceneFile(scene));
    const kelgrid_2d::Kelgrid2D& m = c.stack->master();
    const std::vector<int> costs{m.getCost(0, 0), m.getCost(1, 0), m.getCost(2, 0)};
    if (std::string(merge) == "zone") {
      EXPECT_EQ(costs, (std::vector<int>{20, 254, 255}));
    } else {
      EXPECT_EQ(costs, (std::vector<int>{20, 20, 20}));
    }
  }
}

TEST(ComposePendingFile, AppearsOnlyOnCommitWithUsualPermissions) {
  TempFolder folder;
  const std::string target = folder.file("out.bin");
  {
    kc::PendingFile abandoned(target);
    abandoned.write("half", 4);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  const mode_t mask = ::umask(022);
  {
    kc::PendingFile file(target);
    file.write("whole", 5);
    EXPECT_FALSE(std::filesystem::exists(target));
    file.commit();
  }
  ::umask(mask);
  EXPECT_EQ(kelgrid_test::readFile(target), "whole");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A rename that fails after others succeeded, past every check before it (here the second file's
// temporary vanishes): the files already renamed are put back, a new one removed again.
TEST(ComposeCommitTogether, PutsBackWhatWasRenamedWhenALaterRenameFails) {
  TempFolder folder;
  folder.write("a", "earlier a");
  {
    kc::PendingFile a(folder.file("a"));
    a.write("new a", 5);
    kc::PendingFile c(folder.file("c"));  // no earlier c
    c.write("new c", 5);
    kc::PendingFile b(folder.file("b"));
    b.write("new b", 5);
    std::filesystem::remove(b.temporaryPath());
    try {
      kc::commitTogether({&a, &c, &b});
      FAIL() << "committed";
    } catch (const kc::OutputError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr("cannot rename into '" + folder.file("b") + "'"));
      EXPECT_THAT(e.what(), testing::HasSubstr("the earlier output is left as it was"));
    }
  }
  EXPECT_EQ(kelgrid_test::readFile(folder.file("a")), "earlier a");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"a"});
}

// The tool's map file holds the master it composed, cell for cell, whatever reads it: master.yaml
// (raw, top row first) through the map reader, and master.pgm (plain P2, row 0 first) too.
TEST(ComposeOutputs, MapFileReadsBackAsTheMaster) {
  TempFolder folder;
  const kg::Scene scene = kg::readSceneFile(KELGRID_EXAMPLE_DIR "/scene.yaml");
  kg::SceneComposition composition = compose(scene);
  const kelgrid_2d::Kelgrid2D& master = composition.stack->master();
  const kc::OutputPaths paths = kc::writeOutputs(composition.stack->master(), folder.file("out"));

  kelgrid_2d::Kelgrid2D loaded;
  kelgrid_2d::loadGridFromMapFile(paths.yaml, loaded);
  ASSERT_EQ(loaded.getSizeInCellsX(), master.getSizeInCellsX());
  ASSERT_EQ(loaded.getSizeInCellsY(), master.getSizeInCellsY());
  EXPECT_EQ(loaded.getResolution(), master.getResolution());
  EXPECT_EQ(loaded.getOriginX(), master.getOriginX());
  EXPECT_EQ(loaded.getOriginY(), master.getOriginY());
  const unsigned w = master.getSizeInCellsX(), h = master.getSizeInCellsY();
  std::set<int> values;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      ASSERT_EQ(loaded.getCost(x, y), master.getCost(x, y)) << "(" << x << ", " << y << ")";
      values.insert(master.getCost(x, y));
    }
  EXPECT_GE(values.size(), 5u) << "the example should hold several cost classes";

  // master.pgm read as a raw map: its first row is grid row 0, so the map comes out upside down.
  const std::string yaml = folder.write("out/as_map.yaml",
                                        "image: master.pgm\nmode: raw\nresolution: 0.05\n"
                                        "origin: [0, 0, 0]\n");
  kelgrid_2d::Kelgrid2D from_pgm;
  kelgrid_2d::loadGridFromMapFile(yaml, from_pgm);
  ASSERT_EQ(from_pgm.getSizeInCellsY(), h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      ASSERT_EQ(from_pgm.getCost(x, h - 1 - y), master.getCost(x, y))
          << "(" << x << ", " << y << ")";
}

// A scene with a floor map and a sensor layer fed from the scene: the beam's end is lethal on
// the master, a critical zone map under the beam keeps its zone, and a sensor entry's own fields
// are refused on a map layer and the other way round, each by name.
TEST(ComposeSensorLayer, ObservationsFromTheSceneAndTheirFieldsChecked) {
  TempFolder folder;
  folder.write("floor.pgm", kelgrid_test::pgmBytes(20, 10, std::vector<unsigned char>(200, 254)));
  folder.write("floor.yaml",
               "image: floor.pgm\nresolution: 0.1\norigin: [0.0, 0.0, 0.0]\nnegate: 0\n"
               "occupied_thresh: 0.65\nfree_thresh: 0.196\nmode: trinary\n");
  std::vector<unsigned char> zone(200, 254);
  zone[4 * 20 + 8] = 0;  // image row 4 from the top is grid row 5
  folder.write("zone.pgm", kelgrid_test::pgmBytes(20, 10, zone));
  folder.write("zone.yaml",
               "image: zone.pgm\nresolution: 0.1\norigin: [0.0, 0.0, 0.0]\nnegate: 0\n"
               "occupied_thresh: 0.65\nfree_thresh: 0.196\nmode: trinary\n");
  const std::string layers =
      "layers:\n"
      "  - {plugin: static, map: floor.yaml}\n"
      "  - {plugin: ostrel, map: zone.yaml, merge: overwrite}\n";
  const kg::Scene scene = kg::readSceneFile(folder.write(
      "scene.yaml", layers +
                        "  - name: lidar\n    plugin: sensor\n    mark_range: .inf\n"
                        "    start_unknown: false\n    observations:\n"
                        "      - {origin: [0.05, 0.55], points: [[1.55, 0.55], [5.0, 0.55]]}\n"
                        "      - origin: [0.05, 0.05]\n        points: [[0.55, 0.05, 3.0]]\n"));
  ASSERT_EQ(scene.layers.size(), 3u);
  ASSERT_EQ(scene.layers[2].observations.size(), 2u);
  EXPECT_TRUE(scene.layers[2].observations[1].has_z);
  const kg::SceneComposition c = compose(scene);
  const kelgrid_2d::Kelgrid2D& master = c.stack->master();
  EXPECT_EQ(master.getCost(15, 5), kelgrid_2d::LETHAL_OBSTACLE);
  EXPECT_EQ(master.getCost(8, 5), kelgrid_2d::CRITICAL_SPACE) << "a cleared cell hid the zone";
  EXPECT_EQ(master.getCost(5, 0), kelgrid_2d::FREE_SPACE) << "the point above 2 m marked";
  const kelgrid_2d::ObservationResult& r = c.observations[2];
  EXPECT_EQ(r.points, 3u);
  EXPECT_EQ(r.marked, 1u);
  EXPECT_EQ(r.outside_grid, 1u);
  EXPECT_EQ(r.skipped_height, 1u);

  struct Bad {
    std::string layer, expected;
  };
  const std::vector<Bad> bad = {
      {"  - {plugin: sensor, threshold: 10}\n",
       "layers[2].threshold: belongs to a layer with a map"},
      {"  - {plugin: static, map: floor.yaml, mark_range: 2}\n",
       "layers[2].mark_range: not a setting of plug-in 'static'"},
      {"  - {plugin: static, map: floor.yaml, observations: []}\n",
       "layers[2].observations: belongs to a layer without a map"},
      {"  - {plugin: sensor, clear_range: -1}\n", "layers[2].clear_range: expected a distance"},
      {"  - {plugin: sensor, observations: [{origin: [0, 0], points: [[1, 1], [1, 1, 1]]}]}\n",
       "points[1]: expected [x, y] like the first point"},
      {"  - {plugin: sensor, observations: [{origin: [0], points: []}]}\n",
       "origin: expected a point [x, y] or [x, y, z]"},
      {"  - {plugin: sensor, min_obstacle_height: 3}\n",
       "layers[2].min_obstacle_height: 3 lies above max_obstacle_height 2"},
      // Either order of the two heights sets the band.
      {"  - {plugin: sensor, max_obstacle_height: -1, min_obstacle_height: -2, reach: 1}\n",
       "layers[2].reach: not a setting of plug-in 'sensor'"},
      {"  - {plugin: ostrel}\n", "'ostrel' makes a layer that reads a map: give it one"},
      {"  - {plugin: sensor, map: floor.yaml}\n", "it takes observations"},
  };
  for (const Bad& b : bad) {
    try {
      compose(kg::readSceneFile(folder.write("bad.yaml", layers + b.layer)));
      ADD_FAILURE() << "accepted: " << b.layer;
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(b.expected)) << b.layer;
    }
  }
}

// A zone reaching beyond the grid is stamped where it covers the grid, and one wholly outside
// stamps nothing: the same rule in every host (and on the node's moving window).
TEST(ComposeZones, BeyondTheGridTheCoveredPartIsStamped) {
  TempFolder folder;
  folder.write("floor.pgm", "P5 4 2 255\n" + std::string(8, '\xff'));
  folder.write("floor.yaml", "image: floor.pgm\nresolution: 1\norigin: [0, 0, 0]\nmode: raw\n");
  const kg::Scene scene = kg::readSceneFile(
      folder.write("scene.yaml",
                   "layers:\n  - {plugin: static, map: floor.yaml}\n"
                   "zones:\n  - {cost: lethal, polygon: [[-5, -5], [1.5, -5], [1.5, 5], [-5, 5]]}\n"
                   "  - {cost: critical, polygon: [[10, 10], [11, 10], [11, 11]]}\n"));
  const kg::SceneComposition c = compose(scene);
  const kg::Kelgrid2D& m = c.stack->master();
  std::vector<int> row0, row1;
  for (unsigned int x = 0; x < 4; ++x) {
    row0.push_back(m.getCost(x, 0));
    row1.push_back(m.getCost(x, 1));
  }
  EXPECT_EQ(row0, (std::vector<int>{254, 254, 255, 255}));
  EXPECT_EQ(row1, (std::vector<int>{254, 254, 255, 255}));
}
