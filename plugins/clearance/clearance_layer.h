#ifndef KELGRID_2D_PLUGINS_CLEARANCE_LAYER_H
#define KELGRID_2D_PLUGINS_CLEARANCE_LAYER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kelgrid_2d/kelgrid_layer.h"

namespace kelgrid_2d {

// Raises the costs near lethal cells, so that paths keep clear of walls by the robot's size. It
// works on the master itself, after the layers before it in the stack have merged: each cell at
// distance d (metres, between cell centres) from the nearest lethal cell takes
// max(its cost, f(d)), where
//   f(d) = INSCRIBED_INFLATED_OBSTACLE                              for d <= inscribed radius,
//   f(d) = round((INSCRIBED_INFLATED_OBSTACLE - 1) * exp(-decay * (d - inscribed radius)))
//                                                                   up to the reach,
// and nothing changes beyond the reach (the reach wins where it is below the inscribed radius).
// Lethal cells stay lethal and unknown cells unknown, by the max rule; so does any cost above
// f(d), and a critical or preferred cell near a wall takes the raised cost.
//
// Exact and incremental: the distances come from the exact distance field of the master as it
// stood when this layer ran (kept in this layer's own grid, window by window), over the cycle's
// window, which the stack widens by the reach (margin) around what the earlier layers report. So
// a changed wall recomputes every cell it can reach, and a cycle's master equals that of a fresh
// stack. Zones and the footprint, stamped by the stack after all layers, are not inflated.
class ClearanceLayer : public KelgridLayer {
 public:
  ClearanceLayer();
  ~ClearanceLayer() override;

  // Metres (reach, inscribed radius) and 1/metres (decay); each throws std::invalid_argument,
  // keeping the old value, for a value that is negative or not finite. Any change recomputes the
  // whole master at the next cycle.
  void setReach(double metres);
  // Fixes the inscribed radius; until then it is the footprint's inscribed radius
  // (inscribedRadius in footprint.h) whenever the stack knows a footprint, else 0.
  void setInscribedRadius(double metres);
  // Back to following the footprint.
  void useFootprintInscribedRadius();
  void setDecay(double per_metre);
  double reach() const { return reach_; }
  double inscribedRadius() const { return inscribed_radius_; }
  double decay() const { return decay_; }

  // The cost f(d) this layer raises a cell to at `metres` from the nearest lethal cell; 0 beyond
  // the reach.
  unsigned char costAt(double metres) const;

  // "reach", "inscribed_radius" and "decay", as the setters; false for any other key.
  bool setParameter(const std::string& key, double value) override;

  // The reach: the stack widens what the layers before this one changed by it, since a changed
  // cell changes the distances of every cell within the reach of it.
  double margin() const override;
  // Raises the master cells [first_x, end_x) x [first_y, end_y) as described above.
  void updateCosts(Kelgrid2D& master, int first_x, int first_y, int end_x, int end_y) override;
  void matchSize() override;
  void onFootprintChanged() override;

 private:
  void changedEverything();
  // The cost of each squared distance in cells up to the margin (the reach in whole cells, up),
  // then 0 for "beyond": built when the settings or the resolution change.
  void buildTable();

  double reach_;
  double inscribed_radius_;
  double decay_;
  bool inscribed_fixed_ = false;
  double table_resolution_ = 0.0;
  unsigned int margin_ = 0;
  std::vector<unsigned char> cost_of_squared_;
  std::vector<std::uint32_t> squared_;  // one window's squared distances, reused
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_CLEARANCE_LAYER_H
