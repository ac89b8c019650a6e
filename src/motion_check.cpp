// Pose and motion checks for planners: the first collision along a continuously moving footprint.
//
// The cells a footprint covers depend only on the cells holding its vertices (the column-wise
// fill of polygon_runs.h). Along a motion those change only when a vertex crosses a cell edge,
// so the motion is exactly the sequence of stretches between such crossings. For each vertex
// and axis the crossing moments are solved for: the coordinate, in cells, is
//     q(t) = base + t * slope + radius * cos(angle0 + t * turn)     (x; sin for y),
// monotone between the zeros of its derivative (at most a few, as |turn| <= pi), and each
// crossing of a whole number is found by safeguarded Newton steps on a bracket. Crossings are
// applied in time order, those at one moment (two vertices sharing a coordinate) together, and
// each stretch reads the cells its fill adds to what earlier stretches covered, column by
// column. Sampling poses at a step instead (as sweptFootprintCost does) skips any stretch
// shorter than the step: a corner cell that only a brief vertex configuration covers.
#include "kelgrid_2d/motion_check.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "footprint_place.h"
#include "polygon_runs.h"

namespace kelgrid_2d {

namespace {

// Whether a run of cells holds a cost in the band: one unsigned compare per cell, no branch,
// so the loop vectorises ((c - lowest) mod 256 <= highest - lowest exactly for c in the band).
inline bool runHits(const unsigned char* cells, std::size_t n, const CostBand& band) {
  const unsigned char lowest = band.lowest;
  const unsigned char span = static_cast<unsigned char>(band.highest - band.lowest);
  unsigned char hit = 0;
  for (std::size_t i = 0; i < n; ++i)
    hit |= static_cast<unsigned char>(static_cast<unsigned char>(cells[i] - lowest) <= span);
  return hit != 0;
}

// The fill of the vertex cells holds a cost in the band. Needs n >= 3.
bool fillHits(const Kelgrid2D& grid, const MapLocation* vertices, std::size_t n,
              const CostBand& band) {
  const unsigned char* map = grid.getCharMap();
  const std::size_t size_x = grid.getSizeInCellsX();
  bool hit = false;
  detail::forEachFillRun(vertices, n, [&](unsigned int y, unsigned int x, std::size_t count) {
    hit |= runHits(map + y * size_x + x, count, band);
  });
  return hit;
}

// One coordinate of one vertex along the motion, in cells from the grid's origin.
struct Coordinate {
  double base, slope, radius, angle0, turn;
  bool is_y;
  double at(double t) const {
    const double a = angle0 + t * turn;
    return base + t * slope + radius * (is_y ? std::sin(a) : std::cos(a));
  }
  double rate(double t) const {
    const double a = angle0 + t * turn;
    return slope + radius * turn * (is_y ? std::cos(a) : -std::sin(a));
  }
};

// The moment in [lo, hi] at which a coordinate monotone there passes `target`.
double solveCrossing(const Coordinate& q, double target, double lo, double hi, bool rising) {
  double q_lo = q.at(lo) - target, q_hi = q.at(hi) - target;
  double t = q_hi == q_lo ? lo : lo + (hi - lo) * (-q_lo) / (q_hi - q_lo);
  for (int i = 0; i < 60; ++i) {
    const double f = q.at(t) - target;
    if (f == 0.0) return t;
    if ((f < 0.0) == rising) {
      lo = t;
    } else {
      hi = t;
    }
    if (hi - lo <= 1e-15) break;
    const double d = q.rate(t);
    double next = d != 0.0 ? t - f / d : lo - 1.0;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    t = next;
  }
  return 0.5 * (lo + hi);
}

// The zero of the (monotone on [lo, hi]) derivative, when its sign changes there.
double solveTurningPoint(const Coordinate& q, double lo, double hi) {
  const bool rising = q.rate(lo) < 0.0;
  for (int i = 0; i < 60 && hi - lo > 1e-15; ++i) {
    const double mid = 0.5 * (lo + hi);
    if ((q.rate(mid) < 0.0) == rising) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

struct Crossing {
  double t;
  unsigned int vertex;
  bool is_y;
  int step;  // +1 or -1 cell
};

constexpr double kMostCrossings = 1e7;

// Appends every crossing of a cell edge by the coordinate over [0, 1]; the lowest and highest
// cell it reaches widen `low` and `high`.
void crossings(const Coordinate& q, unsigned int vertex, std::vector<Crossing>& out, long long& low,
               long long& high) {
  // Split [0, 1] where the derivative's trigonometric part turns (angle at a multiple of pi for
  // x's sine, at pi/2 plus a multiple of pi for y's cosine): on each piece the derivative is
  // monotone, so it has at most one zero, and q is monotone on either side of it.
  std::vector<double> cuts{0.0};
  if (q.turn != 0.0 && q.radius != 0.0) {
    const double offset = q.is_y ? 0.5 * M_PI : 0.0;
    const double a0 = q.angle0, a1 = q.angle0 + q.turn;
    const double from = std::min(a0, a1), to = std::max(a0, a1);
    for (double k = std::ceil((from - offset) / M_PI); offset + k * M_PI < to; ++k) {
      const double t = (offset + k * M_PI - a0) / q.turn;
      if (t > 0.0 && t < 1.0) cuts.push_back(t);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<double> pieces{0.0};
    cuts.push_back(1.0);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const double lo = cuts[i], hi = cuts[i + 1];
      if ((q.rate(lo) < 0.0) != (q.rate(hi) < 0.0) && q.rate(lo) != 0.0 && q.rate(hi) != 0.0)
        pieces.push_back(solveTurningPoint(q, lo, hi));
      pieces.push_back(hi);
    }
    cuts.swap(pieces);
  } else {
    cuts.push_back(1.0);
  }
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double lo = cuts[i], hi = cuts[i + 1];
    if (hi <= lo) continue;
    const double q_lo = q.at(lo), q_hi = q.at(hi);
    const double c_lo = std::floor(q_lo), c_hi = std::floor(q_hi);
    low = std::min(low, static_cast<long long>(std::min(c_lo, c_hi)));
    high = std::max(high, static_cast<long long>(std::max(c_lo, c_hi)));
    if (std::fabs(c_hi - c_lo) + out.size() > kMostCrossings)
      throw std::invalid_argument(
          "checkMotion: the motion crosses more than ten million cell edges");
    if (c_hi > c_lo) {
      for (double j = c_lo + 1; j <= c_hi; ++j)
        out.push_back({solveCrossing(q, j, lo, hi, true), vertex, q.is_y, +1});
    } else {
      for (double j = c_lo; j > c_hi; --j)
        out.push_back({solveCrossing(q, j, lo, hi, false), vertex, q.is_y, -1});
    }
  }
}

// The hull (counter-clockwise, Andrew's monotone chain) of the points.
std::vector<geometry_msgs::Point> hull(std::vector<geometry_msgs::Point> p) {
  std::sort(p.begin(), p.end(), [](const geometry_msgs::Point& a, const geometry_msgs::Point& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  auto cross = [](const geometry_msgs::Point& o, const geometry_msgs::Point& a,
                  const geometry_msgs::Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<geometry_msgs::Point> h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k > 1 ? k - 1 : k);
  return h;
}

// True when the widened hull of the two end footprints lies in the grid and holds no cell in
// the band, which proves the whole motion free. Every cell a stretch covers has its centre
// within one cell (per axis) of the footprint at some pose: half a cell from a vertex to its
// cell's centre, half a cell from an edge between centres to its traced cells. That footprint
// lies in the hull widened by the turn's bulge (each point's arc departs from its chord by at
// most reach * turn^2 / 8 per axis). And the hull's own fill holds every cell whose centre lies
// more than one cell inside it, by the same two halves. So widening by 2.5 cells plus the bulge
// covers every stretch.
bool clearlyFree(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                 const Pose2D& a, const Pose2D& b, double turn, double reach,
                 const CostBand& band) {
  const double pad = 2.5 * grid.getResolution() + reach * turn * turn / 8.0;
  std::vector<geometry_msgs::Point> corners;
  corners.reserve(8 * footprint.size());
  for (const Pose2D& pose : {a, b}) {
    const double c = std::cos(pose.yaw), s = std::sin(pose.yaw);
    for (const geometry_msgs::Point& p : footprint) {
      geometry_msgs::Point w;
      detail::placePoint(p, pose.x, pose.y, c, s, w.x, w.y);
      for (int corner = 0; corner < 4; ++corner) {
        geometry_msgs::Point q = w;
        q.x += corner & 1 ? pad : -pad;
        q.y += corner & 2 ? pad : -pad;
        corners.push_back(q);
      }
    }
  }
  const std::vector<geometry_msgs::Point> widened = hull(corners);
  if (widened.size() < 3) return false;
  detail::Scratch<MapLocation, detail::kLocalVertices> cells(widened.size());
  for (std::size_t i = 0; i < widened.size(); ++i)
    if (!grid.worldToMap(widened[i].x, widened[i].y, cells.data()[i].x, cells.data()[i].y))
      return false;
  return !fillHits(grid, cells.data(), widened.size(), band);
}

MotionCheck collision(std::size_t stretches, double begins, double last_valid, bool outside) {
  MotionCheck check;
  check.stretches = stretches;
  check.collision = begins;
  check.last_valid = last_valid;
  check.outside = outside;
  return check;
}

}  // namespace

bool footprintFree(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                   const Pose2D& pose, const CostBand& band) {
  const std::size_t n = footprint.size();
  detail::Scratch<MapLocation, detail::kLocalVertices> vertices(n);
  const double c = std::cos(pose.yaw), s = std::sin(pose.yaw);
  for (std::size_t k = 0; k < n; ++k) {
    double wx = 0.0, wy = 0.0;
    detail::placePoint(footprint[k], pose.x, pose.y, c, s, wx, wy);
    if (!grid.worldToMap(wx, wy, vertices.data()[k].x, vertices.data()[k].y)) return false;
  }
  return n < 3 || !fillHits(grid, vertices.data(), n, band);
}

MotionCheck checkMotion(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                        const Pose2D& pose_a, const Pose2D& pose_b, const CostBand& band) {
  const std::size_t m = footprint.size();
  const double turn = std::remainder(pose_b.yaw - pose_a.yaw, 2.0 * M_PI);  // the shorter way
  if (std::isnan(turn + pose_a.x + pose_a.y + pose_b.x + pose_b.y))
    return collision(1, 0.0, 0.0, true);
  double reach = 0.0;
  for (const geometry_msgs::Point& p : footprint) reach = std::max(reach, std::hypot(p.x, p.y));
  if (m >= 3 && clearlyFree(grid, footprint, pose_a, pose_b, turn, reach, band)) {
    MotionCheck check;
    check.free = true;
    check.stretches = 1;
    return check;
  }

  // Every vertex's two coordinates as functions of t, and their crossings.
  const double res = grid.getResolution();
  std::vector<Coordinate> coordinates;
  coordinates.reserve(2 * m);
  std::vector<Crossing> events;
  long long low_x = LLONG_MAX, high_x = LLONG_MIN, low_y = LLONG_MAX, high_y = LLONG_MIN;
  for (unsigned int k = 0; k < m; ++k) {
    const double radius = std::hypot(footprint[k].x, footprint[k].y) / res;
    const double angle0 = pose_a.yaw + std::atan2(footprint[k].y, footprint[k].x);
    const Coordinate x{(pose_a.x - grid.getOriginX()) / res,
                       (pose_b.x - pose_a.x) / res,
                       radius,
                       angle0,
                       turn,
                       false};
    const Coordinate y{(pose_a.y - grid.getOriginY()) / res,
                       (pose_b.y - pose_a.y) / res,
                       radius,
                       angle0,
                       turn,
                       true};
    crossings(x, k, events, low_x, high_x);
    crossings(y, k, events, low_y, high_y);
    coordinates.push_back(x);
    coordinates.push_back(y);
  }
  std::sort(events.begin(), events.end(),
            [](const Crossing& a, const Crossing& b) { return a.t < b.t; });

  // The vertex cells of the first stretch, in signed cells (a vertex may leave the grid).
  std::vector<long long> cx(m), cy(m);
  for (unsigned int k = 0; k < m; ++k) {
    cx[k] = static_cast<long long>(std::floor(coordinates[2 * k].at(0.0)));
    cy[k] = static_cast<long long>(std::floor(coordinates[2 * k + 1].at(0.0)));
  }
  const long long size_x = grid.getSizeInCellsX(), size_y = grid.getSizeInCellsY();
  // Per column of the columns the motion reaches (clipped to the grid), the rows already read:
  // one interval, grown while stretches overlap it, which they do along a continuous motion.
  const long long first_column = std::max(0LL, low_x);
  const long long end_column = std::min(size_x, high_x + 1);
  const std::size_t columns =
      end_column > first_column ? static_cast<std::size_t>(end_column - first_column) : 0;
  std::vector<long long> read_low(columns, 1), read_high(columns, 0);
  std::vector<MapLocation> vertices(m);
  std::vector<unsigned int> range_low, range_high;
  const unsigned char* map = grid.getCharMap();
  const std::size_t row_length = grid.getSizeInCellsX();

  // Reads the stretch's cells not read before; true on a cell in the band.
  auto stretchHits = [&]() {
    if (m < 3) return false;
    const detail::CellBox box = detail::boundingBox(vertices.data(), m);
    const std::size_t width = std::size_t(box.max_x - box.min_x) + 1;
    range_low.resize(width);
    range_high.resize(width);
    detail::traceColumnRanges(vertices.data(), m, box, range_low.data(), range_high.data());
    bool hit = false;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t column = box.min_x + i;
      const long long lo = range_low[i], hi = range_high[i];
      long long& done_lo = read_low[column - first_column];
      long long& done_hi = read_high[column - first_column];
      auto readRows = [&](long long from, long long to) {
        for (long long r = from; r <= to; ++r)
          hit |= band.contains(map[static_cast<std::size_t>(r) * row_length + column]);
      };
      if (done_lo > done_hi || hi < done_lo - 1 || lo > done_hi + 1) {
        // Nothing read in this column yet, or apart from what was: read it all, keep the longer.
        readRows(lo, hi);
        if (done_lo > done_hi || hi - lo > done_hi - done_lo) {
          done_lo = lo;
          done_hi = hi;
        }
      } else {
        readRows(lo, std::min(hi, done_lo - 1));
        readRows(std::max(lo, done_hi + 1), hi);
        done_lo = std::min(done_lo, lo);
        done_hi = std::max(done_hi, hi);
      }
    }
    return hit;
  };

  double begins = 0.0, previous_begins = 0.0;
  std::size_t stretches = 0;
  std::size_t next = 0;
  for (;;) {
    ++stretches;
    bool outside = false;
    for (unsigned int k = 0; k < m; ++k) {
      outside |= cx[k] < 0 || cy[k] < 0 || cx[k] >= size_x || cy[k] >= size_y;
      vertices[k] = MapLocation{static_cast<unsigned int>(cx[k]), static_cast<unsigned int>(cy[k])};
    }
    if (outside || stretchHits()) {
      const double last_valid = stretches == 1 ? 0.0 : 0.5 * (previous_begins + begins);
      return collision(stretches, begins, last_valid, outside);
    }
    if (next == events.size()) break;
    // The next moment and every crossing at it.
    previous_begins = begins;
    begins = events[next].t;
    while (next < events.size() && events[next].t - begins <= 1e-12) {
      const Crossing& e = events[next++];
      (e.is_y ? cy : cx)[e.vertex] += e.step;
    }
  }
  MotionCheck check;
  check.free = true;
  check.stretches = stretches;
  return check;
}

}  // namespace kelgrid_2d
