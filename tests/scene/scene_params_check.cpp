// The node's reading of a scene without a running node: the parameter tree as the parameter
// server would hold it (one XML-RPC <value>, as rosparam sends it) on standard input, read and set
// up as kelgrid_node does at start.
//   scene_params_check NS [X Y YAW OUT]
// Prints "ok" and exits 0, or prints the node's fatal line (without "bad parameter ") and exits 2
// (1 for any other failure at start). With a pose, runs one cycle there and writes the master's
// cells, row 0 first, to OUT.
#include <xmlrpcpp/XmlRpcValue.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "bad_parameter.h"
#include "master_core.h"
#include "node_config.h"
#include "param_tree.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    std::cerr << "usage: scene_params_check NS [X Y YAW OUT] < value.xml\n";
    return 1;
  }
  const std::string ns = argv[1];
  const std::string xml((std::istreambuf_iterator<char>(std::cin)),
                        std::istreambuf_iterator<char>());
  XmlRpc::XmlRpcValue params;
  int offset = 0;
  if (!params.fromXml(xml, &offset)) {
    std::cerr << "scene_params_check: standard input holds no XML-RPC value\n";
    return 1;
  }
  try {
    const kelgrid_node::NodeConfig config =
        kelgrid_node::readConfig(kelgrid_node::paramTree(params, ns), ns);
    kelgrid_node::MasterCore core(config);
    if (argc == 6) {
      core.cycle({std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4])});
      const kelgrid_2d::Kelgrid2D& master = core.master();
      std::ofstream out(argv[5], std::ios::binary);
      out.write(reinterpret_cast<const char*>(master.getCharMap()),
                static_cast<std::streamsize>(master.getSizeInCellsX()) * master.getSizeInCellsY());
    }
    std::cout << "ok\n";
    return 0;
  } catch (const kelgrid_node::BadParameter& e) {
    std::cout << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cout << "cannot start: " << e.what() << "\n";
    return 1;
  }
}
