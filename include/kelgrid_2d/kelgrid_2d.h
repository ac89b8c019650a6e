#ifndef KELGRID_2D_KELGRID_2D_H
#define KELGRID_2D_KELGRID_2D_H

#include <geometry_msgs/Point.h>

#include <algorithm>
#include <boost/thread/recursive_mutex.hpp>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kelgrid_2d/cost_values.h"

namespace kelgrid_2d {

// One grid cell: column x along world x, row y along world y, both counted from the origin.
struct MapLocation {
  unsigned int x;
  unsigned int y;
};

// A rectangle of square cells of one uint8 cost each, stored row by row (column fastest, row 0 at
// the lowest world y). The grid checks no argument: cells inside the grid and an allocated array
// are the caller's preconditions, as for any per-cell container on a hot path.
//
// Locking: exactly initMaps, resetMaps, deleteMaps and resetMap take the grid's recursive mutex,
// each for its own length. A caller that shares a grid between threads serialises whole
// operations through getMutex().
class Kelgrid2D {
 public:
  Kelgrid2D(unsigned int size_x, unsigned int size_y, double resolution, double origin_x,
            double origin_y, unsigned char default_value);
  // A 0 x 0 grid without an array, resolution 0, origin (0, 0) and default value 0.
  Kelgrid2D();
  // An independent copy with its own array and mutex; it takes the source's default value.
  Kelgrid2D(const Kelgrid2D& map);
  // Copies sizes, resolution, origin and cells; keeps this grid's default value and mutex.
  Kelgrid2D& operator=(const Kelgrid2D& map);
  virtual ~Kelgrid2D();

  // Moves the origin by whole cells (truncated toward zero), keeping the costs of the area that
  // both placements cover; the rest becomes the default value (what resetMaps writes). Does
  // nothing for a move of less than one cell in both axes. Calls resetMaps once, by virtual call,
  // for the per-cell arrays of derived classes; the kept costs are written back after it, so they
  // survive whatever an override writes. Keeps its array; for the length of the call it holds the
  // kept rows in a scratch array (at most the grid's size), allocated before anything changes, so
  // a std::bad_alloc leaves the grid as it was.
  virtual void updateOrigin(double new_origin_x, double new_origin_y);

  // Makes this grid a copy of the cells of `source` between the cells holding the window's lower
  // left corner (included) and upper right corner (excluded). Returns false, with this grid left
  // unchanged, when source is this grid, a corner lies outside source or the extent is negative.
  bool copyKelgridWindow(const Kelgrid2D& source, double window_x, double window_y,
                         double window_width, double window_height);

  // The index is formed in size_t: for cells inside the grid it equals getIndex (the grid holds
  // fewer than 2^32 cells), and a caller's loop over a row then compiles to contiguous, vectorised
  // access instead of one 32-bit multiply-add per cell.
  unsigned char getCost(unsigned int mx, unsigned int my) const {
    return char_map_[static_cast<std::size_t>(my) * size_x_ + mx];
  }
  void setCost(unsigned int mx, unsigned int my, unsigned char cost) {
    char_map_[static_cast<std::size_t>(my) * size_x_ + mx] = cost;
  }

  // The world point at the centre of cell (mx, my); cells outside the grid give points outside.
  void mapToWorld(unsigned int mx, unsigned int my, double& wx, double& wy) const;
  // True when the point lies in the grid. A point left of or below the origin leaves the outputs
  // untouched; a point at or past the far edge writes its out-of-range indices.
  bool worldToMap(double wx, double wy, unsigned int& mx, unsigned int& my) const;
  // Indices truncated toward zero, not floored; saturated to the int range, NaN giving 0.
  void worldToMapNoBounds(double wx, double wy, int& mx, int& my) const;
  // Indices clamped to the grid's border cells (on a 0 x 0 grid, -1 at or past the origin).
  void worldToMapEnforceBounds(double wx, double wy, int& mx, int& my) const;

  unsigned int getIndex(unsigned int mx, unsigned int my) const { return my * size_x_ + mx; }
  void indexToCells(unsigned int index, unsigned int& mx, unsigned int& my) const {
    my = index / size_x_;
    mx = index - (my * size_x_);
  }

  // The cell array itself, writable; null while the grid holds no array.
  unsigned char* getCharMap() const { return char_map_; }
  unsigned int getSizeInCellsX() const { return size_x_; }
  unsigned int getSizeInCellsY() const { return size_y_; }
  // Distance from the origin to the centre of the last column (row), not the full width.
  double getSizeInMetersX() const { return (static_cast<double>(size_x_ - 1) + 0.5) * resolution_; }
  double getSizeInMetersY() const { return (static_cast<double>(size_y_ - 1) + 0.5) * resolution_; }
  double getOriginX() const { return origin_x_; }
  double getOriginY() const { return origin_y_; }
  double getResolution() const { return resolution_; }
  unsigned char getDefaultValue() const { return default_value_; }
  void setDefaultValue(unsigned char c) { default_value_ = c; }
  // The grid's own recursive mutex, through which callers sharing the grid serialise their use.
  boost::recursive_mutex* getMutex() const { return mutex_; }

  // Stamps cost_value into every cell of the polygon's column-wise fill. False, with no cell
  // written, when a vertex lies outside the grid; fewer than three vertices write nothing.
  bool setConvexPolygonCost(const std::vector<geometry_msgs::Point>& polygon,
                            unsigned char cost_value);
  // Appends the traced closed outline, edge after edge, both end cells of every edge included.
  void polygonOutlineCells(const std::vector<MapLocation>& polygon,
                           std::vector<MapLocation>& polygon_cells);
  // Appends the outline sorted by column, then every column filled from its lowest to its
  // highest outline cell. Fewer than three vertices append nothing.
  void convexFillCells(const std::vector<MapLocation>& polygon,
                       std::vector<MapLocation>& polygon_cells);

  // Writes the grid as a plain grey map ("P2"), row 0 first. False when the file cannot be
  // opened or any write or the close fails.
  bool saveMap(std::string file_name);

  // New size, resolution and origin; every cell becomes the default value.
  void resizeMap(unsigned int size_x, unsigned int size_y, double resolution, double origin_x,
                 double origin_y);
  // Writes the default value into columns [x0, xn) of rows [y0, yn).
  void resetMap(unsigned int x0, unsigned int y0, unsigned int xn, unsigned int yn);
  // A world distance as whole cells, rounded up; 0 for zero, negative or NaN distances and
  // UINT_MAX beyond the type.
  unsigned int cellDistance(double world_dist);

 protected:
  // Copies a region row by row, one block copy per row (one for all when rows are contiguous).
  // The regions must lie inside their arrays and must not overlap.
  template <typename data_type>
  void copyMapRegion(data_type* source_map, unsigned int sm_lower_left_x,
                     unsigned int sm_lower_left_y, unsigned int sm_size_x, data_type* dest_map,
                     unsigned int dm_lower_left_x, unsigned int dm_lower_left_y,
                     unsigned int dm_size_x, unsigned int region_size_x,
                     unsigned int region_size_y) {
    if (region_size_x == 0 || region_size_y == 0) return;
    data_type* sm_index =
        source_map + (static_cast<std::size_t>(sm_lower_left_y) * sm_size_x + sm_lower_left_x);
    data_type* dm_index =
        dest_map + (static_cast<std::size_t>(dm_lower_left_y) * dm_size_x + dm_lower_left_x);
    if (region_size_x == sm_size_x && region_size_x == dm_size_x) {
      std::memcpy(dm_index, sm_index,
                  static_cast<size_t>(region_size_x) * region_size_y * sizeof(data_type));
      return;
    }
    for (unsigned int i = 0; i < region_size_y; ++i) {
      std::memcpy(dm_index, sm_index, std::size_t{region_size_x} * sizeof(data_type));
      sm_index += sm_size_x;
      dm_index += dm_size_x;
    }
  }

  virtual void deleteMaps();
  virtual void resetMaps();
  // Replaces the array by an uninitialised one of size_x * size_y cells. A count beyond 32 bits
  // throws std::bad_array_new_length; on any failure the grid is left without an array.
  virtual void initMaps(unsigned int size_x, unsigned int size_y);

  // Traces the cells from (x0, y0) to (x1, y1), both included, handing each linear index to
  // `at`. max_length limits the traced length, measured along the line, in cells.
  template <class ActionType>
  void raytraceLine(ActionType at, unsigned int x0, unsigned int y0, unsigned int x1,
                    unsigned int y1, unsigned int max_length = UINT_MAX) {
    const int dx = static_cast<int>(x1 - x0);
    const int dy = static_cast<int>(y1 - y0);
    // Magnitudes in unsigned arithmetic: no overflow even for the most negative difference.
    const unsigned int abs_dx = dx < 0 ? 0u - static_cast<unsigned int>(dx) : x1 - x0;
    const unsigned int abs_dy = dy < 0 ? 0u - static_cast<unsigned int>(dy) : y1 - y0;

    const int offset_dx = sign(dx);
    const int offset_dy = static_cast<int>(static_cast<unsigned int>(sign(dy)) * size_x_);
    const unsigned int offset = y0 * size_x_ + x0;

    const bool x_drives = abs_dx >= abs_dy;
    const unsigned int abs_da = x_drives ? abs_dx : abs_dy;
    // The only floating point of a line: the step limit from the length limit. A limit of at
    // least |dx| + |dy| is beyond the Euclidean length by at least half a cell, so the scale is
    // exactly 1 and the limit the whole dominant length: no hypot for the common untruncated line.
    unsigned int steps = abs_da;
    if (static_cast<unsigned long long>(max_length) <
        static_cast<unsigned long long>(abs_dx) + abs_dy) {
      const double dist = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
      const double scale =
          dist == 0.0 ? 1.0 : std::min(1.0, static_cast<double>(max_length) / dist);
      steps = static_cast<unsigned int>(scale * abs_da);
    }

    if (x_drives) {
      bresenham2D(at, abs_dx, abs_dy, static_cast<int>(abs_dx / 2), offset_dx, offset_dy, offset,
                  steps);
      return;
    }
    bresenham2D(at, abs_dy, abs_dx, static_cast<int>(abs_dy / 2), offset_dy, offset_dx, offset,
                steps);
  }

  // Integer Bresenham stepping over linear indices: min(max_length, abs_da) steps along the
  // dominant axis, the action called before each step and once at the end.
  template <class ActionType>
  void bresenham2D(ActionType at, unsigned int abs_da, unsigned int abs_db, int error_b,
                   int offset_a, int offset_b, unsigned int offset, unsigned int max_length) {
    const unsigned int end = std::min(max_length, abs_da);
    // Unsigned arithmetic throughout: the index wraps modulo 2^32 by design, and the error term
    // is compared as unsigned.
    unsigned int error = static_cast<unsigned int>(error_b);
    const unsigned int step_a = static_cast<unsigned int>(offset_a);
    const unsigned int step_b = static_cast<unsigned int>(offset_b);
    // A long line whose every step lands in another row (each cell its own cache line) waits on
    // memory, and the stepping's branch, mispredicted at the irregular minor steps, throws away
    // the loads already under way. For those lines the same cells come without a branch: with
    // the error term below the dominant length and the minor length not above it, the minor
    // steps taken after i steps are floor((error + i abs_db) / abs_da), here a multiplication
    // by ceil(2^64 / abs_da), exact while every numerator x keeps x abs_da < 2^64 (abs_da <
    // 2^20). Lines of fewer than 64 steps and lines along rows step: there the branch is
    // cheaper. (The sensor layer clears its beams with a fill of its own.)
    if (end >= kClosedFormFrom && step_a + 1u > 2u && abs_db <= abs_da && error < abs_da &&
        abs_da < kClosedFormSteps) {
      const std::uint64_t inverse = ~std::uint64_t{0} / abs_da + 1;
      std::uint64_t numerator = error;
      for (unsigned int i = 0; i < end; ++i) {
        at(offset + minorSteps(numerator, inverse) * step_b);
        offset += step_a;
        numerator += abs_db;
      }
      at(offset + minorSteps(numerator, inverse) * step_b);
      return;
    }
    if (abs_db == 0 && error < abs_da) {
      // Along a row or a column: the error term never moves, so no minor step to test for.
      for (unsigned int i = 0; i < end; ++i) {
        at(offset);
        offset += step_a;
      }
      at(offset);
      return;
    }
    for (unsigned int i = 0; i < end; ++i) {
      at(offset);
      offset += step_a;
      error += abs_db;
      if (error >= abs_da) {
        offset += step_b;
        error -= abs_da;
      }
    }
    at(offset);
  }

  // Lines of kClosedFormFrom steps or more, dominant lengths below kClosedFormSteps, may take
  // bresenham2D's closed form.
  static constexpr unsigned int kClosedFormFrom = 64;
  static constexpr unsigned int kClosedFormSteps = 1u << 20;
  // floor(numerator / d) for inverse = ceil(2^64 / d), in the range bresenham2D keeps.
  static unsigned int minorSteps(std::uint64_t numerator, std::uint64_t inverse) {
    __extension__ typedef unsigned __int128 Wide;
    return static_cast<unsigned int>((static_cast<Wide>(numerator) * inverse) >> 64);
  }

  int sign(int x) { return x > 0 ? 1 : -1; }

  boost::recursive_mutex* mutex_;
  unsigned int size_x_;
  unsigned int size_y_;
  double resolution_;
  double origin_x_;
  double origin_y_;
  unsigned char* char_map_;
  unsigned char default_value_;

  // Action that appends the cell of each traced index to a list. Copies share the list.
  class PolygonOutlineCells {
   public:
    PolygonOutlineCells(const Kelgrid2D& kelgrid, const unsigned char* char_map,
                        std::vector<MapLocation>& cells)
        : kelgrid_(kelgrid), char_map_(char_map), cells_(cells) {}

    void operator()(unsigned int offset) {
      MapLocation loc;
      kelgrid_.indexToCells(offset, loc.x, loc.y);
      cells_.push_back(loc);
    }

   private:
    const Kelgrid2D& kelgrid_;
    [[maybe_unused]] const unsigned char* char_map_;  // held for actions that read costs
    std::vector<MapLocation>& cells_;
  };
};

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_KELGRID_2D_H
