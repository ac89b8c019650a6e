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
// What the stack promises a layer, and asks of it:
// - A layer serves one stack: LayerStack::add refuses a layer that belongs to a stack (its
//   changes are consumed by the cycles of the stack that asks for them). It is free again once
//   that stack is destroyed.
// - The stack calls the hooks with the master's mutex held, on the thread of the stack's caller.
//   A hook must not call the stack's add, resize, updateOrigin or update. A layer fed from a
//   thread of its own (a subscriber, a driver) changes its state holding the master's mutex
//   (getLayerStack()->master().getMutex(), recursive), as a host does.
// - The stack never calls reset(); hosts do (a recovery service). Disabled layers get no hook
//   of a cycle; enabling or disabling one composes the whole master.
// - A std::exception leaving updateBounds or updateCosts ends the cycle: the stack keeps the
//   whole window to compose at the next cycle and throws a LayerError naming the layer and the
//   hook, with the message copied (nothing of the layer's exception object is kept, so its type
//   may be the plug-in's own). std::bad_alloc and exceptions of other types pass unchanged.
//   Exceptions from the other hooks reach the caller unchanged.
// - A layer that is also a Kelgrid2D (a grid layer) must lie on the master's lattice (same
//   resolution, origin whole cells from the master's; LayerStack::checkLattice): the stack
//   refuses it when added, refuses a resize it would not fit, and stops every cycle while it
//   does not.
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
  // where what this layer writes into the master changed since the last cycle (new data, new
  // settings, a cost that changes with time). The stack hands each layer an empty box of its
  // own (*min_x = *min_y = the largest double, *max_x = *max_y = the lowest) and joins the
  // boxes, so a layer sees nothing of the others' and cannot shrink them; a box left empty
  // reports nothing. The stack recomposes the master cells that hold a point of the bounds (the
  // cells holding the corners included, beyond the master clipped away), so a layer reports a
  // cell by any point inside it, best its centre. A layer whose costs reach beyond a change of
  // the layers before it (a clearance around obstacles) says so with margin() rather than here.
  // The robot pose is given for layers that follow it. This base widens nothing.
  virtual void updateBounds(double pose_x, double pose_y, double pose_yaw, double* min_x,
                            double* min_y, double* max_x, double* max_y);
  // Writes this layer's costs into the cells [first_x, end_x) x [first_y, end_y) of `master`,
  // the grid the stack composes into (LayerStack::workGrid(): the master, or the master with the
  // apron round it when a layer has a margin), a window inside it (never empty, never beyond its
  // cells), which the stack reset to the default value and the layers before this one have
  // merged into. A cycle may compose several disjoint windows, each whole before the next, and
  // so call this once for each. The costs must be the same whatever the window: a cell's cost
  // may depend only on this layer's state and on what the layers before it wrote at that cell
  // (or, for a layer with a margin, within the margin of it). Cells outside the window hold what
  // earlier cycles composed (every layer, the zones and the footprint), not this cycle's: a
  // layer that looks around keeps its own copy of what it reads (as the clearance layer does).
  // This base writes nothing.
  virtual void updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y);
  virtual void deactivate();  // clears the enabled flag
  virtual void activate();    // sets the enabled flag
  // Forgets what the layer has gathered at run time. This base keeps nothing to forget.
  virtual void reset();
  virtual ~Layer();
  // Called after the stack's work grid took a new geometry: LayerStack::resize, a new apron (a
  // margin changed, a layer with one added, enabled or disabled), or a new geometry of the
  // master the stack noticed at its next call after it was resized through its own operations.
  // A layer that keeps a grid cell for cell with the stack takes LayerStack::workGrid()'s.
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
  // Called after LayerStack::updateOrigin moved the master (and the work grid) by (cells_x,
  // cells_y) whole cells toward +x and +y (the origins are already the new ones). A layer whose
  // own grid is kept aligned with the work grid moves it the same way, so that its costs stay
  // at their world positions. The next cycle composes only the cells the move opened (widened
  // by the margins): a layer whose costs at the kept cells change with the move (one that
  // follows the robot) reports those cells in its next updateBounds. This base does nothing.
  virtual void matchOrigin(int cells_x, int cells_y);
  // How far (metres) this layer looks around a cell: its cost at a cell may depend on what the
  // layers before it wrote within this distance of the cell (a clearance layer returns its
  // reach). The stack widens every change reported by the layers before this one by
  // ceil(margin / resolution) cells before this layer's turn, so such a layer reports only its
  // own changes in updateBounds, not the reach around the others'. Read at every cycle; a
  // layer whose margin changes reports its whole extent as changed. 0 (this base): the layer
  // reads nothing beyond the cells it writes. A value not above 0, or NaN, counts as 0.
  virtual double margin() const;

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
