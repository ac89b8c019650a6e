// In-tree only, not installed: the scene reader on a YAML tree, for a host that builds the tree
// itself (kelgrid_node, from its parameters).
#ifndef KELGRID_2D_HOST_SCENE_TREE_H
#define KELGRID_2D_HOST_SCENE_TREE_H

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

#include "kelgrid_2d/scene.h"

namespace kelgrid_2d {
namespace detail {

struct SceneTreeSource {
  // Relative paths (maps, plug-ins) are taken from this folder; with none they are refused,
  // naming what gives one (`base_hint`, such as "/kelgrid/scene_dir, the folder it is relative
  // to").
  std::string base_dir;
  std::string base_hint;
  // Keys of the root mapping that the host reads itself: left alone instead of refused.
  std::vector<std::string> host_keys;
};

// Reads and checks the scene of the tree's root mapping, as readSceneFile does a file's. Throws
// SceneError without a file or line.
Scene readSceneTree(const YAML::Node& root, const SceneTreeSource& source);

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_SCENE_TREE_H
