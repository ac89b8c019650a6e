// The parameter server's values as the YAML tree the scene reader reads: each becomes the scalar a
// YAML file would hold for it, so the node refuses and accepts what kelgrid-compose does.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>
#include <string>

#include "bad_parameter.h"
#include "param_tree.h"

namespace kelgrid_node {
namespace {

TEST(ParamTree, ValuesBecomeTheScalarsOfAYamlFile) {
  struct Double {
    double value;
    const char* text;
  };
  // Python's repr, which rosparam's YAML round trip keeps: a whole double keeps its ".0".
  const Double doubles[] = {{100.0, "100.0"},
                            {0.05, "0.05"},
                            {-2.5, "-2.5"},
                            {1e300, "1e+300"},
                            {1.5e-7, "1.5e-07"},
                            {123456789.0, "123456789.0"},
                            {1.0 / 3.0, "0.3333333333333333"},
                            {std::numeric_limits<double>::infinity(), ".inf"},
                            {-std::numeric_limits<double>::infinity(), "-.inf"},
                            {std::nan(""), ".nan"}};
  for (const Double& d : doubles) EXPECT_EQ(pythonDouble(d.value), d.text);

  XmlRpc::XmlRpcValue params;
  params["frame"] = std::string("map");
  params["threshold"] = 100;
  params["ratio"] = 100.0;
  params["flag"] = true;
  params["list"].setSize(2);
  params["list"][0] = 1;
  params["list"][1] = std::string("two");
  const YAML::Node tree = paramTree(params, "/kelgrid");
  ASSERT_TRUE(tree.IsMap());
  EXPECT_EQ(tree["frame"].Scalar(), "map");
  EXPECT_EQ(tree["threshold"].Scalar(), "100");
  EXPECT_EQ(tree["ratio"].Scalar(), "100.0");
  EXPECT_EQ(tree["flag"].Scalar(), "true");
  ASSERT_TRUE(tree["list"].IsSequence());
  EXPECT_EQ(tree["list"][1].Scalar(), "two");
  EXPECT_TRUE(paramTree(XmlRpc::XmlRpcValue(), "/kelgrid").IsNull());
}

TEST(ParamTree, RefusesATreeDeeperThanAYamlFileMayBe) {
  XmlRpc::XmlRpcValue deep = 1;
  for (int i = 0; i < 40; ++i) {
    XmlRpc::XmlRpcValue outer;
    outer.setSize(1);
    outer[0] = deep;
    deep = outer;
  }
  try {
    paramTree(deep, "/kelgrid");
    FAIL() << "accepted";
  } catch (const BadParameter& e) {
    EXPECT_STREQ(e.what(), "/kelgrid: values nested more than 32 levels deep");
  }
}

}  // namespace
}  // namespace kelgrid_node
