// The column layer fed from a scene file, through the layer set-up every host shares and through
// kelgrid-compose itself: 3-D observations marking the table of the test scenes on the master,
// and the entries the layer refuses, each by its field.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../compose/run_program.h"
#include "../compose/temp_folder.h"
#include "column_scenes.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/scene.h"
#include "kelgrid_2d/scene_compose.h"

namespace kelgrid_2d {
namespace {

using kelgrid_test::TempFolder;

// A free floor map of 80 x 20 cells at 0.05 m (4 m x 1 m), and a scene whose second layer is
// `layer` (YAML lines).
std::string writeScene(const TempFolder& folder, const std::string& layer) {
  folder.write("floor.pgm",
               kelgrid_test::pgmBytes(80, 20, std::vector<unsigned char>(80 * 20, 254)));
  folder.write("floor.yaml",
               "image: floor.pgm\nresolution: 0.05\norigin: [0.0, 0.0, 0.0]\nnegate: 0\n"
               "occupied_thresh: 0.65\nfree_thresh: 0.196\nmode: trinary\n");
  return folder.write("scene.yaml", "layers:\n  - {plugin: static, map: floor.yaml}\n" + layer);
}

// The table scene's camera rays as one observation of a `columns` layer entry.
std::string tableLayer() {
  const test::ColumnScene scene = test::tableScene();
  std::ostringstream yaml;
  yaml.precision(17);
  yaml << "  - name: camera\n    plugin: columns\n    floor_height: 0.05\n"
       << "    height_resolution: 0.05\n    height_cells: 16\n    mark_range: .inf\n"
       << "    clear_range: .inf\n    observations:\n      - origin: [" << scene.camera[0] << ", "
       << scene.camera[1] << ", " << scene.camera[2] << "]\n        points: [";
  const std::vector<test::Ray> rays = scene.fan(200);
  for (std::size_t i = 0; i < rays.size(); ++i)
    yaml << (i ? ", " : "") << "[" << rays[i].end[0] << ", " << rays[i].end[1] << ", "
         << rays[i].end[2] << "]";
  yaml << "]\n";
  return yaml.str();
}

TEST(ColumnScene, ObservationsFromASceneMarkTheTableOnTheMaster) {
  TempFolder folder;
  const Scene scene = readSceneFile(writeScene(folder, tableLayer()));
  const SceneComposition c = composeScene(scene, {}, PluginLoader());
  const Kelgrid2D& master = c.stack->master();
  // The floor map is free; the table's front edge and top (x from 1.0 m) and the wall at 2.2 m
  // are lethal, the floor before the table stays free.
  EXPECT_EQ(master.getCost(20, 10), LETHAL_OBSTACLE);
  EXPECT_EQ(master.getCost(25, 10), LETHAL_OBSTACLE);
  EXPECT_EQ(master.getCost(44, 10), LETHAL_OBSTACLE);
  for (unsigned int x = 2; x < 20; ++x) EXPECT_EQ(master.getCost(x, 10), FREE_SPACE) << x;
  const ObservationResult& r = c.observations[1];
  EXPECT_EQ(r.points, 600u);
  EXPECT_GT(r.marked, 100u);
  EXPECT_GT(r.skipped_height, 100u) << "floor returns, below the columns";
  EXPECT_EQ(r.points,
            r.marked + r.skipped_height + r.beyond_mark_range + r.outside_grid + r.skipped_invalid);
}

TEST(ColumnScene, RefusedEntriesNameTheirField) {
  struct Bad {
    std::string layer, expected;
  };
  const std::vector<Bad> bad = {
      {"  - {plugin: columns, observations: [{origin: [0, 0, 1], points: [[1, 1]]}]}\n",
       "layers[1].observations[0]: the column layer takes points with a height"},
      {"  - {plugin: columns, height_cells: 17}\n",
       "layers[1].height_cells: expected a whole number"},
      {"  - {plugin: columns, height_resolution: 0}\n", "height_resolution"},
      {"  - {plugin: columns, clear_range: -1}\n", "clear_range"},
      {"  - {plugin: columns, map: floor.yaml}\n", "it takes observations"},
  };
  for (const Bad& b : bad) {
    TempFolder folder;
    try {
      const Scene scene = readSceneFile(writeScene(folder, b.layer));
      composeScene(scene, {}, PluginLoader());
      ADD_FAILURE() << b.layer << " was accepted";
    } catch (const SceneError& e) {
      EXPECT_NE(std::string(e.what()).find(b.expected), std::string::npos)
          << b.layer << ": " << e.what();
    }
  }
}

#ifdef KELGRID_COMPOSE_EXE
// kelgrid-compose composes the scene and counts the layer's points in its summary.
TEST(ColumnScene, KelgridComposeComposesIt) {
  TempFolder folder;
  writeScene(folder, tableLayer());
  const auto run = kelgrid_test::runProgram(KELGRID_COMPOSE_EXE, {"scene.yaml", "-o", "out"},
                                            folder.path().string());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("layer   camera: columns"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 observations of 600 points"), std::string::npos) << run.out;
}
#endif

}  // namespace
}  // namespace kelgrid_2d
