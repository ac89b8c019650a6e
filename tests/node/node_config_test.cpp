// The node's parameters without ROS: each bad parameter tree is refused by readConfig or the
// MasterCore it configures with one BadParameter naming the parameter; a good one composes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <string>

#include "bad_parameter.h"
#include "master_core.h"
#include "node_config.h"

namespace kelgrid_node {
namespace {

const std::string kExample = KELGRID_EXAMPLE_DIR;

// The parameters under /kelgrid, as YAML text: a floor layer read from the example unless the
// case gives its own layers, and scene_dir unless the case says "no scene_dir".
std::string params(const std::string& extra, bool floor = true, bool scene_dir = true) {
  std::string text = scene_dir ? "scene_dir: " + kExample + "\n" : "";
  if (floor) text += "layers: [{name: floor, plugin: static, map: floor.yaml}]\n";
  return text + extra;
}

// Reads and sets up as the node does at start; "" when it starts, else the fatal line's text.
std::string start(const std::string& yaml) {
  try {
    const NodeConfig config = readConfig(YAML::Load(yaml), "/kelgrid");
    MasterCore core(config);
    return "";
  } catch (const BadParameter& e) {
    return e.what();
  }
}

struct Case {
  const char* label;
  std::string params;
  std::string expected;  // a regular expression the message must match
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

std::string repeated(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? ", " : "") + part;
  return out;
}

class NodeBadParameter : public testing::TestWithParam<Case> {};

TEST_P(NodeBadParameter, IsOneLineNamingTheParameter) {
  const Case& c = GetParam();
  const std::string message = start(c.params);
  EXPECT_THAT(message, testing::ContainsRegex(c.expected)) << c.params;
  EXPECT_THAT(message, testing::StartsWith("/kelgrid"));
  EXPECT_EQ(message.find('\n'), std::string::npos);
  EXPECT_LT(message.size(), 400u);
}

const std::string kSensor = "layers: [{name: lidar, plugin: sensor";
const std::string kGiven = "width: 1.0\nheight: 1.0\nresolution: 0.1\norigin: [0.0, 0.0]\n";

INSTANTIATE_TEST_SUITE_P(
    Table, NodeBadParameter,
    testing::Values(
        Case{"unknown_plugin", params("", false) + "layers: [{plugin: nosuch, map: floor.yaml}]\n",
             R"(^/kelgrid/layers\[0\]\.plugin: .*nosuch)"},
        Case{"footprint", params("footprint: \"[[0.3, 0.2], [0.3 -0.2]]\"\n"),
             R"(^/kelgrid/footprint: '\[\[0\.3, 0\.2\], \[0\.3 -0\.2\]\]': .* at offset 18)"},
        Case{"map_file", params("layers: [{plugin: static, map: missing.yaml}]\n", false),
             R"(^/kelgrid/layers\[0\]\.map: .*missing\.yaml)"},
        Case{"layer_field_text",
             params("layers: [{plugin: static, map: floor.yaml, colour: red}]\n", false),
             R"(^/kelgrid/layers\[0\]\.colour: expected a number or true or false)"},
        Case{"layer_field_unknown",
             params("layers: [{plugin: static, map: floor.yaml, colour: 3}]\n", false),
             R"(^/kelgrid/layers\[0\]\.colour: not a setting of plug-in 'static')"},
        Case{"unknown_parameter", params("update_rat: 5.0\n"),
             R"(^/kelgrid: unknown field 'update_rat' \(known: layers, .*, update_rate)"},
        Case{"threshold_text",
             params("layers: [{plugin: static, map: floor.yaml, threshold: high}]\n", false),
             R"(layers\[0\]\.threshold: expected a whole number 0 to 255, got 'high')"},
        // A double from the parameter server is no whole number, as in a scene file.
        Case{"threshold_double",
             params("layers: [{plugin: static, map: floor.yaml, threshold: 100.0}]\n", false),
             R"(layers\[0\]\.threshold: expected a whole number 0 to 255, got '100\.0')"},
        Case{"merge", params("layers: [{plugin: static, map: floor.yaml, merge: min}]\n", false),
             R"(layers\[0\]\.merge: expected max, overwrite, zone, marks or off, got 'min')"},
        Case{"map_and_topic",
             params("layers: [{plugin: static, map: floor.yaml, topic: /map}]\n", false),
             R"(layers\[0\]: has both map and topic)"},
        Case{"relative_map_without_scene_dir", params("", true, false),
             R"(layers\[0\]\.map: relative path 'floor\.yaml' needs /kelgrid/scene_dir)"},
        Case{"zone_cost", params("zones: [{cost: expensive, polygon: [[1, 1], [2, 1], [2, 2]]}]\n"),
             R"(^/kelgrid/zones\[0\]\.cost: expected a cost)"},
        Case{"zone_vertices",
             params("zones: [{cost: 0, polygon: [" + repeated("[1, 1]", 10001) + "]}]\n"),
             R"(zones\[0\]\.polygon: 10001 vertices, more than the limit of 10000)"},
        Case{
            "layers",
            params("layers: [" + repeated("{plugin: static, map: floor.yaml}", 257) + "]\n", false),
            R"(^/kelgrid/layers: 257 layers, more than the limit of 256)"},
        // Vertices a billion metres apart: more cells than a grid can index.
        Case{
            "zone_too_large",
            params("zones: [{cost: 0, polygon: [[0, 0], [1e9, 0], [1e9, 1e9]]}]\n"),
            R"(^/kelgrid/zones\[0\]\.polygon: zone 'zones\[0\]' spans .* more than a grid can index)"},
        Case{"moving_window_size", params("moving_window: true\nwidth: 4.0\nheight: 3.0\n"),
             R"(^/kelgrid/resolution: missing)"},
        Case{
            "update_rate_zero", params("update_rate: 0\n"),
            R"(^/kelgrid/update_rate: expected cycles per second from 1\.15741e-05 to 1000, got 0)"},
        // A period past ros::Duration's 32-bit seconds aborted the node at its first cycle.
        Case{"update_rate_tiny", params("update_rate: 1.0e-10\n"),
             R"(^/kelgrid/update_rate: expected cycles per second .* got 1e-10$)"},
        Case{"publish_rate_tiny", params("publish_rate: 1.0e-300\n"),
             R"(^/kelgrid/publish_rate: expected publications per second .* got 1e-300$)"},
        Case{"master_refresh_period_zero", params("master_refresh_period: 0\n"),
             R"(^/kelgrid/master_refresh_period: expected seconds from 0\.001 to 86400, got 0$)"},
        Case{"tf_tolerance_huge", params("tf_tolerance: 1.0e10\n"),
             R"(^/kelgrid/tf_tolerance: expected seconds from 0 to 86400, got 1e\+10$)"},
        // Each side within its limit, their product not.
        Case{"cells", params("width: 65536.0\nheight: 65536.0\nresolution: 1.0\n"),
             R"(^/kelgrid/width: 65536 x 65536 cells .* more than the limit of 4\.29497e\+09)"},
        Case{"cells_in_metres", params("width: 1.0e6\nheight: 1.0e6\nresolution: 1.0\n"),
             R"(^/kelgrid/width: 1000000 x 1000000 cells)"},
        Case{"turned_master",
             params("width: 4.0\nheight: 3.0\nresolution: 0.05\n"
                    "origin: [0, 0, 0.3]\n"),
             R"(^/kelgrid/origin\[2\]: the master's yaw must be 0, got 0\.3)"},
        Case{"no_layers", params("", false), R"(^/kelgrid: missing field 'layers')"},
        Case{"plugin_folder_missing", params("plugin_dirs: [/no/such/folder]\n"),
             R"(^/kelgrid/plugin_dirs\[0\]: trusted plug-in folder '/no/such/folder' does not)"
             R"( exist or is not a folder$)"},
        Case{"plugin_file_name_for_a_name",
             params("", false) + "layers: [{plugin: libostrel.so, map: floor.yaml}]\n",
             R"(layers\[0\]\.plugin: 'libostrel\.so' ends in \.so, so it is a path, read in the )"
             R"(scene's folder: plug-in '.*/libostrel\.so': no such file \(to load libostrel\.so )"
             R"(from the trusted folders by name, give 'ostrel'\)$)"},
        Case{"sensor_without_sources", kSensor + "}]\n" + kGiven,
             R"(layers\[0\]\.sources: layer 'lidar' takes observations but lists no sources)"},
        Case{"source_type", kSensor + ", sources: [{topic: /s, type: Sonar}]}]\n" + kGiven,
             R"(layers\[0\]\.sources\[0\]\.type: expected LaserScan or PointCloud2, got 'Sonar')"},
        Case{"source_expected_rate",
             kSensor + ", sources: [{topic: /s, type: LaserScan, expected_rate: 0}]}]\n" + kGiven,
             R"(layers\[0\]\.sources\[0\]\.expected_rate: expected messages per second \(Hz\) )"
             R"(above 0, got 0)"},
        Case{"source_topic", kSensor + ", sources: [{type: LaserScan}]}]\n" + kGiven,
             R"(layers\[0\]\.sources\[0\]: missing field 'topic')"},
        Case{"sensor_setting",
             kSensor + ", clear_range: -1, sources: [{topic: /s, type: LaserScan}]}]\n" + kGiven,
             R"(layers\[0\]\.clear_range: expected a distance of 0 or more metres, got -1)"},
        Case{"sources_on_a_map_layer",
             "layers: [{plugin: static, topic: /m, sources: [{topic: /s, type: LaserScan}]}]\n" +
                 kGiven,
             R"(layers\[0\]\.sources: belongs to a layer without a map)"},
        // A far point with an endless clear range crosses the whole grid, and a scene holds many.
        Case{
            "observation_work",
            "layers: [{name: lidar, plugin: sensor, clear_range: .inf, observations: [{origin: "
            "[0.5, 0.5], points: [" +
                repeated("[1e9, 0.5]", 2000) +
                "]}]}]\nwidth: 1.0e6\nheight: 1.0\nresolution: 1.0\n",
            R"(^/kelgrid/layers\[0\]\.observations: beams crossing up to 2e\+09 cells \(2000 points)"
            R"( so far, on a grid of 1000000 x 1 cells\), more than the limit of 1000000000$)"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST(NodeConfig, TheExampleSceneAndSettingsStartAndCompose) {
  const std::string yaml = "scene_dir: " + kExample + "\n" +
                           "frame: map\nupdate_rate: 5.0\npublish_rate: 2.0\ntf_tolerance: 0.5\n" +
                           YAML::Dump(YAML::LoadFile(kExample + "/scene.yaml"));
  const NodeConfig config = readConfig(YAML::Load(yaml), "/kelgrid");
  EXPECT_EQ(config.ignored, (std::vector<std::string>{"/kelgrid/poses"}));
  ASSERT_EQ(config.scene.layers.size(), 5u);
  EXPECT_EQ(config.scene.layers[0].map, kExample + "/floor.yaml");
  EXPECT_EQ(config.scene.layers[2].merge, kelgrid_2d::MergeRule::kZone);
  MasterCore core(config);
  ASSERT_TRUE(core.hasGeometry());
  core.cycle(Pose{2.5, 1.0, 0.0});
  EXPECT_TRUE(core.upToDate());
  EXPECT_EQ(core.master().getSizeInCellsX(), 200u);
  // The footprint at the pose is stamped inscribed; the fire door zone is lethal.
  unsigned int mx = 0, my = 0;
  ASSERT_TRUE(core.master().worldToMap(2.5, 1.0, mx, my));
  EXPECT_EQ(core.master().getCost(mx, my), kelgrid_2d::INSCRIBED_INFLATED_OBSTACLE);
  ASSERT_TRUE(core.master().worldToMap(0.4, 5.0, mx, my));
  EXPECT_EQ(core.master().getCost(mx, my), kelgrid_2d::LETHAL_OBSTACLE);
}

// A topic map whose origin lies so far out that its cells cannot be told apart in double
// precision is refused, as a map file of that geometry is, whether it would give the master its
// size or merge into one that has it; the layer keeps nothing and the geometry stays as it was.
TEST(NodeTopicMap, FarOriginIsRefusedAndChangesNothing) {
  struct FarCase {
    const char* label;
    bool given;  // a master of given size, else the first map sizes it
    double origin_x, origin_y;
  };
  const FarCase cases[] = {
      {"first map far in x", false, -5.5e303, 0.0},
      {"first map far in y", false, 0.0, 1e17},
      {"given master, map far", true, 1e300, 0.0},
  };
  for (const FarCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string yaml = "layers: [{name: floor, plugin: static, topic: floor}]\n";
    if (c.given) yaml += "width: 2.0\nheight: 1.0\nresolution: 0.05\n";
    const NodeConfig config = readConfig(YAML::Load(yaml), "/kelgrid");
    MasterCore core(config);
    const bool had_geometry = core.hasGeometry();
    nav_msgs::OccupancyGrid map;
    map.info.width = 30;
    map.info.height = 20;
    map.info.resolution = 0.05f;
    map.info.origin.position.x = c.origin_x;
    map.info.origin.position.y = c.origin_y;
    map.info.origin.orientation.w = 1.0;
    map.data.assign(600, 100);
    std::vector<std::string> deferred;
    EXPECT_THAT(
        core.incomingMap(0, map, &deferred),
        testing::MatchesRegex("origin \\(.*\\) with 30 x 20 cells of 0\\.05 m: cells so far "
                              "out cannot be told apart in double precision"));
    EXPECT_EQ(core.hasGeometry(), had_geometry);
    EXPECT_FALSE(core.mapArrived(0));
    EXPECT_EQ(core.layers()[0].made.map_layer->getSizeInCellsX(), 0u);
  }
}

// A subnormal float resolution reads back as a decimal too far from it for the lattice: as a first
// map it gave the master its size and then was refused itself, leaving a geometry of no map.
TEST(NodeTopicMap, SubnormalResolutionIsRefusedAndDefinesNothing) {
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "given master" : "first map sizes the master");
    std::string yaml = "layers: [{name: floor, plugin: static, topic: floor}]\n";
    if (given) yaml += "width: 2.0\nheight: 1.0\nresolution: 0.05\n";
    MasterCore core(readConfig(YAML::Load(yaml), "/kelgrid"));
    nav_msgs::OccupancyGrid map;
    map.info.width = 3;
    map.info.height = 2;
    map.info.resolution = 1.838504e-40f;
    map.info.origin.orientation.w = 1.0;
    map.data.assign(6, 100);
    EXPECT_EQ(core.incomingMap(0, map, nullptr),
              "resolution 1.8385e-40 is below the smallest normal float (1.17549e-38)");
    EXPECT_EQ(core.hasGeometry(), given);
    EXPECT_FALSE(core.mapArrived(0));
  }
}

// A map waiting for the master's geometry is refused when empty, as the layer refuses one later:
// kept, a 0 x 4e9 map let an update of no columns loop over four billion rows.
TEST(NodeTopicMap, EmptyWaitingMapIsRefusedAndItsUpdatesStayCheap) {
  const NodeConfig config =
      readConfig(YAML::Load("layers: [{name: floor, plugin: static, topic: floor},"
                            " {name: marks, plugin: static, topic: marks}]\n"),
                 "/kelgrid");
  MasterCore core(config);
  ASSERT_FALSE(core.hasGeometry());
  nav_msgs::OccupancyGrid map;
  map.info.width = 0;
  map.info.height = 4000000000u;
  map.info.resolution = 0.05f;
  map.info.origin.orientation.w = 1.0;
  EXPECT_EQ(core.incomingMap(1, map, nullptr),
            "an empty map (0 x 4000000000 cells) holds nothing to merge");
  EXPECT_FALSE(core.mapArrived(1));

  map_msgs::OccupancyGridUpdate update;
  update.width = 0;
  update.height = 4000000000u;
  EXPECT_EQ(core.incomingUpdate(1, update), "no map yet on marks to update");

  // A waiting map takes an update of no cells without a change.
  map.info.width = 3;
  map.info.height = 2;
  map.data.assign(6, 100);
  ASSERT_EQ(core.incomingMap(1, map, nullptr), "");
  update.height = 2;
  EXPECT_EQ(core.incomingUpdate(1, update), "");
}

}  // namespace
}  // namespace kelgrid_node
