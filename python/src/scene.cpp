// Scenes from Python: the one scene reader and the composition kelgrid-compose runs.
#include <kelgrid_2d/cost_classes.h>
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/scene.h>
#include <kelgrid_2d/scene_compose.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "arguments.h"
#include "bindings.h"

namespace kelgrid_python {

namespace {

namespace kg = kelgrid_2d;

// Builds a new dict on each call from copied values, so a caller may change the result without
// touching the scene.
py::dict layerDict(const kg::SceneLayer& layer) {
  py::dict out;
  out["name"] = layer.name;
  out["plugin"] = layer.plugin;
  // An empty map string means the layer has none, and Python sees None for it rather than ''.
  out["map"] = layer.map.empty() ? py::object(py::none()) : py::object(py::str(layer.map));
  out["threshold"] = static_cast<int>(layer.threshold);
  out["merge"] = kg::mergeRuleName(layer.merge);
  py::dict settings;
  // Keys are unique in the dict, so if a key occurred twice the later value would win.
  for (const kg::SceneSetting& s : layer.settings) settings[py::str(s.key)] = s.value;
  out["settings"] = settings;
  out["observations"] = layer.observations.size();
  return out;
}

// Turns one pose's report into plain Python values. compose() calls it for each pose, so the keys
// set here are what scripts read.
py::dict poseReport(const kg::PoseReport& report) {
  py::dict out;
  out["footprint"] = fromPoints(report.footprint);
  out["vertices_outside"] = report.vertices_outside;
  // Derived here and not stored in the report: a footprint counts as stamped only when no vertex
  // lies outside, so a single vertex outside gives False.
  out["stamped"] = report.vertices_outside == 0;
  out["cells"] = report.cell_count;
  py::dict counts;
  // Classes with no cells are left out, so a reader must treat a missing class name as 0. With
  // counts of 12, 0 and 3 for three classes the dict has two entries.
  for (size_t c = 0; c < kg::kCostClassCount; ++c)
    if (report.counts[c] != 0)
      counts[kg::className(static_cast<kg::CostClass>(c))] = report.counts[c];
  out["counts"] = counts;
  out["zones"] = report.overlapped_zones;
  return out;
}

// Poses as (x, y) or (x, y, yaw) sequences, each finite.
std::vector<kg::ScenePose> toPoses(const py::handle& poses) {
  // A string is a sequence in Python too, so it is turned away by name before the sequence test. A
  // generator fails that test, since it is iterable but not a sequence.
  if (py::isinstance<py::str>(poses) || !py::isinstance<py::sequence>(poses))
    throw py::type_error("poses: expected a sequence of (x, y) or (x, y, yaw), got " +
                         std::string(py::repr(poses)));
  std::vector<kg::ScenePose> out;
  size_t i = 0;
  for (const py::handle item : poses) {
    // The index is part of each message, so a fault in the third pose is reported as poses[2].
    const std::string name = "poses[" + std::to_string(i) + "]";
    const auto values = py::cast<std::vector<double>>(item);
    if (values.size() != 2 && values.size() != 3)
      throw py::value_error(name + ": expected (x, y) or (x, y, yaw), got " +
                            std::to_string(values.size()) + " numbers");
    for (double v : values)
      if (!std::isfinite(v)) throw py::value_error(name + ": expected finite numbers");
    kg::ScenePose pose;
    // Carries the same poses[i] label as the errors above, where a pose read from a scene would
    // carry its own place.
    pose.where = kg::SceneWhere{name, 0};
    pose.x = values[0];
    pose.y = values[1];
    // A pair leaves the heading at 0: (1, 2) becomes x 1, y 2, yaw 0.
    pose.yaw = values.size() == 3 ? values[2] : 0.0;
    out.push_back(pose);
    ++i;
  }
  // An empty sequence comes through as an empty list, which compose() takes as no poses at all.
  return out;
}

}  // namespace

// Registers Scene, read_scene and compose on the module. Scene has no constructor bound, so Python
// gets one only from read_scene, and its properties are read-only. The shared_ptr holder matches
// the make_shared in read_scene.
void bindScene(py::module_& m) {
  py::class_<kg::Scene, std::shared_ptr<kg::Scene>>(
      m, "Scene",
      "A scene file read and checked by the reader every host shares (kelgrid-compose,\n"
      "kelgrid_node): layers, zones, footprint and poses. Made by read_scene; compose() it.")
      .def_property_readonly(
          "source", [](const kg::Scene& s) { return s.source; }, "The file it was read from.")
      .def_property_readonly(
          "layers",
          [](const kg::Scene& s) {
            // Each access builds a fresh list, so appending to scene.layers changes nothing in the
            // scene.
            py::list out;
            for (const kg::SceneLayer& layer : s.layers) out.append(layerDict(layer));
            return out;
          },
          "The layers in order, as dicts: name, plugin, map (an absolute path or None),\n"
          "threshold, merge, settings (a dict of numbers) and the number of observations.")
      .def_property_readonly(
          "zones",
          [](const kg::Scene& s) {
            py::list out;
            for (const kg::SceneZone& zone : s.zones)
              out.append(
                  py::make_tuple(zone.name, fromPoints(zone.polygon), static_cast<int>(zone.cost)));
            return out;
          },
          "The zones in order, as (name, polygon, cost) tuples.")
      .def_property_readonly(
          "footprint", [](const kg::Scene& s) { return fromPoints(s.footprint); },
          "The footprint in the robot's frame, as an (n, 2) array (empty without one).")
      .def_property_readonly(
          "footprint_cost", [](const kg::Scene& s) { return static_cast<int>(s.footprint_cost); },
          "The cost stamped under each pose.")
      .def_property_readonly(
          "poses",
          [](const kg::Scene& s) {
            // This is a copy as well: to compose with other poses, pass them to compose(poses=...)
            // instead of editing this list.
            py::list out;
            for (const kg::ScenePose& p : s.poses) out.append(py::make_tuple(p.x, p.y, p.yaw));
            return out;
          },
          "The poses, as (x, y, yaw) tuples.")
      .def_property_readonly(
          "output", [](const kg::Scene& s) { return s.output; },
          "The output folder the scene names, '' for none.");

  m.def(
      "read_scene",
      [](const PathArg& path) {
        const std::string file = toPath(path.value, "path");
        // Python strings may hold a null, but functions that take a C string stop at the first
        // one, so "a\0b" could open "a".
        if (file.find('\0') != std::string::npos)
          throw py::value_error("path: embedded null character");
        try {
          return std::make_shared<kg::Scene>(kg::readSceneFile(file));
        } catch (const kg::SceneError& e) {
          // Turned into ValueError here so that Python code sees the reader's message under the
          // exception the docstring promises.
          throw py::value_error(e.what());
        }
      },
      py::arg("path"),
      "Reads and checks a scene file (docs/scene-format.md) as kelgrid-compose does: paths in it\n"
      "are relative to its folder. ValueError with kelgrid-compose's message (file, line, field)\n"
      "for a scene it refuses.");

  // Checks the arguments first, then builds the loader, composes, and converts the result. Each
  // stage turns its own faults into a Python exception that names the argument or field.
  m.def(
      "compose",
      [](const kg::Scene& scene, const py::object& poses, const py::iterable& plugin_dirs) {
        std::vector<std::string> folders;
        // A string can be iterated, so without this test "abc" would be taken as the three folders
        // "a", "b" and "c".
        if (py::isinstance<py::str>(plugin_dirs) || py::isinstance<py::bytes>(plugin_dirs))
          throw py::type_error("plugin_dirs: expected a list of folders, got one string");
        for (const py::handle folder : plugin_dirs)
          folders.push_back(toPath(folder, "plugin_dirs"));
        // Poses given here replace the scene's own and are not added to them. None means the
        // scene's, while an empty list composes with no pose.
        const std::vector<kg::ScenePose> placed = poses.is_none() ? scene.poses : toPoses(poses);
        // Built in a lambda called on the spot, so the loader can be const while a bad folder
        // still becomes a ValueError. The folders are moved into it and must not be used
        // afterwards.
        const kg::PluginLoader loader = [&folders] {
          try {
            return kg::PluginLoader(std::move(folders),
                                    "give FOLDER in compose(plugin_dirs=[...])");
          } catch (const std::invalid_argument& e) {  // a folder that is not there
            throw py::value_error(std::string("plugin_dirs: ") + e.what());
          }
        }();
        // Declared outside the try so that the result outlives it and only the composition itself
        // is guarded.
        kg::SceneComposition composition;
        try {
          composition = kg::composeScene(scene, placed, loader);
        } catch (const kg::SceneError& e) {
          throw py::value_error(e.what());
        }
        py::list reports;
        for (const kg::PoseReport& report : composition.poses) reports.append(poseReport(report));
        // The stack is moved into a Python object first and the master is then fetched through
        // that object, so the grid returned belongs to a stack that Python owns. The composition's
        // stack must not be used after this.
        const py::object stack = py::cast(std::move(composition.stack));
        return py::make_tuple(stack.attr("master"), reports);
      },
      py::arg("scene"), py::arg("poses") = py::none(), py::arg("plugin_dirs") = py::tuple(),
      "Composes the scene as kelgrid-compose does and returns (master, reports): the master\n"
      "grid (a Kelgrid2D, which keeps its LayerStack alive) with every footprint that lies wholly\n"
      "in it stamped, and one dict per pose (the scene's, or `poses` as (x, y[, yaw]) tuples):\n"
      "footprint (world), vertices_outside, stamped, cells and counts (per cost class) under the\n"
      "footprint before any was stamped, and the zones it overlaps. Plug-ins load only from\n"
      "`plugin_dirs` and the installed plug-in folder. ValueError naming the field for a scene\n"
      "that cannot be composed.");
}

}  // namespace kelgrid_python
