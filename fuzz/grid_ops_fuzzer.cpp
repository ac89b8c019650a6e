// Sequences of grid operations on two grids of arbitrary geometry (resize, resets, single
// cells, origin shifts, window copies both ways, assignment, copies, coordinate conversion),
// each checked against a plain model of the documented behaviour after every step. The
// conversions are checked by their defining properties (the cell found holds the point, truncation
// toward zero, the round trip through the cell's centre), computed in long double, not by
// repeating their arithmetic. ASan and UBSan watch every block copy and every float-to-integer
// conversion on the way.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_grid.h"

namespace {

using kelgrid_2d::Kelgrid2D;

// What a grid should hold, kept the simplest way.
struct Model {
  unsigned int sx = 0, sy = 0;
  double res = 0.0, ox = 0.0, oy = 0.0;
  unsigned char def = 0;
  bool has_array = false;
  std::vector<unsigned char> cells;
  unsigned char& at(unsigned int c, unsigned int r) { return cells[size_t{r} * sx + c]; }
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The whole numbers that truncating, toward zero, the number of cells from `origin` to `w` may
// give, when a double computation of that count strays by a few units in the last place of the
// coordinates involved (w, the origin and the far edge size * res from it): one, two either side
// of a cell boundary, or a wide range where the cells are tiny against the coordinates.
// Saturated to the int range; NaN gives 0. Computed in long double.
struct Truncations {
  int64_t lo, hi;
  bool holds(int64_t v) const { return lo <= v && v <= hi; }
};
Truncations truncations(double origin, double res, double w, unsigned int size) {
  const auto toward_zero = [](long double v) -> int64_t {
    if (v >= INT_MAX) return INT_MAX;
    if (v <= INT_MIN) return INT_MIN;
    return static_cast<int64_t>(v < 0 ? std::ceil(v) : std::floor(v));
  };
  const long double d = static_cast<long double>(w) - origin;
  const long double q = d / res;
  if (std::isnan(q)) return {0, 0};
  if (std::isinf(q)) return q > 0 ? Truncations{INT_MAX, INT_MAX} : Truncations{INT_MIN, INT_MIN};
  const long double scale = std::fabs(static_cast<long double>(w)) +
                            std::fabs(static_cast<long double>(origin)) +
                            static_cast<long double>(res) * size;
  const long double tol = 8 * static_cast<long double>(DBL_EPSILON) * (std::fabs(q) + scale / res);
  Truncations t{toward_zero(q - tol), toward_zero(q + tol)};
  // A distance w - origin beyond the double range is infinite in double: saturated.
  if (std::fabs(d) >= DBL_MAX * (1 - 2 * static_cast<long double>(DBL_EPSILON))) {
    (d > 0 ? t.hi : t.lo) = d > 0 ? INT_MAX : INT_MIN;
  }
  return t;
}

void expectEqual(const Kelgrid2D& g, const Model& m) {
  FUZZ_CHECK(g.getSizeInCellsX() == m.sx && g.getSizeInCellsY() == m.sy);
  FUZZ_CHECK(sameBits(g.getResolution(), m.res));
  FUZZ_CHECK(sameBits(g.getOriginX(), m.ox) && sameBits(g.getOriginY(), m.oy));
  FUZZ_CHECK(g.getDefaultValue() == m.def);
  FUZZ_CHECK((g.getCharMap() != nullptr) == m.has_array);
  if (m.has_array && !m.cells.empty())
    FUZZ_CHECK(std::memcmp(g.getCharMap(), m.cells.data(), m.cells.size()) == 0);
}

struct Grid {
  Kelgrid2D grid;
  Model model;
};

void resize(FuzzedDataProvider& in, Grid& g) {
  unsigned int sx, sy;
  // Smaller than the tracing fuzzers' grids: the model walks every cell after every step.
  kelgrid_2d::fuzz::consumeSize(in, sx, sy, 1u << 18);
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) sx = 0;  // an empty axis
  const double res = kelgrid_2d::fuzz::consumeResolution(in);
  const double ox = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<double>(-50.0, 50.0)
                                     : in.ConsumeFloatingPoint<double>();
  const double oy = in.ConsumeFloatingPointInRange<double>(-50.0, 50.0);
  g.grid.resizeMap(sx, sy, res, ox, oy);
  Model& m = g.model;
  m.sx = sx, m.sy = sy, m.res = res, m.ox = ox, m.oy = oy, m.has_array = true;
  m.cells.assign(size_t{sx} * sy, m.def);
}

// A world coordinate on one axis: mostly near the grid, sometimes any double.
double nearAxis(FuzzedDataProvider& in, double origin, double res, unsigned int size) {
  return kelgrid_2d::fuzz::consumeCoordinate(in, origin, origin + res * (size == 0 ? 1 : size));
}

// One axis of worldToMapEnforceBounds: on a non-empty axis, a point below the origin (or NaN)
// gives 0 and any other the cell that holds it, clamped to the last cell; an empty axis gives -1
// (its last cell, wrapped) from the origin on, else 0.
void checkEnforcedAxis(int e, double w, double origin, double res, unsigned int size) {
  if (size == 0) {
    FUZZ_CHECK(e == (w >= origin ? -1 : 0));
    return;
  }
  FUZZ_CHECK(e >= 0 && static_cast<unsigned int>(e) < size);
  const Truncations t = truncations(origin, res, w, size);
  if (!(w >= origin)) {
    FUZZ_CHECK(e == 0);
    return;
  }
  const bool clamped = static_cast<unsigned int>(e) == size - 1 && t.hi >= int64_t{size};
  FUZZ_CHECK(t.holds(e) || clamped);
}

void checkConversions(const Kelgrid2D& g, const Model& m, double wx, double wy) {
  const Truncations tx = truncations(m.ox, m.res, wx, m.sx);
  const Truncations ty = truncations(m.oy, m.res, wy, m.sy);

  // worldToMap: a cell found holds the point (its world extent [c, c + 1) cells from the
  // origin contains it); no cell found means the point lies in none: below the origin, NaN, or
  // at or past the far edge.
  unsigned int mx = 12345, my = 67890;
  const bool inside = g.worldToMap(wx, wy, mx, my);
  if (inside) {
    FUZZ_CHECK(wx >= m.ox && wy >= m.oy);
    FUZZ_CHECK(mx < m.sx && my < m.sy && tx.holds(mx) && ty.holds(my));
    if (m.has_array) (void)g.getCost(mx, my);
  } else {
    FUZZ_CHECK(std::isnan(wx) || std::isnan(wy) || !(wx >= m.ox) || !(wy >= m.oy) ||
               tx.hi >= int64_t{m.sx} || ty.hi >= int64_t{m.sy});
  }
  if (wx < m.ox || wy < m.oy) FUZZ_CHECK(mx == 12345 && my == 67890);

  // The round trip: the centre of a cell found lies in that cell again, wherever the cell is
  // wide enough against the coordinates for its centre to be told from its edges (and the
  // centre is within the double range).
  if (inside && std::isfinite(m.ox) && std::isfinite(m.oy)) {
    const long double reach = std::fabs(static_cast<long double>(m.ox)) +
                              std::fabs(static_cast<long double>(m.oy)) +
                              (std::max(mx, my) + 1.0L) * m.res;
    if (m.res > 1e-9L * reach && reach < DBL_MAX / 2) {
      double cx, cy;
      g.mapToWorld(mx, my, cx, cy);
      unsigned int bx, by;
      FUZZ_CHECK(g.worldToMap(cx, cy, bx, by) && bx == mx && by == my);
    }
  }

  // worldToMapNoBounds: truncation toward zero of the cell count, below the origin too.
  int nx, ny;
  g.worldToMapNoBounds(wx, wy, nx, ny);
  FUZZ_CHECK(tx.holds(nx) && ty.holds(ny));
  if (inside) FUZZ_CHECK(nx == static_cast<int>(mx) && ny == static_cast<int>(my));

  int ex, ey;
  g.worldToMapEnforceBounds(wx, wy, ex, ey);
  checkEnforcedAxis(ex, wx, m.ox, m.res, m.sx);
  checkEnforcedAxis(ey, wy, m.oy, m.res, m.sy);
  // Inside the grid, clear of its far edge, it agrees with worldToMap. (Where the cells are tiny
  // against the coordinates, the far edge the grid computes can fall on the origin.)
  if (inside && tx.lo == tx.hi && ty.lo == ty.hi)
    FUZZ_CHECK(ex == static_cast<int>(mx) && ey == static_cast<int>(my));
}

void step(FuzzedDataProvider& in, Grid& a, Grid& b) {
  Kelgrid2D& g = a.grid;
  Model& m = a.model;
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      resize(in, a);
      break;
    case 1: {  // a rectangle back to the default value
      if (!m.has_array) break;
      const unsigned int x0 = in.ConsumeIntegralInRange<unsigned int>(0, m.sx);
      const unsigned int xn = in.ConsumeIntegralInRange<unsigned int>(x0, m.sx);
      const unsigned int y0 = in.ConsumeIntegralInRange<unsigned int>(0, m.sy);
      const unsigned int yn = in.ConsumeIntegralInRange<unsigned int>(y0, m.sy);
      g.resetMap(x0, y0, xn, yn);
      for (unsigned int r = y0; r < yn; ++r)
        for (unsigned int c = x0; c < xn; ++c) m.at(c, r) = m.def;
      break;
    }
    case 2: {  // a few cells, and sometimes a new default value
      if (!m.has_array || m.sx == 0 || m.sy == 0) break;
      const int n = in.ConsumeIntegralInRange<int>(1, 16);
      for (int i = 0; i < n; ++i) {
        const unsigned int c = in.ConsumeIntegralInRange<unsigned int>(0, m.sx - 1);
        const unsigned int r = in.ConsumeIntegralInRange<unsigned int>(0, m.sy - 1);
        const unsigned char v = in.ConsumeIntegral<unsigned char>();
        g.setCost(c, r, v);
        m.at(c, r) = v;
      }
      if (in.ConsumeBool()) {
        m.def = in.ConsumeIntegral<unsigned char>();
        g.setDefaultValue(m.def);
      }
      break;
    }
    case 3: {  // origin shift
      if (!m.has_array) break;
      double nx, ny;
      if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        nx = in.ConsumeFloatingPoint<double>();
        ny = in.ConsumeFloatingPoint<double>();
      } else {
        const int span =
            static_cast<int>(std::min<unsigned int>(2 * std::max(m.sx, m.sy) + 2, 1u << 20));
        nx = m.ox + (in.ConsumeIntegralInRange<int>(-span, span) +
                     in.ConsumeFloatingPointInRange<double>(-0.999, 0.999)) *
                        m.res;
        ny = m.oy + (in.ConsumeIntegralInRange<int>(-span, span) +
                     in.ConsumeFloatingPointInRange<double>(-0.999, 0.999)) *
                        m.res;
      }
      // The grid moves by whole cells: the cells from its origin to the wanted one, truncated
      // toward zero, which is what worldToMapNoBounds gives for the wanted origin (its own
      // properties are checked below).
      int shift_x, shift_y;
      g.worldToMapNoBounds(nx, ny, shift_x, shift_y);
      g.updateOrigin(nx, ny);
      if (shift_x == 0 && shift_y == 0) break;
      std::vector<unsigned char> moved(m.cells.size(), m.def);
      for (unsigned int r = 0; r < m.sy; ++r) {
        for (unsigned int c = 0; c < m.sx; ++c) {
          const int64_t oc = int64_t{c} + shift_x, orow = int64_t{r} + shift_y;
          if (oc >= 0 && oc < m.sx && orow >= 0 && orow < m.sy)
            moved[size_t{r} * m.sx + c] =
                m.cells[static_cast<size_t>(orow) * m.sx + static_cast<size_t>(oc)];
        }
      }
      m.cells.swap(moved);
      m.ox = m.ox + shift_x * m.res;
      m.oy = m.oy + shift_y * m.res;
      break;
    }
    case 4: {  // a window of the other grid; a refusal changes nothing
      const Model& s = b.model;
      if (!s.has_array) break;
      const double wx = nearAxis(in, s.ox, s.res, s.sx), wy = nearAxis(in, s.oy, s.res, s.sy);
      const double ww = in.ConsumeFloatingPointInRange<double>(-0.2, 1.2) * s.res * s.sx;
      const double wh = in.ConsumeFloatingPointInRange<double>(-0.2, 1.2) * s.res * s.sy;
      const bool copied = g.copyKelgridWindow(b.grid, wx, wy, ww, wh);
      unsigned int lx, ly, hx, hy;
      // The window runs between the cells that hold its corners, as worldToMap finds them (its
      // own properties are checked below).
      const bool want = b.grid.worldToMap(wx, wy, lx, ly) &&
                        b.grid.worldToMap(wx + ww, wy + wh, hx, hy) && hx >= lx && hy >= ly;
      FUZZ_CHECK(copied == want);
      if (!want) break;
      m.sx = hx - lx, m.sy = hy - ly, m.res = s.res, m.ox = wx, m.oy = wy, m.has_array = true;
      m.cells.resize(size_t{m.sx} * m.sy);
      for (unsigned int r = 0; r < m.sy; ++r)
        for (unsigned int c = 0; c < m.sx; ++c)
          m.at(c, r) = s.cells[size_t{ly + r} * s.sx + lx + c];
      break;
    }
    case 5: {  // never a window of itself; self-assignment changes nothing
      FUZZ_CHECK(!g.copyKelgridWindow(g, m.ox, m.oy, m.res, m.res));
      Kelgrid2D& same = g;
      g = same;
      break;
    }
    case 6: {  // assignment keeps the target's default value
      g = b.grid;
      const unsigned char def = m.def;
      m = b.model;
      m.def = def;
      break;
    }
    case 7: {  // a copy is equal and takes the source's default value
      const Kelgrid2D copy(g);
      expectEqual(copy, m);
      break;
    }
    case 8: {  // the conversions at points near and far
      const int n = in.ConsumeIntegralInRange<int>(1, 8);
      for (int i = 0; i < n; ++i) {
        const double wx = nearAxis(in, m.ox, m.res, m.sx), wy = nearAxis(in, m.oy, m.res, m.sy);
        checkConversions(g, m, wx, wy);
      }
      break;
    }
    default: {  // world distance to whole cells
      const double d = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                                        : in.ConsumeFloatingPointInRange<double>(-5.0, 50.0);
      const double q = std::ceil(d / m.res);
      const unsigned int want = !(q > 0.0)          ? 0u
                                : q >= 4294967295.0 ? UINT_MAX
                                                    : static_cast<unsigned int>(q);
      FUZZ_CHECK(g.cellDistance(d) == want);
      break;
    }
  }
  expectEqual(g, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Grid a{Kelgrid2D(), Model()}, b{Kelgrid2D(), Model()};
  resize(in, a);
  resize(in, b);
  // Give the second grid some content so window copies move something recognisable.
  for (size_t i = 0; i < b.model.cells.size(); ++i)
    b.grid.getCharMap()[i] = b.model.cells[i] = static_cast<unsigned char>(i * 7 + 3);

  const int steps = in.ConsumeIntegralInRange<int>(1, 24);
  for (int i = 0; i < steps && in.remaining_bytes() > 0; ++i) {
    if (in.ConsumeBool())
      step(in, a, b);
    else
      step(in, b, a);
  }
  return 0;
}
