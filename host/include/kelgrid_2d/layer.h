#ifndef KELGRID_2D_LAYER_H
#define KELGRID_2D_LAYER_H

#include <string>

namespace kelgrid_2d {

class Kelgrid2D;
class LayerStack;

// One source of costs in a layered master grid. A host creates layers (often through a plug-in),
// hands them to a LayerStack and lets the stack drive them each cycle: first updateBounds on
// every enabled layer, then, once the stack has reset that window of the master to its default
// value, updateCosts over the master cell window those bounds cover.
//
// Layers are owned through std::shared_ptr and are not copyable. The virtual functions are all
// defined out of line, so the type information lives in this library alone and dynamic_cast
// works between the host, the plug-ins and a user's program.
class Layer {
 public:
  Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Widens the world bounds [*min_x, *max_x] x [*min_y, *max_y] (metres) to cover every place
  // where what this layer writes into the master changed since the last cycle. The stack
  // recomposes the master cells that hold a point of the bounds (the cells holding the corners
  // included), so a layer reports a cell by any point inside it, best its centre. Layers are
  // asked in order and see the bounds as earlier layers left them: a layer whose costs reach
  // beyond a change (a clearance around obstacles) widens them by its reach. The robot pose is
  // given for layers that follow it. This base widens nothing.
  virtual void updateBounds(double pose_x, double pose_y, double pose_yaw, double* min_x,
                            double* min_y, double* max_x, double* max_y);
  // Writes this layer's costs into the master cells [first_x, end_x) x [first_y, end_y). This
  // base writes nothing.
  virtual void updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);
  virtual void deactivate();  // clears the enabled flag
  virtual void activate();    // sets the enabled flag
  // Forgets what the layer has gathered at run time. This base keeps nothing to forget.
  virtual void reset();
  virtual ~Layer();
  // Called after the stack's master grid was resized (LayerStack::resize).
  virtual void matchSize();
  // Called after the robot's footprint changed. Does nothing here.
  virtual void onFootprintChanged();
  // Called once by setup, after the stack and name are stored.
  virtual void onInitialize();
  // One named setting from a host's configuration (a scene field, a node parameter, a Python
  // keyword), so a host can configure a plug-in whose class it cannot see. Returns false for a
  // key this layer does not know; throws std::invalid_argument, naming the key, for a value it
  // refuses. This base knows no keys.
  virtual bool setParameter(const std::string& key, double value);
  // Called after LayerStack::updateOrigin moved the master by (cells_x, cells_y) whole cells
  // toward +x and +y (the master's origin is already the new one). A layer whose own grid is
  // kept aligned with the master moves it the same way, so that its costs stay at their world
  // positions; the master cells the move opened are recomposed at the next cycle anyway. This
  // base does nothing.
  virtual void matchOrigin(int cells_x, int cells_y);

  // Stores the owning stack (may be null) and the layer's name, then calls onInitialize.
  void setup(LayerStack* stack, const std::string& name);

  const std::string& getName() const { return name_; }
  // The stack this layer belongs to; null before setup and once the stack is gone.
  LayerStack* getLayerStack() const { return layer_stack_; }
  // Layers start enabled; a stack skips disabled layers in both passes of its update.
  bool isEnabled() const { return enabled_; }

 protected:
  LayerStack* layer_stack_;
  std::string name_;
  bool enabled_;

 private:
  friend class LayerStack;  // clears layer_stack_ when the stack dies before its layers
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_LAYER_H
