// The host framework: layers, the static-map layer, the plug-in loader and the layer stack.
#include <kelgrid_2d/column_observation_layer.h>
#include <kelgrid_2d/kelgrid_layer.h>
#include <kelgrid_2d/layer.h>
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/merge_rule.h>
#include <kelgrid_2d/observation_layer.h>
#include <kelgrid_2d/plugin_loader.h>
#include <kelgrid_2d/static_layer.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "arguments.h"
#include "bindings.h"
#include "cell_views.h"

namespace kelgrid_python {

namespace {

namespace kg = kelgrid_2d;

// A layer as the most derived class the module knows, so that a plug-in's layer (whose own
// class the module cannot see) still offers the static-map or grid operations it has.
py::object castLayer(const std::shared_ptr<kg::Layer>& layer) {
  // The order matters: StaticLayer derives from KelgridLayer, so testing for the general class
  // first would offer a plug-in's static layer without incoming_map and the merge settings. Put a
  // newly known class ahead of its bases. The cast pointers share ownership with the one passed
  // in.
  if (auto map_layer = std::dynamic_pointer_cast<kg::StaticLayer>(layer))
    return py::cast(map_layer);
  if (auto sensor_layer = std::dynamic_pointer_cast<kg::ObservationLayer>(layer))
    return py::cast(sensor_layer);
  if (auto column_layer = std::dynamic_pointer_cast<kg::ColumnObservationLayer>(layer))
    return py::cast(column_layer);
  if (auto grid_layer = std::dynamic_pointer_cast<kg::KelgridLayer>(layer))
    return py::cast(grid_layer);
  // A layer that matches none of the classes above is offered with what Layer itself has. A null
  // pointer fails each cast too and becomes None here.
  return py::cast(layer);
}

// The grid of a layer that keeps one.
const kg::Kelgrid2D* layerGrid(const kg::Layer& layer) {
  // KelgridLayer has Layer and Kelgrid2D as separate bases, so the way from one to the other goes
  // sideways through the whole object, which only dynamic_cast can do. The result is null for a
  // layer without a grid, and callers have to test it.
  return dynamic_cast<const kg::Kelgrid2D*>(&layer);
}

// A layer without a grid has no array that could be released, so it passes.
void requireNoLayerViews(const kg::Layer& layer, const char* operation) {
  if (const kg::Kelgrid2D* grid = layerGrid(layer)) requireNoViews(*grid, operation);
}

// A stack about to take a new geometry (a new apron, a master resized through its own
// operations) lets every layer match it, which may replace a layer's array.
void requireNoViewsIfRebuilding(const kg::LayerStack& stack, const char* operation) {
  // With no new geometry waiting this returns at once, so views of the layers' grids may stay
  // alive through ordinary cycles. Call it before the stack operation: afterwards the geometry may
  // have been taken and the arrays replaced.
  if (!stack.geometryPending()) return;
  // One viewed grid stops the operation for the whole stack, before any layer has been touched.
  for (const auto& l : stack.layers()) requireNoLayerViews(*l, operation);
}

// A map array of int8 or uint8 values, two-dimensional: rows from the lowest world y.
py::array mapBytes(const py::handle& data, const char* name) {
  // The checks build on one another: the borrow below makes no test of its own, and dtype and
  // dimensions can be asked only of an array. Lists are refused rather than converted, because a
  // conversion would have to choose a dtype for the caller.
  if (!py::isinstance<py::array>(data)) {
    throw py::type_error(std::string(name) + ": expected a numpy array of int8 or uint8, got " +
                         std::string(py::str(py::type::handle_of(data))));
  }
  auto a = py::reinterpret_borrow<py::array>(data);
  const char kind = a.dtype().kind();
  // Kind and item size are both needed. The kind alone would let int32 through, and a size of 1
  // alone would let in bool, whose kind is 'b'.
  if ((kind != 'i' && kind != 'u') || a.dtype().itemsize() != 1) {
    throw py::type_error(std::string(name) + ": expected dtype int8 or uint8, got " +
                         std::string(py::str(a.dtype())));
  }
  if (a.ndim() != 2) {
    throw py::value_error(std::string(name) + ": expected a 2-D array (rows, columns), got " +
                          std::to_string(a.ndim()) + " dimensions");
  }
  // copyBytes reads the memory as one block, row after row. A slice such as a[::2] or a transposed
  // array is laid out with strides, and here it gets a compact copy; an array that is already
  // compact is used as it is.
  return py::module_::import("numpy").attr("ascontiguousarray")(a);
}

// Needs an array that has passed through mapBytes, since it takes the number of elements as the
// number of bytes and expects no gaps. Bit patterns are kept: a uint8 255 is stored as the int8
// value -1, the same byte.
void copyBytes(const py::array& a, std::vector<int8_t>& out) {
  out.resize(static_cast<size_t>(a.size()));
  // An empty array or vector may have a null data pointer, and memcpy must not be given one even
  // for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), a.data(), out.size());
}

// Fills a local message first and touches the layer only in the last line, so an argument refused
// on the way leaves the layer with the map it had.
void incomingMap(kg::StaticLayer& layer, const MapArrayArg& data, double resolution,
                 const std::vector<double>& origin) {
  const py::array a = mapBytes(data.value, "data");
  // The length is settled here because origin[0] and origin[1] are read below without a further
  // test. Two numbers count as a yaw of 0.
  if (origin.size() != 2 && origin.size() != 3) {
    throw py::value_error("origin: expected (x, y) or (x, y, yaw), got " +
                          std::to_string(origin.size()) + " numbers");
  }
  // The layer lays the map on the grid cell for cell: a turned map cannot be (as read_map's
  // hosts, kelgrid-compose and the node refuse it too).
  if (origin.size() == 3 && origin[2] != 0.0) {
    // A NaN yaw ends here too, since NaN compares unequal to 0.0, while -0.0 passes. The length is
    // tested ahead of the value, so origin[2] is not read when only two numbers came.
    throw py::value_error("origin yaw is " + shortNumber(origin[2]) + ", only 0 is supported");
  }
  nav_msgs::OccupancyGrid map;
  // The shape is (rows, columns), so the height comes from axis 0 and the width from axis 1: shape
  // (5, 10) is a map 10 cells wide and 5 high. Swapping them would shear the picture, as the data
  // is one flat run of rows.
  map.info.height = toUnsigned(a.shape(0), "data rows");
  map.info.width = toUnsigned(a.shape(1), "data columns");
  // toResolution sees the full double before it is narrowed. The message then holds the nearest
  // float, about 0.0500000007 for 0.05, so the layer's resolution need not equal the number passed
  // in.
  map.info.resolution = static_cast<float>(toResolution(resolution, "resolution"));
  map.info.origin.position.x = toFinite(origin[0], "origin x");
  map.info.origin.position.y = toFinite(origin[1], "origin y");
  // With x, y and z at 0 this is the unit quaternion for no rotation, in keeping with the yaw of 0
  // demanded above.
  map.info.origin.orientation.w = 1.0;
  copyBytes(a, map.data);
  // A new map may bring a new cell array, so live views of this layer have to be ruled out just
  // before it is handed over. incomingUpdate has no such step, because it rewrites cells inside
  // the grid the layer already has.
  requireNoViews(layer, "incoming_map");
  layer.incomingMap(map);
}

// x and y name the window's lowest corner cell in the layer's own grid, and the window's size
// comes from the array's shape. Whether the window fits is left to the layer.
void incomingUpdate(kg::StaticLayer& layer, const MapArrayArg& data, long long x, long long y) {
  const py::array a = mapBytes(data.value, "data");
  map_msgs::OccupancyGridUpdate update;
  // Clamping and then comparing finds values that do not fit without narrowing them first:
  // 3000000000 is clamped to 2147483647, differs from x and raises below, while a value within
  // int32 comes through unchanged.
  update.x = static_cast<int32_t>(std::clamp<long long>(x, INT32_MIN, INT32_MAX));
  update.y = static_cast<int32_t>(std::clamp<long long>(y, INT32_MIN, INT32_MAX));
  if (update.x != x || update.y != y) throw py::value_error("incoming_update: x, y beyond int32");
  update.height = toUnsigned(a.shape(0), "data rows");
  update.width = toUnsigned(a.shape(1), "data columns");
  copyBytes(a, update.data);
  layer.incomingUpdate(update);
}

// A merge rule by its scene name, any but off (merge_enabled is that); ValueError for another
// word.
kg::MergeRule mergeRule(const std::string& name) {
  // An unknown word leaves the optional empty. kOff counts as found but is turned away as well, so
  // both cases go on to the message below.
  const auto rule = kg::mergeRuleOfName(name);
  if (rule && *rule != kg::MergeRule::kOff) return *rule;
  std::string names;
  // Each turn puts its separator in front of the name: nothing before the first, " or " before the
  // last one listed, a comma otherwise. With a count of 5, i runs from 0 to 3 and " or " falls at
  // i = 3, which reads "a, b, c or d". The list follows the enum as long as kOff stays last.
  for (std::size_t i = 0; i + 1 < kg::kMergeRuleCount; ++i)  // kOff is last
    names += std::string(i == 0                         ? ""
                         : i + 2 == kg::kMergeRuleCount ? " or "
                                                        : ", ") +
             kg::mergeRuleName(static_cast<kg::MergeRule>(i));
  throw py::value_error("merge_mode: expected " + names +
                        " (merge_enabled = False merges "
                        "nothing), got '" +
                        name + "'");
}

}  // namespace

// The order of registration matters: pybind11 refuses a class whose base it does not know yet, so
// Layer comes before KelgridLayer and that before StaticLayer. Kelgrid2D is a base too, so its
// class must have been created before this function runs.
void bindHost(py::module_& m) {
  // Held by shared_ptr, so a layer lives on while either Python or a stack still refers to it. No
  // constructor is bound here; objects come from a derived class or from create_layer.
  py::class_<kg::Layer, std::shared_ptr<kg::Layer>> layer(
      m, "Layer",
      "One source of costs in a LayerStack. Layers come from a PluginLoader or are made\n"
      "directly (StaticLayer); a stack drives them each cycle.");
  layer
      .def("__repr__",
           [](const py::object& self) {
             // The lambda takes the Python object, because the class name is read from its Python
             // type and so names the derived class. A static layer called walls prints as
             // <StaticLayer 'walls' of 200 x 100 cells>; a layer without a grid leaves out the
             // size.
             const auto& l = self.cast<const kg::Layer&>();
             std::string text = "<" +
                                std::string(py::str(py::type::handle_of(self).attr("__name__"))) +
                                " '" + l.getName() + "'";
             if (const kg::Kelgrid2D* g = layerGrid(l)) {
               text += " of " + std::to_string(g->getSizeInCellsX()) + " x " +
                       std::to_string(g->getSizeInCellsY()) + " cells";
             }
             return text + ">";
           })
      .def_property_readonly("name", &kg::Layer::getName, "The name given by LayerStack.add.")
      .def_property_readonly("enabled", &kg::Layer::isEnabled,
                             "A stack skips a disabled layer in its updates.")
      .def("activate", &kg::Layer::activate, "Enables the layer.")
      .def("deactivate", &kg::Layer::deactivate, "Disables the layer.")
      .def("reset", &kg::Layer::reset, "Forgets what the layer gathered at run time.")
      .def(
          "set_parameter",
          [](kg::Layer& self, const std::string& key, double value) {
            // An unknown key comes back as False and not as an exception, so a mistyped key goes
            // unnoticed unless the caller looks at the result.
            return self.setParameter(key, value);
          },
          py::arg("key"), py::arg("value"),
          "Sets one named setting (as a scene field would). False for a key this layer does not\n"
          "know; ValueError, naming the key, for a value it refuses.")
      .def(
          "update_bounds",
          [](kg::Layer& self, double pose_x, double pose_y, double pose_yaw,
             std::tuple<double, double, double, double> bounds) {
            // The four numbers are unpacked into local copies, which updateBounds changes through
            // pointers; the caller's tuple stays as it was. Passing one layer's result on as the
            // next layer's bounds gathers the area of several layers.
            auto [min_x, min_y, max_x, max_y] = bounds;
            self.updateBounds(pose_x, pose_y, pose_yaw, &min_x, &min_y, &max_x, &max_y);
            return py::make_tuple(min_x, min_y, max_x, max_y);
          },
          py::arg("pose_x"), py::arg("pose_y"), py::arg("pose_yaw"), py::arg("bounds"),
          "The world bounds (min_x, min_y, max_x, max_y) widened to what this layer writes.");

  // Naming both C++ bases gives Python the methods of each and lets such a layer be passed
  // wherever a Kelgrid2D is expected, for example as the source of copy_window.
  py::class_<kg::KelgridLayer, kg::Layer, kg::Kelgrid2D, std::shared_ptr<kg::KelgridLayer>>
      grid_layer(m, "KelgridLayer",
                 "A layer that keeps a grid of its own (it is a Kelgrid2D) and merges it into\n"
                 "the master grid.");
  // The merges differ in which cost wins. With 50 in this layer and 100 in the master, the maximum
  // leaves 100 and overwriting writes 50. The zone merge acts like overwriting until the master's
  // cost reaches INSCRIBED_INFLATED_OBSTACLE, which it leaves alone.
  grid_layer
      .def(
          "match_size",
          [](kg::KelgridLayer& self) {
            // The guard looks at this layer's own grid, since that is the one being resized and
            // its array may be replaced.
            requireNoViews(self, "match_size");
            self.matchSize();
          },
          "Sizes this layer's grid like its stack's master (nothing outside a stack).")
      .def("clear_area", &kg::KelgridLayer::clearArea, py::arg("first_x"), py::arg("first_y"),
           py::arg("end_x"), py::arg("end_y"), py::arg("invert") = false,
           "Writes default_value into the cells [first_x, end_x) x [first_y, end_y) (clipped), or\n"
           "into every cell outside them when invert is True.")
      .def("update_with_max", &kg::KelgridLayer::updateWithMax, py::arg("master"),
           py::arg("first_x"), py::arg("first_y"), py::arg("end_x"), py::arg("end_y"),
           "Merges into master's cells [first_x, end_x) x [first_y, end_y), clipped, keeping the\n"
           "larger cost; NO_INFORMATION cells of this layer leave the master as it is.")
      .def("update_with_overwrite", &kg::KelgridLayer::updateWithOverwrite, py::arg("master"),
           py::arg("first_x"), py::arg("first_y"), py::arg("end_x"), py::arg("end_y"),
           "Merges into master's cells, clipped, by overwriting (NO_INFORMATION writes nothing).")
      .def("update_with_zone", &kg::KelgridLayer::updateWithZone, py::arg("master"),
           py::arg("first_x"), py::arg("first_y"), py::arg("end_x"), py::arg("end_y"),
           "Merges into master's cells, clipped, as a zone: overwriting, except that master\n"
           "cells at or above INSCRIBED_INFLATED_OBSTACLE keep their cost.");

  // The operations of Layer and Kelgrid2D arrive through KelgridLayer. A plug-in's layer derived
  // from StaticLayer also reaches Python as this class, by way of castLayer, so whatever is bound
  // here is offered on those layers too.
  py::class_<kg::StaticLayer, kg::KelgridLayer, std::shared_ptr<kg::StaticLayer>> static_layer(
      m, "StaticLayer",
      "A layer built from a static map. The plain StaticLayer reads an occupancy map (255 or -1\n"
      "unknown, at or above the threshold lethal, else free); the plug-ins' layers (ostrel,\n"
      "pemmet, umbrey) read region maps into their own cost class.");
  // incoming_map and incoming_update are free functions whose first parameter is the layer, which
  // pybind11 binds like methods. Of the two merge settings, merge_mode names the exact rule, while
  // merge_by_max only tells the maximum from the others.
  static_layer
      .def(py::init([] { return std::make_shared<kg::StaticLayer>(); }),
           "No map yet, threshold 100, merging enabled and by maximum.")
      .def("incoming_map", &incomingMap, py::arg("data"), py::arg("resolution"),
           py::arg("origin") = std::vector<double>{0.0, 0.0},
           "Replaces the layer's grid by the map: `data` an int8 or uint8 array of shape (rows,\n"
           "columns), row 0 at the lowest world y, read as unsigned bytes; `resolution` metres\n"
           "per cell (stored as float32, as a map message holds it); `origin` the world (x, y)\n"
           "or (x, y, yaw) of cell (0, 0)'s lower-left corner, as read_map gives it. TypeError\n"
           "for another dtype, ValueError for a yaw other than 0, BufferError while a view of\n"
           "the layer's cells is alive.")
      .def("incoming_update", &incomingUpdate, py::arg("data"), py::arg("x"), py::arg("y"),
           "Re-reads the cells [x, x + columns) x [y, y + rows) from `data` (int8 or uint8, shape\n"
           "(rows, columns)). ValueError when the window does not lie inside the layer's grid.")
      .def_property(
          "region_threshold",
          [](const kg::StaticLayer& s) { return static_cast<int>(s.getRegionThreshold()); },
          [](kg::StaticLayer& s, long long v) {
            // The value is taken as long long, so toCost sees it whole: 256 cannot wrap to 0 on
            // its way into an unsigned char.
            s.setRegionThreshold(toCost(v, "region_threshold"));
          },
          "The map value (0..255) at and above which a cell belongs wholly to the layer's class;\n"
          "takes effect at the next map or update.")
      .def_property("merge_enabled", &kg::StaticLayer::isMergeEnabled,
                    &kg::StaticLayer::setMergeEnabled, "While False the layer merges nothing.")
      .def_property("merge_by_max", &kg::StaticLayer::isMergeByMax, &kg::StaticLayer::setMergeByMax,
                    "True: merge by maximum; False: merge by overwrite (or as a zone).")
      .def_property(
          "merge_mode",
          [](const kg::StaticLayer& s) { return kg::mergeRuleName(s.getMergeMode()); },
          [](kg::StaticLayer& s, const std::string& mode) { s.setMergeMode(mergeRule(mode)); },
          "How the layer merges into the master, as a scene's merge: names it: 'max' (the larger\n"
          "cost), 'overwrite', 'zone' (overwrite, except that master cells at or above\n"
          "INSCRIBED_INFLATED_OBSTACLE keep their cost) or 'marks' (lethal wins; other costs\n"
          "fill only unknown cells). ValueError for another word.");

  // Finding and opening a plug-in is left to the C++ loader; the code here converts the paths and
  // gives the resulting layer its Python class.
  py::class_<kg::PluginLoader>(m, "PluginLoader",
                               "Loads layer plug-ins by name (\"ostrel\" is libostrel.so in the\n"
                               "first search folder holding it) or by path.")
      .def(py::init([](const py::iterable& folders) {
             // A string is itself iterable, so without this test "/opt" would be taken for the
             // four folders "/", "o", "p" and "t".
             if (py::isinstance<py::str>(folders) || py::isinstance<py::bytes>(folders)) {
               throw py::type_error("trusted_folders: expected a list of folders, got one string");
             }
             std::vector<std::string> paths;
             for (const py::handle folder : folders)
               paths.push_back(toPath(folder, "trusted_folders"));
             // pybind11 would turn this exception into ValueError by itself; catching it here puts
             // the argument's name in front of the reason. Other exceptions pass through
             // unchanged.
             try {
               return std::make_unique<kg::PluginLoader>(
                   std::move(paths), "give FOLDER in PluginLoader(trusted_folders=[...])");
             } catch (const std::invalid_argument& e) {  // a folder that is not there
               throw py::value_error(std::string("trusted_folders: ") + e.what());
             }
           }),
           py::arg("trusted_folders") = py::tuple(),
           "Loads plug-ins only from `trusted_folders`, searched first, and the plug-in folder\n"
           "beside kelgrid_host: a plug-in is code that runs in this process, so choose the\n"
           "folders yourself, never from a file you read.")
      .def(
          "create_layer",
          [](const kg::PluginLoader& self, const PathArg& name_or_path) {
            // A plain cast would offer a plug-in's layer as a mere Layer, because the module has
            // no binding for the plug-in's own class.
            return castLayer(self.createLayer(toPath(name_or_path.value, "name_or_path")));
          },
          py::arg("name_or_path"),
          "A new layer from the plug-in's create_plugin; it keeps its plug-in loaded for as\n"
          "long as it lives. RuntimeError with the loader's reason when the plug-in cannot be\n"
          "found or loaded.")
      .def_property_readonly("search_folders", &kg::PluginLoader::searchFolders,
                             "The folders searched for a plug-in given by name, in order.")
      .def_static("default_plugin_folder", &kg::PluginLoader::defaultPluginFolder,
                  "The plug-in folder beside the loaded kelgrid_host library.");
  m.def("default_plugin_folder", &kg::PluginLoader::defaultPluginFolder,
        "The plug-in folder beside the loaded kelgrid_host library (as\n"
        "PluginLoader.default_plugin_folder()).");

  // The stack hands out its master by reference, so Python can resize the master behind the
  // stack's back; the stack then reports a pending geometry. For this reason add, update_origin,
  // update and set_zone look at the layers' views when a geometry is pending, while resize looks
  // at the master and each layer in any case. A new method that can lead to a rebuild needs the
  // same guard.
  py::class_<kg::LayerStack>(m, "LayerStack",
                             "A master grid and the layers that write into it, in the order\n"
                             "added. The master starts as 0 x 0 cells of NO_INFORMATION.")
      .def(py::init<>())
      .def(
          "add",
          [](kg::LayerStack& self, std::shared_ptr<kg::Layer> layer, const std::string& name) {
            // pybind11 turns None into an empty shared_ptr, which the next line would dereference.
            if (!layer) throw py::type_error("add: expected a Layer, got None");
            // Setting the layer up may size its grid, so its own views count although it is not in
            // the stack yet; the check after this one walks only the layers already added. Both
            // must stay ahead of the call to add, where the pointer is moved away.
            requireNoLayerViews(*layer, "add");
            requireNoViewsIfRebuilding(self, "add");
            self.add(std::move(layer), name);
          },
          py::arg("layer"), py::arg("name") = std::string(),
          "Appends the layer under `name` (\"layer_<position>\" when empty) and sets it up.")
      .def(
          "resize",
          [](kg::LayerStack& self, long long size_x, long long size_y, double resolution,
             double origin_x, double origin_y) {
            const GridGeometry g = toGridGeometry(size_x, size_y, resolution, origin_x, origin_y);
            // Layers may follow the master's size, so a view of any of them counts too.
            requireNoViews(self.master(), "resize");
            // All views are looked at before the resize begins, so a BufferError leaves the stack
            // whole at its old size and not with some layers resized and others not.
            for (const auto& l : self.layers()) requireNoLayerViews(*l, "resize");
            self.resize(g.size_x, g.size_y, g.resolution, g.origin_x, g.origin_y);
          },
          py::arg("size_x"), py::arg("size_y"), py::arg("resolution"), py::arg("origin_x") = 0.0,
          py::arg("origin_y") = 0.0,
          "Resizes the master (every cell NO_INFORMATION) and lets every layer match it.\n"
          "BufferError while a view of the master or of a layer's grid is alive.")
      .def(
          "update_origin",
          [](kg::LayerStack& self, double new_origin_x, double new_origin_y) {
            // Called for the check alone, as in the grid's own update_origin; the results are
            // dropped.
            toFinite(new_origin_x, "new_origin_x");
            toFinite(new_origin_y, "new_origin_y");
            // A move by whole cells needs a cell size, which a master that was not resized yet
            // does not have. The negated comparison refuses NaN as well.
            if (!(self.master().getResolution() > 0.0)) {
              throw py::value_error("update_origin: the master has no cells yet (resize first)");
            }
            // The move keeps the master's array, so the master's views are not asked about; the
            // layers' grids matter only if a new geometry is taken on the way.
            requireNoViewsIfRebuilding(self, "update_origin");
            self.updateOrigin(new_origin_x, new_origin_y);
          },
          py::arg("new_origin_x"), py::arg("new_origin_y"),
          "Moves the master with the robot by whole cells (truncated toward zero), keeping the\n"
          "costs of the area that stays covered; layers keep merging at their world places.\n"
          "In place: views of the master stay valid.")
      .def(
          "update",
          [](kg::LayerStack& self, double pose_x, double pose_y, double pose_yaw) {
            // The check comes before the cycle starts, so after a BufferError nothing has been
            // merged. The caller can drop the view and call update again.
            requireNoViewsIfRebuilding(self, "update");
            self.update(pose_x, pose_y, pose_yaw);
          },
          py::arg("pose_x") = 0.0, py::arg("pose_y") = 0.0, py::arg("pose_yaw") = 0.0,
          "One cycle at the robot's pose: the cells that changed since the last cycle are reset\n"
          "to NO_INFORMATION, every enabled layer merges into them in the order added, then\n"
          "the zones and the footprint are stamped. The master then equals a fresh composition.\n"
          "BufferError while a view of a layer's grid is alive and the stack is about to take a\n"
          "new geometry (a layer's margin changed, or the master was resized through its own\n"
          "operations), which may give the layers' grids new arrays.")
      .def(
          "set_footprint",
          [](kg::LayerStack& self, const PointsArg& footprint, long long cost) {
            // Both arguments are converted before the stack is changed, so a refused cost or point
            // leaves the earlier footprint in force. The points stay in the robot's frame; a cycle
            // places them at its pose.
            const unsigned char value = toCost(cost, "cost");
            self.setFootprint(toPolygon(footprint.value, "footprint"), value);
          },
          py::arg("footprint"), py::arg("cost") = static_cast<int>(kg::LETHAL_OBSTACLE),
          "The robot's footprint in its own frame (x forward, y left; metres), stamped with\n"
          "`cost` every cycle at the pose; fewer than three points stamp nothing. ValueError for\n"
          "a coordinate that is not finite.")
      .def_property_readonly(
          "footprint", [](const kg::LayerStack& self) { return fromPoints(self.getFootprint()); },
          "The footprint in the robot's frame, as an (n, 2) array.")
      .def_property_readonly(
          "footprint_cost",
          [](const kg::LayerStack& self) { return static_cast<int>(self.getFootprintCost()); },
          "The cost the footprint is stamped with.")
      .def_property_readonly(
          "placed_footprint",
          [](const kg::LayerStack& self) { return fromPoints(self.getPlacedFootprint()); },
          "The footprint placed at the last cycle's pose, in world coordinates.")
      .def_property_readonly("footprint_refused", &kg::LayerStack::isFootprintRefused,
                             "True when the last cycle's footprint had a vertex outside the\n"
                             "master and so was not stamped.")
      .def(
          "set_zone",
          [](kg::LayerStack& self, const std::string& name, const PointsArg& polygon,
             long long cost) {
            // The cost, the views and the polygon are all checked before setZone is entered, so a
            // refused call leaves an earlier zone of that name as it was.
            const unsigned char value = toCost(cost, "cost");
            requireNoViewsIfRebuilding(self, "set_zone");
            self.setZone(name, toPolygon(polygon.value, "polygon"), value);
          },
          py::arg("name"), py::arg("polygon"), py::arg("cost"),
          "Adds the named convex zone (world vertices), or replaces the one of that name in its\n"
          "place; stamped with `cost` after the layers from the next cycle on. ValueError for\n"
          "fewer than three vertices or a coordinate that is not finite.")
      .def("remove_zone", &kg::LayerStack::removeZone, py::arg("name"),
           "Removes the zone; False when there is none of that name.")
      .def("clear_zones", &kg::LayerStack::clearZones, "Removes every zone.")
      .def_property_readonly(
          "zones",
          [](const kg::LayerStack& self) {
            // The list is built anew on each access, so appending to it or deleting from it does
            // not change the stack; set_zone and remove_zone do that. Where zones overlap, the
            // order tells which was stamped later.
            py::list out;
            for (const kg::LayerStack::Zone& zone : self.getZones()) {
              out.append(
                  py::make_tuple(zone.name, fromPoints(zone.polygon), static_cast<int>(zone.cost)));
            }
            return out;
          },
          "The zones in stamping order, as (name, polygon, cost) tuples.")
      .def_property_readonly(
          "master", [](kg::LayerStack& self) -> kg::Kelgrid2D& { return self.master(); },
          py::return_value_policy::reference_internal,
          "The master grid (it keeps the stack alive).")
      .def_property_readonly(
          "layers",
          [](const kg::LayerStack& self) {
            // Each layer passes through castLayer and so shows the closest class the module knows.
            // The pointers are shared, not copied, so a setting changed on a layer from this list
            // takes effect in the stack.
            py::list out;
            for (const auto& l : self.layers()) out.append(castLayer(l));
            return out;
          },
          "The layers, in the order added.")
      .def_property_readonly(
          "updated_bounds",
          [](const kg::LayerStack& self) {
            // getUpdatedBounds fills these through references and is relied on to set all four.
            // The ends are excluded: (2, 3, 5, 4) means columns 2 to 4 of row 3, three cells.
            int x0, y0, xn, yn;
            self.getUpdatedBounds(x0, y0, xn, yn);
            return py::make_tuple(x0, y0, xn, yn);
          },
          "The cells [first_x, end_x) x [first_y, end_y) the last update may have changed; all\n"
          "0 when it changed nothing.");
}

}  // namespace kelgrid_python
