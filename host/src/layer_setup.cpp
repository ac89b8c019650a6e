// The one layer set-up: a scene's layers made, checked and configured, its zones and footprint.
#include "kelgrid_2d/layer_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "kelgrid_2d/footprint.h"
#include "kelgrid_2d/scene_limits.h"

namespace kelgrid_2d {

namespace {

// Extends an error position by one key and keeps its line: "layers[1]" with "plugin" gives
// "layers[1].plugin".
SceneWhere fieldOf(const SceneWhere& where, const std::string& key) {
  return SceneWhere{where.field + "." + key, where.line};
}

// "static" is built in and never reaches the loader; other names go to it. Whatever standard
// exception the loader throws becomes a SceneError at the entry's plugin field.
std::shared_ptr<Layer> makeLayer(const Scene& scene, const SceneLayer& entry,
                                 const PluginLoader& loader) {
  if (entry.plugin == "static") return std::make_shared<StaticLayer>();
  try {
    return loader.createLayer(entry.plugin);
  } catch (const std::exception& e) {
    std::string problem = e.what();
    // Nothing but its ending made the text a path: say so, and where it was read.
    const std::string& written = entry.plugin_written;
    if (!written.empty() && written != entry.plugin && written.find('/') == std::string::npos)
      problem = "'" + written + "' ends in .so, so it is a path, read " +
                (scene.source.empty() ? "in the scene's folder" : "beside the scene") + ": " +
                problem;
    throw SceneError(scene, fieldOf(entry.where, "plugin"), problem);
  }
}

// A layer's refusal names its key (Layer::setParameter); the message names the field already.
std::string withoutKey(const std::string& message, const std::string& key) {
  const std::string prefix = key + ": ";
  // compare with a message shorter than the prefix simply reports a difference, so such a message
  // is returned whole.
  return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

// The entry's fields against what the layer is.
void checkEntry(const Scene& scene, const SceneLayer& entry, const SceneLayerHandle& made,
                const LayerSetupHost& host) {
  const std::string plugin = "plug-in '" + entry.plugin + "'";
  // This check and the next make "the entry reads a map" and "the layer is a StaticLayer" agree.
  // setUpLayers relies on that when it passes on threshold and merge wherever map_layer is set.
  if (entry.readsMap() && !made.map_layer)
    throw SceneError(scene, fieldOf(entry.where, "plugin"),
                     plugin + " makes a layer that reads no map (not a StaticLayer)" +
                         (made.observer ? "; it takes observations: leave out map, topic, "
                                          "threshold and merge"
                                        : ""));
  if (!entry.readsMap() && made.map_layer)
    throw SceneError(scene, entry.where,
                     plugin +
                         " makes a layer that reads a map: give it one with map: (or, for "
                         "kelgrid_node, topic:)");
  // When both fields are given, observations is the one blamed.
  if ((!entry.observations.empty() || !entry.sources.empty()) && !made.observer)
    throw SceneError(scene,
                     fieldOf(entry.where, entry.observations.empty() ? "sources" : "observations"),
                     plugin +
                         " makes a layer that takes no observations (not an "
                         "ObservationTaker)");
  // The layer itself could take this field, but the running host cannot supply it. The same holds
  // for sources below.
  if (!entry.topic.empty() && !host.map_topics)
    throw SceneError(scene, fieldOf(entry.where, "topic"),
                     "a map topic is read by kelgrid_node only; here give the layer a map file "
                     "(map:)");
  if (!entry.sources.empty() && !host.sensor_sources)
    throw SceneError(scene, fieldOf(entry.where, "sources"),
                     "sources are topics, read by kelgrid_node only; here give the layer "
                     "observations");
}

void applySettings(const Scene& scene, const SceneLayer& entry, Layer& layer) {
  // A refused value is tried once more after the others, since one setting may bound another
  // (a sensor's obstacle heights: a new band may cross the old one), whatever their order.
  std::vector<const SceneSetting*> again;
  // With a layer that insists on min < max and starts at 0 to 1, settings min = 2, max = 3 go like
  // this: min is refused against the old 1, max is taken, and the second pass takes min. Accepted
  // values are not set again.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<const SceneSetting*> settings;
    if (pass == 0) {
      for (const SceneSetting& s : entry.settings) settings.push_back(&s);
    } else {
      // The swap empties again for this pass. The pointers stay valid because they refer to
      // entry.settings, which does not change here.
      settings.swap(again);
    }
    for (const SceneSetting* s : settings) {
      bool known = false;
      try {
        known = layer.setParameter(s->key, s->value);
      } catch (const std::invalid_argument& e) {
        // Only the second refusal is reported; by then the other settings have had their turn.
        if (pass == 1) throw SceneError(scene, s->where, withoutKey(e.what(), s->key));
        again.push_back(s);
        continue;
      }
      // An unknown key fails at once, in either pass, since no other setting could make it known.
      // Layer's own setParameter returns false, so a layer that does not override it takes no
      // settings.
      if (!known)
        throw SceneError(scene, s->where,
                         "not a setting of plug-in '" + entry.plugin +
                             "' (a layer has name, plugin, map, topic, threshold, merge, "
                             "observations, sources and the settings its plug-in takes)");
    }
  }
}

}  // namespace

// Makes, checks and configures each layer before adding it to the stack. Handles come back in the
// order of scene.layers, which takeSceneObservations needs to pair them by index. If an entry
// throws, the layers before it have already been added to the stack.
std::vector<SceneLayerHandle> setUpLayers(const Scene& scene, const PluginLoader& loader,
                                          LayerStack& stack, const LayerSetupHost& host) {
  std::vector<SceneLayerHandle> made;
  for (const SceneLayer& entry : scene.layers) {
    SceneLayerHandle layer;
    layer.layer = makeLayer(scene, entry, loader);
    // Both casts view the same object and give null when it is not of that kind. map_layer shares
    // ownership; observer is a bare pointer, valid only while something holds the layer.
    layer.map_layer = std::dynamic_pointer_cast<StaticLayer>(layer.layer);
    layer.observer = dynamic_cast<ObservationTaker*>(layer.layer.get());
    checkEntry(scene, entry, layer, host);
    if (layer.map_layer) {
      layer.map_layer->setRegionThreshold(entry.threshold);
      layer.map_layer->setMergeRule(entry.merge);
    }
    applySettings(scene, entry, *layer.layer);
    // A radius written in the scene wins over the one derived from the footprint.
    const bool has_radius =
        std::any_of(entry.settings.begin(), entry.settings.end(),
                    [](const SceneSetting& s) { return s.key == "inscribed_radius"; });
    // So that a clearance layer keeps paths clear by the robot's size.
    if (!has_radius && scene.footprint.size() >= 3) {
      try {
        const double radius = inscribedRadius(scene.footprint);
        // False means the layer has no such setting, which is no error here because the scene did
        // not ask for it. footprint_radius is recorded only for a layer that took the value.
        if (layer.layer->setParameter("inscribed_radius", radius)) layer.footprint_radius = radius;
      } catch (const std::invalid_argument& e) {
        throw SceneError(scene, SceneWhere{"footprint", 0}, e.what());
      }
    }
    // Added only after its settings are in, so whatever the stack triggers on adding finds a
    // configured layer.
    stack.add(layer.layer, entry.name);
    made.push_back(std::move(layer));
  }
  return made;
}

// A polygon or cost the stack refuses with invalid_argument becomes a SceneError that points at
// the scene's footprint.
void setUpFootprint(const Scene& scene, LayerStack& stack) {
  try {
    stack.setFootprint(scene.footprint, scene.footprint_cost);
  } catch (const std::invalid_argument& e) {
    throw SceneError(scene, SceneWhere{"footprint", 0}, e.what());
  }
}

void setUpZones(const Scene& scene, LayerStack& stack) {
  for (const SceneZone& zone : scene.zones) {
    try {
      stack.setZone(zone.where.field, zone.polygon, zone.cost);
    } catch (const std::invalid_argument& e) {
      // Zones before the refused one have already been given to the stack.
      throw SceneError(scene, fieldOf(zone.where, "polygon"), e.what());
    }
  }
}

// Works in two passes: the first adds up the beam cells of the scene's layers and may refuse the
// scene, the second hands the observations over. A scene over the limit therefore changes no
// layer. The result has one entry per scene layer.
std::vector<ObservationResult> takeSceneObservations(const Scene& scene,
                                                     const std::vector<SceneLayerHandle>& layers,
                                                     const Kelgrid2D& master) {
  // Bounded before any beam is traced: a far point seen with an endless clear range crosses the
  // whole grid, and a small scene can hold many.
  const double resolution = master.getResolution();
  // A straight beam cannot cross more cells than width plus height, so this caps one beam: 301 on
  // a 200 x 100 grid.
  const double most =
      static_cast<double>(master.getSizeInCellsX()) + master.getSizeInCellsY() + 1.0;
  double cells = 0.0;
  std::size_t points = 0;
  for (const SceneLayer& entry : scene.layers) {
    for (const SceneObservation& o : entry.observations) {
      for (const geometry_msgs::Point& p : o.points) {
        // In cells: a point 3 m and 4 m off along the axes, at 0.05 m per cell, counts 5 / 0.05 +
        // 1 = 101.
        const double length = std::hypot(p.x - o.origin.x, p.y - o.origin.y) / resolution + 1.0;
        // A NaN length would turn the sum into NaN, and the limit test would then never be true;
        // such a beam counts at the cap instead.
        cells += std::isfinite(length) ? std::min(length, most) : most;
      }
      points += o.points.size();
    }
    // The sum runs on across layers, so the limit applies to the whole scene, and the layer that
    // takes it over the limit is named.
    if (cells > static_cast<double>(kMaxObservationCells))
      throw SceneError(
          scene, fieldOf(entry.where, "observations"),
          "beams crossing up to " + shortNumber(cells) + " cells (" + std::to_string(points) +
              " points so far, on a grid of " + std::to_string(master.getSizeInCellsX()) + " x " +
              std::to_string(master.getSizeInCellsY()) + " cells), more than the limit of " +
              std::to_string(kMaxObservationCells));
  }

  // Layers without an observer keep a default result, so the indices still match the scene.
  std::vector<ObservationResult> results(scene.layers.size());
  for (std::size_t i = 0; i < scene.layers.size() && i < layers.size(); ++i) {
    if (!layers[i].observer) continue;
    for (const SceneObservation& o : scene.layers[i].observations) {
      try {
        // Observations go in scene order, and their results add up per layer. A refusal stops the
        // pass, with the earlier observations already taken.
        results[i] += layers[i].observer->takeObservation(o.origin, o.points, o.has_z);
      } catch (const std::invalid_argument& e) {
        throw SceneError(scene, o.where, e.what());
      }
    }
  }
  return results;
}

}  // namespace kelgrid_2d
