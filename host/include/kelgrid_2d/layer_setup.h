#ifndef KELGRID_2D_LAYER_SETUP_H
#define KELGRID_2D_LAYER_SETUP_H

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kelgrid_2d/layer_stack.h"
#include "kelgrid_2d/observation_taker.h"
#include "kelgrid_2d/plugin_loader.h"
#include "kelgrid_2d/scene.h"
#include "kelgrid_2d/static_layer.h"

namespace kelgrid_2d {

// The one layer set-up of every host (kelgrid-compose, kelgrid_node, Python's compose): a scene's
// layers, footprint and zones into a LayerStack.

// A layer made from a scene entry, with the faces a host feeds.
struct SceneLayerHandle {
  std::shared_ptr<Layer> layer;
  std::shared_ptr<StaticLayer> map_layer;  // null for a layer that reads no map
  ObservationTaker* observer = nullptr;    // null for a layer that takes no observations
  // The footprint's inscribed radius when the layer took it as `inscribed_radius`, else NaN.
  double footprint_radius = std::numeric_limits<double>::quiet_NaN();
};

// What a host feeds beyond map files and scene observations.
struct LayerSetupHost {
  bool map_topics = false;      // layers may read their map from a topic
  bool sensor_sources = false;  // observation layers may name topics to feed them
};

// For each scene layer, in order: makes it (`static` as a plain StaticLayer, any other through
// `loader`, whose trust rule alone decides what may load); checks the entry against what the
// layer is: a map or topic for a StaticLayer and only for one, observations and sources only
// for an ObservationTaker (found by dynamic_cast: no host asks which plug-in a layer came
// from); sets a map layer's threshold and merge rule; hands every setting to
// Layer::setParameter, and the footprint's inscribed radius as `inscribed_radius` to a layer
// that knows it and is not given one; adds the layer to `stack` under its name. Throws
// SceneError naming the field; the stack may then hold some layers.
std::vector<SceneLayerHandle> setUpLayers(const Scene& scene, const PluginLoader& loader,
                                          LayerStack& stack, const LayerSetupHost& host);

// The scene's footprint as the stack's, stamped at the robot's pose every cycle (a host that
// follows a robot; kelgrid-compose stamps its poses itself).
void setUpFootprint(const Scene& scene, LayerStack& stack);

// The scene's zones on the stack, in order, keyed by their field (zones of one name both stay).
// A zone may reach beyond the master, or lie wholly outside it: the part inside is stamped, as
// LayerStack::setZone does, the same in every host. Throws SceneError on the zone's polygon for
// one too large to trace at the master's resolution.
void setUpZones(const Scene& scene, LayerStack& stack);

// Hands every observation-taking layer its scene observations, in order, once the master has its
// geometry. First bounds their work: each point's beam counts its length in master cells, at
// most the master's width plus height; more than kMaxObservationCells in all is refused, with
// nothing taken. Returns each layer's totals (zero for the others). Throws SceneError.
std::vector<ObservationResult> takeSceneObservations(const Scene& scene,
                                                     const std::vector<SceneLayerHandle>& layers,
                                                     const Kelgrid2D& master);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_LAYER_SETUP_H
