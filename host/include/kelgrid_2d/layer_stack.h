#ifndef KELGRID_2D_LAYER_STACK_H
#define KELGRID_2D_LAYER_STACK_H

#include <geometry_msgs/Point.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelgrid_2d/grid_snapshot.h"
#include "kelgrid_2d/kelgrid_2d.h"
#include "kelgrid_2d/layer.h"

namespace kelgrid_2d {

// What LayerStack::update throws when a layer's updateBounds or updateCosts throws a
// std::exception (other than std::bad_alloc, which passes unchanged): what() is "layer 'NAME' in
// updateCosts: " followed by the layer's message. The layer's exception object itself is not
// kept: its type may live in a plug-in that is unloaded before the caller handles this one.
class LayerError : public std::runtime_error {
 public:
  LayerError(const std::string& layer, const std::string& hook, const std::string& message);
  const std::string& layer() const { return layer_; }

 private:
  std::string layer_;
};

// A master grid, the layers that write into it (in the order they were added), named zones and
// the robot's footprint. The master starts as a 0 x 0 grid whose default value is
// NO_INFORMATION; resize gives it cells.
//
// Each update composes: within the cycle's windows the master is reset to its default value,
// then every enabled layer merges into it, then the zones are stamped, then the footprint at the
// pose. After any sequence of changes and updates the master holds what a new stack with the
// same layers, maps, zones and footprint gives after one update at the same pose: nothing
// written in an earlier cycle leaves a trail. The windows cover what changed since the last
// cycle, so a cycle in which nothing changed touches no cell.
//
// The apron: a layer that looks around a cell (Layer::margin, the clearance layer's reach) needs
// the cells around the master's edge as the layers before it compose them. The stack composes
// into a work grid reaching apron() cells beyond the master on every side (workGrid(); the
// master itself while no enabled layer has a margin), and copies the master's part into the
// master, row by row, after each window: the master holds the published window only, and each
// of its cells equals the same cell of a composition of the whole maps at that pose, walls just
// outside the window included.
//
// Threads: every member below that reads or changes the stack holds the master's mutex
// (master().getMutex(), recursive) for its whole length, except master() and layers(), which
// hand out references. Layers are not locked by the stack: a host that changes a layer (a new
// map, a merge setting) while another thread may run a cycle holds the master's mutex around
// that change, and around its own reads of master().
class LayerStack {
 public:
  // A named convex area stamped with one cost after the layers, before the footprint.
  struct Zone {
    std::string name;
    std::vector<geometry_msgs::Point> polygon;  // world coordinates
    unsigned char cost;
  };

  LayerStack();
  LayerStack(const LayerStack&) = delete;
  LayerStack& operator=(const LayerStack&) = delete;
  // Layers still owned elsewhere forget this stack (getLayerStack() becomes null).
  ~LayerStack();

  // Appends the layer and calls its setup with this stack and the name (an empty name becomes
  // "layer_<position>", counted from 0). The next cycle composes the whole master. Throws
  // std::invalid_argument, adding nothing, for a null layer, a layer that already belongs to a
  // stack (this one or another: a layer serves one stack, whose cycles consume its changes),
  // and a layer whose grid does not lie on the master's lattice (see checkLattice).
  void add(std::shared_ptr<Layer> layer, const std::string& name = std::string());

  // Resizes the master (every cell its default value), then calls every layer's matchSize. The
  // next cycle composes the whole master. Throws std::invalid_argument, changing nothing, when a
  // zone would be too large to trace on the new lattice (see setZone), or when a layer whose
  // grid keeps its own geometry does not lie on the new lattice (see checkLattice). A grid placed
  // exactly as the work grid is counts as one that follows it (matchSize gives it the new
  // geometry); should it keep its own after all, the next cycle refuses it.
  void resize(unsigned int size_x, unsigned int size_y, double resolution, double origin_x,
              double origin_y);

  // Throws std::invalid_argument naming the layer and both values when a grid of this resolution
  // and origin does not lie on the master's lattice: its resolution differs from the master's
  // by more than a millionth of it, or its origin lies more than a thousandth of a cell off a
  // whole number of master cells from the master's origin. Such a grid would merge cell for cell
  // at the wrong world place (the merges round its offset to a cell). Nothing is checked while
  // the master has no resolution. The stack checks every grid layer (a layer that is also a
  // Kelgrid2D) holding cells when it is added, at a resize and at every cycle; StaticLayer
  // checks a new map before taking it.
  void checkLattice(const std::string& layer, double resolution, double origin_x,
                    double origin_y) const;

  // Moves the master (and the work grid) with the robot, as Kelgrid2D::updateOrigin does (whole
  // cells, truncated toward zero; the kept cells keep their costs at their world positions, the
  // opened ones take the default value; in place, one pass over each array), then calls every
  // layer's matchOrigin with the cells moved. The kept cells already hold what a fresh
  // composition gives them (the layers stay at their world places, on the lattice), so the next
  // cycle composes only the opened strips, widened by the margins (apron()), with whatever else
  // changed. It reports the whole master all the same: every cell has another index, so a host
  // republishes the master whole. A move of less than a cell, or of a master without cells,
  // does nothing.
  void updateOrigin(double new_origin_x, double new_origin_y);

  // One cycle at the robot's pose (metres, radians):
  //   1. every enabled layer's updateBounds, in order, each handed an empty box (min_x = min_y =
  //      the largest double, max_x = max_y = the lowest), so that no layer can shrink what
  //      another reported; the master cells holding a point of each box are joined, and before
  //      each layer with a margin (Layer::margin) what the layers before it reported is widened
  //      by that margin. That is the window, widened by the cells of the footprint stamped last
  //      cycle and of the one placed now (when the placement or the cost changed), of the zones
  //      changed since the last cycle, of a grid layer whose geometry changed (its old and new
  //      extents), and of everything a resize, a move, an added layer, a layer enabled or
  //      disabled or a failed cycle left to compose; a window meeting the unchanged footprint
  //      takes its whole box, as the stamp is not clipped;
  //   2. the window is kept as a few rectangles that do not overlap (the changes, the strips a
  //      move opened, the footprint's boxes; overlapping ones are joined into their box), and
  //      each is composed whole before the next: reset to the master's default value, every
  //      enabled layer's updateCosts over it, in order, the zones stamped over it, in order, the
  //      footprint stamped at the pose where it lies, the master's part copied into the master.
  //      A layer's updateCosts may so be called more than once a cycle, over disjoint windows.
  // Nothing is written while the master has no cells.
  //
  // A layer that throws from updateBounds or updateCosts ends the cycle there: the whole window
  // (as far as it was known) stays to compose at the next cycle, whatever the layer consumed
  // of its changes, and the exception reaches the caller as a LayerError naming the layer
  // (std::bad_alloc and exceptions not derived from std::exception pass unchanged). Master cells
  // of the window may be half composed until a cycle succeeds; getUpdatedBounds reports the
  // window. A grid layer off the master's lattice (checkLattice) ends the cycle before anything
  // is written, with std::invalid_argument naming it, at every cycle until it is mended.
  //
  // Geometry changed behind the stack's back (the master or a layer resized, moved or assigned
  // through its own Kelgrid2D operations, as Python's resize_map, assign, copy_window and
  // load_map_file do) is noticed at the next call of the stack: a new geometry of the master is
  // taken as a resize to it (every layer's matchSize, the whole master composed), a new geometry
  // of a layer composes its old and new extents. Writes into the master's cells are a host's
  // own (see the documentation): kept until a cycle composes those cells.
  void update(double pose_x, double pose_y, double pose_yaw);

  // The cells the last update may have changed, [first, end) in master cells, clipped to the
  // master as it is now; all four 0 when it changed nothing; the whole master after a move. One
  // box round the rectangles composed: a host that publishes the master's changes publishes this
  // window.
  void getUpdatedBounds(int& first_x, int& first_y, int& end_x, int& end_y) const;

  // The robot's footprint in its own frame (x forward, y left; metres), stamped with `cost`
  // every cycle at the pose; fewer than three points stamp nothing. Calls every layer's
  // onFootprintChanged. Throws std::invalid_argument, keeping the old footprint, for a
  // coordinate that is not finite.
  void setFootprint(const std::vector<geometry_msgs::Point>& footprint, unsigned char cost);
  std::vector<geometry_msgs::Point> getFootprint() const;
  unsigned char getFootprintCost() const;
  // The footprint placed at the last cycle's pose, in world coordinates.
  std::vector<geometry_msgs::Point> getPlacedFootprint() const;
  // True when the last cycle's placed footprint had a vertex outside the master and so was not
  // stamped at all (the polygon stamp refuses such a polygon whole, rather than stamping a part
  // of it). The robot is then partly off the master: a host moves the master or warns.
  bool isFootprintRefused() const;

  // Adds the zone, or replaces the one of the same name in its place in the stamping order.
  // Cells are those the polygon stamp fills (every column between the leftmost and rightmost
  // vertex cell, from its lowest to its highest outline cell); a zone reaching beyond the master
  // is stamped where it covers the master. Takes effect at the next cycle. Throws
  // std::invalid_argument, changing nothing, for fewer than three vertices, a coordinate that is
  // not finite or a zone too large to trace at the master's resolution.
  void setZone(const std::string& name, const std::vector<geometry_msgs::Point>& polygon,
               unsigned char cost);
  // Removes the zone; false when there is none of that name.
  bool removeZone(const std::string& name);
  void clearZones();
  // The zones in stamping order.
  std::vector<Zone> getZones() const;

  // A read-only copy (grid_snapshot.h) of the master, or of `layer` when that is one of this
  // stack's layers and a grid, taken under the master's mutex: between two cycles, never within
  // one. A planning thread plans on it while cycles go on. Costs one allocation and one memcpy
  // of the grid. Throws std::invalid_argument for a layer not in this stack or not a grid.
  std::shared_ptr<const GridSnapshot> snapshot(const Layer* layer = nullptr) const;

  // The published grid: what hosts read, save and send.
  Kelgrid2D& master() { return master_; }
  const Kelgrid2D& master() const { return master_; }
  // The grid the layers compose into, the `master` their updateCosts receives: the master itself
  // while the apron is 0, else a grid reaching apron() cells beyond the master on every side, on
  // the master's lattice (its cell (apron(), apron()) is the master's cell (0, 0)). A layer that
  // keeps a grid cell for cell with what it merges into (KelgridLayer::matchSize) takes this
  // geometry. Taken as a reference, without the lock, like master().
  const Kelgrid2D& workGrid() const { return apron_ > 0 ? work_ : master_; }
  // The apron in cells: the sum over the enabled layers of ceil(margin() / resolution), as of
  // the last cycle (or resize). Each looking-around layer reads what the layers before it
  // composed within its margin, so chained margins add up.
  unsigned int apron() const { return static_cast<unsigned int>(apron_); }
  const std::vector<std::shared_ptr<Layer>>& layers() const { return layers_; }
  // True when the stack's next call (add, resize, updateOrigin, update, setZone) will take a new
  // geometry, and so call every layer's matchSize, which may give a layer's grid a new array: the
  // master's geometry was changed through its own operations, or the apron changes (a margin
  // changed, a layer with one was added, enabled or disabled). A host holding pointers into the
  // layers' arrays (Python's views) checks this first.
  bool geometryPending() const;

 private:
  // A rectangle of cells, [x0, x1) x [y0, y1); empty unless x0 < x1 and y0 < y1. 64-bit, so
  // that a box reaching beyond the grid can be widened before it is clipped.
  struct Window {
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool overlaps(const Window& w) const {
      return !empty() && !w.empty() && x0 < w.x1 && w.x0 < x1 && y0 < w.y1 && w.y0 < y1;
    }
    void add(const Window& w);
    void widen(long long cells);
    Window clipped(const Window& to) const;
    Window shifted(long long dx, long long dy) const;
  };
  // Rectangles no two of which overlap; join merges a new one with those it overlaps.
  using Windows = std::vector<Window>;
  static void join(Windows& windows, const Window& w);
  // A grid's placement as the stack last saw it.
  struct Geometry {
    unsigned int size_x = 0, size_y = 0;
    double resolution = 0.0, origin_x = 0.0, origin_y = 0.0;
    bool cells = false;  // holds an array
    bool operator==(const Geometry& g) const {
      return size_x == g.size_x && size_y == g.size_y && resolution == g.resolution &&
             origin_x == g.origin_x && origin_y == g.origin_y && cells == g.cells;
    }
    bool operator!=(const Geometry& g) const { return !(*this == g); }
  };
  // The same size and placement, whether or not both hold cells.
  static bool samePlace(const Geometry& a, const Geometry& b) {
    return a.size_x == b.size_x && a.size_y == b.size_y && a.resolution == b.resolution &&
           a.origin_x == b.origin_x && a.origin_y == b.origin_y;
  }
  static Geometry geometryOf(const Kelgrid2D& grid);
  // A zone's cells on the work grid's lattice: column first_column + i holds rows
  // low[i]..high[i].
  struct TracedZone {
    Zone zone;
    long long first_column = 0;
    std::vector<long long> low, high;
    Window box;  // clipped to the work grid
  };
  // The master and the work grid: a grid that moves in place by whole cells.
  class Grid : public Kelgrid2D {
   public:
    // As updateOrigin by (cells_x, cells_y) whole cells (the same origin arithmetic), in one
    // pass over the array instead of a copy out and back.
    void shiftByCells(int cells_x, int cells_y);
  };

  Kelgrid2D& work() { return apron_ > 0 ? static_cast<Kelgrid2D&>(work_) : master_; }
  // Cells of the work grid: all of it, and the part the master covers.
  Window wholeWork() const;
  Window masterPart() const;
  Window wholeMaster() const;
  // The cells of the work grid holding a point of the world box, not clipped (empty for an empty
  // or NaN box).
  Window worldBoundsToCells(double min_x, double min_y, double max_x, double max_y) const;
  // A grid's extent in work-grid cells, not clipped; empty without cells.
  Window extentOf(const Geometry& grid) const;
  // The margin of a layer in cells at this resolution.
  long long marginCells(const Layer& layer, double resolution) const;
  long long apronFor(double resolution) const;
  // Takes a new geometry of the master (changed by its own operations) or a new apron: the work
  // grid and the zones placed again, every layer's matchSize, everything left to compose.
  void syncGeometry();
  void rebuildWork();
  void retraceZones();
  void checkGridLayers() const;
  // Traces the zone on the lattice of `lattice` (its origin, resolution and size), its cells
  // moved by `offset` in both axes; throws std::invalid_argument as setZone describes.
  static void trace(TracedZone& zone, const Kelgrid2D& lattice, long long offset);
  // The master's lattice (origin, resolution) with the work grid's size: zones are traced on it,
  // moved by the apron, so the apron changes no rounding of theirs.
  class Lattice;
  Lattice zoneLattice() const;
  // The placed footprint's vertex cells on the work grid, found on the master; false when one
  // lies outside the master.
  bool footprintVertices(const std::vector<geometry_msgs::Point>& placed,
                         std::vector<MapLocation>& vertices) const;
  void stampFootprint(const std::vector<geometry_msgs::Point>& placed,
                      const std::vector<MapLocation>& vertices);
  void stampZone(const TracedZone& zone, const Window& window);

  Grid master_;
  Grid work_;            // the master with the apron round it; unused while the apron is 0
  long long apron_ = 0;  // cells
  std::vector<std::shared_ptr<Layer>> layers_;
  std::vector<bool> enabled_;            // each layer's flag at the last cycle
  std::vector<const Kelgrid2D*> grids_;  // each layer's own grid, null for a layer without one
  std::vector<Geometry> seen_;           // each grid's geometry at the last cycle
  Geometry master_seen_;                 // the master's geometry as the stack left it
  std::vector<TracedZone> zones_;
  std::vector<geometry_msgs::Point> footprint_;
  unsigned char footprint_cost_ = LETHAL_OBSTACLE;
  std::vector<geometry_msgs::Point> placed_;  // at the last cycle's pose
  bool footprint_refused_ = false;
  // Work-grid cells below.
  Window stamped_;              // the box of the footprint cells stamped last cycle
  bool stamped_valid_ = false;  // placed_ and stamped_ describe a cycle run since the last change
  Windows pending_;             // left to compose by resizes, added layers, zones, failed cycles
  Windows opened_;              // opened by moves since the last cycle, before the margins
  bool moved_ = false;          // a move since the last cycle: every index changed
  Window updated_;              // master cells: what the last cycle may have changed
  // Scratch of every cycle, kept for its capacity.
  std::vector<MapLocation> footprint_cells_;
  std::vector<geometry_msgs::Point> footprint_centres_;
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_LAYER_STACK_H
