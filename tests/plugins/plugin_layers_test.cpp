// The three layer plug-ins, loaded from their real files: each alias's factory, every value and
// threshold through the layer's reading, its merge into a master grid, and the lifetime of
// layers and plug-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <boost/dll/import.hpp>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../host/layer_test_util.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {
namespace {

using test::cells;
using test::InterpretProbe;
using test::makeMap;
using Cells = std::vector<unsigned char>;
using Factory = std::shared_ptr<Layer>();

struct Plugin {
  const char* name;
  const char* path;
  unsigned char region;  // the cost of a cell inside the layer's region
  bool scaled;           // values below the threshold scale towards 254 (else NO_INFORMATION)
};

const Plugin kPlugins[] = {
    {"ostrel", KELGRID_OSTREL_PATH, CRITICAL_SPACE, false},
    {"pemmet", KELGRID_PEMMET_PATH, PREFERRED_SPACE, true},
    {"umbrey", KELGRID_UMBREY_PATH, UNPREFERRED_SPACE, true},
};

void PrintTo(const Plugin& plugin, std::ostream* os) { *os << plugin.name; }

// The layers' reading of map value v under threshold t, in integer arithmetic.
unsigned char expectedCost(const Plugin& plugin, unsigned int v, unsigned int t) {
  if (!plugin.scaled) return v < t ? NO_INFORMATION : CRITICAL_SPACE;
  if (v == 0) return NO_INFORMATION;
  if (v >= t) return plugin.region;
  return static_cast<unsigned char>(254 * v / t);
}

bool isLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

std::shared_ptr<StaticLayer> asStatic(const std::shared_ptr<Layer>& layer) {
  return std::dynamic_pointer_cast<StaticLayer>(layer);
}

// Every value/threshold pair, through incomingMap: one 256-cell map per threshold.
void expectEveryPair(const Plugin& plugin, StaticLayer& layer) {
  Cells values(256);
  for (unsigned int v = 0; v < 256; ++v) values[v] = static_cast<unsigned char>(v);
  const auto map = makeMap(256, 1, values);
  for (unsigned int t = 0; t < 256; ++t) {
    layer.setRegionThreshold(static_cast<unsigned char>(t));
    layer.incomingMap(map);
    const unsigned char* got = layer.getCharMap();
    for (unsigned int v = 0; v < 256; ++v) {
      ASSERT_EQ(got[v], expectedCost(plugin, v, t)) << plugin.name << " v=" << v << " t=" << t;
    }
  }
}

class PluginLayerTest : public ::testing::TestWithParam<Plugin> {};

TEST_P(PluginLayerTest, AliasImportYieldsThisPluginsLayer) {
  const Plugin& plugin = GetParam();
  auto create = boost::dll::import_alias<Factory>(plugin.path, "create_plugin",
                                                  boost::dll::load_mode::rtld_now);
  auto layer = asStatic(create());
  ASSERT_NE(layer, nullptr);
  // A new layer: no map, the base's settings.
  EXPECT_EQ(layer->getCharMap(), nullptr);
  EXPECT_TRUE(layer->isMergeEnabled());
  EXPECT_TRUE(layer->isMergeByMax());
  EXPECT_TRUE(layer->isEnabled());
  // The value at the threshold tells the three layers apart.
  EXPECT_EQ(InterpretProbe::interpret(*layer, 100), plugin.region);
  expectEveryPair(plugin, *layer);
}

TEST_P(PluginLayerTest, LoaderByNameYieldsTheSameReading) {
  const Plugin& plugin = GetParam();
  auto layer = asStatic(PluginLoader().createLayer(plugin.name));
  ASSERT_NE(layer, nullptr);
  expectEveryPair(plugin, *layer);
}

TEST_P(PluginLayerTest, ThresholdIsReadOnEveryCall) {
  const Plugin& plugin = GetParam();
  auto layer = asStatic(PluginLoader().createLayer(plugin.path));
  ASSERT_NE(layer, nullptr);
  layer->setRegionThreshold(100);
  const unsigned char before = InterpretProbe::interpret(*layer, 60);
  layer->setRegionThreshold(50);
  const unsigned char after = InterpretProbe::interpret(*layer, 60);
  EXPECT_EQ(before, plugin.scaled ? 152 : NO_INFORMATION);
  EXPECT_EQ(after, plugin.region);
}

// Master [60, 255, 60, 255, 60], layer map [100, 100, 100, 0, 100] under threshold 100, merged
// over the window [1, 4): cell 1 is unknown in the master, cell 2 known, cell 3 unknown to the
// layer; cells 0 and 4 lie outside the window.
TEST_P(PluginLayerTest, MergeIntoMasterFollowsTheSettings) {
  const Plugin& plugin = GetParam();
  auto layer = asStatic(PluginLoader().createLayer(plugin.name));
  ASSERT_NE(layer, nullptr);
  layer->setRegionThreshold(100);
  layer->incomingMap(makeMap(5, 1, {100, 100, 100, 0, 100}));
  const unsigned char R = plugin.region, N = NO_INFORMATION, F = FREE_SPACE;
  auto merge = [&layer]() {
    Kelgrid2D master(5, 1, 1.0, 0.0, 0.0, FREE_SPACE);
    master.setCost(1, 0, NO_INFORMATION);
    master.setCost(3, 0, NO_INFORMATION);
    layer->updateCosts(master, 1, 0, 4, 1);
    return cells(master);
  };

  EXPECT_EQ(merge(), (Cells{F, R, std::max(F, R), N, F})) << "by maximum";
  layer->setMergeByMax(false);
  EXPECT_EQ(merge(), (Cells{F, R, R, N, F})) << "by overwrite";
  layer->setMergeMode(StaticLayer::MergeMode::kZone);
  EXPECT_EQ(merge(), (Cells{F, N, R, N, F})) << "as a zone: the unknown master cell stays";
  layer->setMergeEnabled(false);
  EXPECT_EQ(merge(), (Cells{F, N, F, N, F})) << "merging disabled";
  layer->setMergeByMax(true);
  EXPECT_EQ(merge(), (Cells{F, N, F, N, F})) << "merging disabled";
}

TEST_P(PluginLayerTest, EachFactoryCallMakesALayerOfItsOwn) {
  const Plugin& plugin = GetParam();
  auto create = boost::dll::import_alias<Factory>(plugin.path, "create_plugin",
                                                  boost::dll::load_mode::rtld_now);
  std::shared_ptr<Layer> a = create();
  std::shared_ptr<Layer> b = create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a.get(), b.get());
  asStatic(a)->setRegionThreshold(7);
  EXPECT_EQ(asStatic(b)->getRegionThreshold(), 100);

  std::weak_ptr<Layer> weak_a = a, weak_b = b;
  std::shared_ptr<Layer> a_too = a;
  a.reset();
  EXPECT_FALSE(weak_a.expired());  // a second owner keeps it
  a_too.reset();
  EXPECT_TRUE(weak_a.expired());
  EXPECT_FALSE(weak_b.expired());
  b.reset();
  EXPECT_TRUE(weak_b.expired());
}

TEST_P(PluginLayerTest, LayerOutlivesItsLoaderAndKeepsThePluginLoaded) {
  const Plugin& plugin = GetParam();
  ASSERT_FALSE(isLoaded(plugin.path));
  std::shared_ptr<Layer> first, second;
  {
    PluginLoader loader;
    first = loader.createLayer(plugin.name);
    second = loader.createLayer(plugin.name);
  }
  EXPECT_TRUE(isLoaded(plugin.path));

  // Still fully usable: its code and tables are still mapped.
  auto layer = asStatic(first);
  ASSERT_NE(layer, nullptr);
  layer->setRegionThreshold(1);
  layer->incomingMap(makeMap(2, 1, {0, 1}));
  Kelgrid2D master(2, 1, 1.0, 0.0, 0.0, NO_INFORMATION);
  first->updateCosts(master, 0, 0, 2, 1);
  EXPECT_EQ(master.getCost(1, 0), plugin.region);

  std::weak_ptr<Layer> weak_first = first;
  layer.reset();
  first.reset();
  EXPECT_TRUE(weak_first.expired());
  EXPECT_TRUE(isLoaded(plugin.path));  // the second layer still needs it
  second.reset();
  EXPECT_FALSE(isLoaded(plugin.path));  // last layer gone: unloaded
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginLayerTest, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<Plugin>& info) {
                           return std::string(info.param.name);
                         });

// The examples worked out by hand, so that the rule above is itself checked.
TEST(PluginLayerExamples, HandWorkedValues) {
  struct Example {
    const char* plugin;
    unsigned char threshold, value, cost;
  };
  const Example examples[] = {
      {"ostrel", 100, 0, 255},  {"ostrel", 100, 99, 255},  {"ostrel", 100, 100, 0},
      {"ostrel", 100, 255, 0},  {"ostrel", 0, 0, 0},       {"ostrel", 0, 255, 0},
      {"pemmet", 100, 0, 255},  {"pemmet", 100, 1, 2},     {"pemmet", 100, 50, 127},
      {"pemmet", 100, 99, 251}, {"pemmet", 100, 100, 20},  {"pemmet", 100, 255, 20},
      {"pemmet", 255, 1, 0},    {"pemmet", 255, 254, 253}, {"pemmet", 255, 255, 20},
      {"pemmet", 0, 0, 255},    {"pemmet", 1, 1, 20},      {"pemmet", 0, 7, 20},
      {"umbrey", 100, 0, 255},  {"umbrey", 100, 1, 2},     {"umbrey", 100, 50, 127},
      {"umbrey", 100, 99, 251}, {"umbrey", 100, 100, 100}, {"umbrey", 100, 255, 100},
      {"umbrey", 1, 0, 255},    {"umbrey", 1, 200, 100},   {"umbrey", 0, 1, 100},
  };
  PluginLoader loader;
  for (const Example& e : examples) {
    auto layer = asStatic(loader.createLayer(e.plugin));
    ASSERT_NE(layer, nullptr);
    layer->setRegionThreshold(e.threshold);
    EXPECT_EQ(InterpretProbe::interpret(*layer, e.value), e.cost)
        << e.plugin << " t=" << int(e.threshold) << " v=" << int(e.value);
  }
}

}  // namespace
}  // namespace kelgrid_2d
