#ifndef KELGRID_2D_SRC_FILL_ELISION_H
#define KELGRID_2D_SRC_FILL_ELISION_H

namespace kelgrid_2d {

class Kelgrid2D;

namespace detail {

// The grid whose own resetMaps fill is to be skipped on this thread: updateOrigin has already
// written the reset-and-copied-back result into the cell array, and still calls resetMaps by
// virtual call so that classes keeping further per-cell arrays reset those.
extern thread_local const Kelgrid2D* fill_elided_for;

class FillElision {
 public:
  explicit FillElision(const Kelgrid2D* grid) : saved_(fill_elided_for) { fill_elided_for = grid; }
  ~FillElision() { fill_elided_for = saved_; }
  FillElision(const FillElision&) = delete;
  FillElision& operator=(const FillElision&) = delete;

 private:
  const Kelgrid2D* saved_;
};

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_FILL_ELISION_H
