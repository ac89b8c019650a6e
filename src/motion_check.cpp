// Pose and motion checks for planners: the first collision along a continuously moving footprint.
//
// The cells a footprint covers depend only on the cells holding its vertices (the column-wise
// fill of polygon_runs.h). Along a motion those change only when a vertex crosses a cell edge,
// so the motion is exactly the sequence of stretches between such crossings. For each vertex
// and axis the crossing moments are solved for: the coordinate, in cells, is
//     q(t) = base + t * slope + radius * cos(angle0 + t * turn)     (x; sin for y),
// monotone between the zeros of its derivative (at most a few, as |turn| <= pi), and each
// crossing of a whole number is found by safeguarded Newton steps on a bracket. One pose in the
// middle of each stretch stands for it, and forEachSweptRun reads the union of those poses in
// motion order, each cell once. Sampling poses at a step instead (as sweptPoses does) skips any
// stretch shorter than the step: a corner cell that only a brief vertex configuration covers.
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

constexpr double kMostCrossings = 1e7;

// Appends the moment of every crossing of a cell edge by the coordinate over [0, 1].
void crossings(const Coordinate& q, std::vector<double>& out) {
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
    if (std::fabs(c_hi - c_lo) + out.size() > kMostCrossings)
      throw std::invalid_argument(
          "checkMotion: the motion crosses more than ten million cell edges");
    if (c_hi > c_lo) {
      for (double j = c_lo + 1; j <= c_hi; ++j) out.push_back(solveCrossing(q, j, lo, hi, true));
    } else {
      for (double j = c_lo; j > c_hi; --j) out.push_back(solveCrossing(q, j, lo, hi, false));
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
  // A band up to NO_INFORMATION is a threshold: the max-only query reads robot-sized footprints
  // sixteen cells at a time and stops at the first cell that reaches it.
  if (band.highest == NO_INFORMATION) {
    const MaxCost result = footprintMaxCost(grid, footprint, pose, band.lowest);
    return result.inside && !result.reached;
  }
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

namespace {

// A piece [t0, t1] of the motion from a to b (turning `turn`): its end poses.
struct Piece {
  double t0, t1;
  Pose2D from, to;
  double turn;
};

Pose2D poseAt(const Pose2D& a, const Pose2D& b, double turn, double t) {
  if (t == 1.0) return b;
  return Pose2D{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.yaw + t * turn};
}

// The moments (fractions of the piece) at which its stretches begin: 0 and every distinct
// crossing of a cell edge by a vertex (crossings at one moment, as of two vertices sharing a
// coordinate, make one boundary, not a stretch of their own).
std::vector<double> stretchBegins(const Kelgrid2D& grid,
                                  const std::vector<geometry_msgs::Point>& footprint,
                                  const Piece& piece) {
  const double res = grid.getResolution();
  std::vector<double> events;
  for (const geometry_msgs::Point& p : footprint) {
    const double radius = std::hypot(p.x, p.y) / res;
    const double angle0 = piece.from.yaw + std::atan2(p.y, p.x);
    crossings(Coordinate{(piece.from.x - grid.getOriginX()) / res,
                         (piece.to.x - piece.from.x) / res, radius, angle0, piece.turn, false},
              events);
    crossings(Coordinate{(piece.from.y - grid.getOriginY()) / res,
                         (piece.to.y - piece.from.y) / res, radius, angle0, piece.turn, true},
              events);
  }
  std::sort(events.begin(), events.end());
  std::vector<double> begins{0.0};
  for (const double t : events)
    if (t - begins.back() > 1e-12) begins.push_back(t);
  return begins;
}

// The exact reading of one piece: one pose in the middle of each stretch, where its vertex
// cells are those of the whole stretch, and the swept union of those poses read in motion order.
// Returns the stretch that collides (begins.size() when none) and whether it is one outside.
std::size_t readPiece(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                      const Piece& piece, const std::vector<double>& begins, const CostBand& band,
                      bool& outside) {
  std::vector<Pose2D> poses(begins.size());
  for (std::size_t i = 0; i < begins.size(); ++i) {
    const double end = i + 1 < begins.size() ? begins[i + 1] : 1.0;
    poses[i] = poseAt(piece.from, piece.to, piece.turn, 0.5 * (begins[i] + end));
  }
  const unsigned char* map = grid.getCharMap();
  const std::size_t row_length = grid.getSizeInCellsX();
  bool hit = false;
  const std::size_t stopped =
      forEachSweptRun(grid, footprint, poses,
                      [&](std::size_t, unsigned int row, unsigned int column, std::size_t count) {
                        hit = runHits(map + std::size_t(row) * row_length + column, count, band);
                        return !hit;
                      });
  outside = stopped < poses.size() && !hit;
  return stopped;
}

// The motion in pieces short enough that the pre-check's bulge stays below a hundredth of the
// footprint's reach (a quarter radian of turn) and its hull hugs the sweep (eight cells of
// translation): in open space each piece is proven free by one read of its hull, and a piece
// near an obstacle costs its own stretches only. A collision is looked for piece by piece, in
// order, so a motion stops reading where it collides.
std::vector<Piece> pieces(const Kelgrid2D& grid, const Pose2D& a, const Pose2D& b, double turn) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const double n = std::max(
      {1.0, std::ceil(std::fabs(turn) / 0.25), std::ceil(length / (8.0 * grid.getResolution()))});
  if (!(n < kMostCrossings))
    throw std::invalid_argument("checkMotion: the motion crosses more than ten million cell edges");
  const std::size_t count = static_cast<std::size_t>(n);
  std::vector<Piece> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t0 = double(i) / n, t1 = i + 1 == count ? 1.0 : double(i + 1) / n;
    out[i] = Piece{t0, t1, poseAt(a, b, turn, t0), poseAt(a, b, turn, t1), turn * (t1 - t0)};
  }
  return out;
}

double reachOf(const std::vector<geometry_msgs::Point>& footprint) {
  double reach = 0.0;
  for (const geometry_msgs::Point& p : footprint) reach = std::max(reach, std::hypot(p.x, p.y));
  return reach;
}

}  // namespace

MotionCheck checkMotion(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                        const Pose2D& pose_a, const Pose2D& pose_b, const CostBand& band) {
  const double turn = std::remainder(pose_b.yaw - pose_a.yaw, 2.0 * M_PI);  // the shorter way
  if (std::isnan(turn + pose_a.x + pose_a.y + pose_b.x + pose_b.y))
    return collision(1, 0.0, 0.0, true);
  const double reach = reachOf(footprint);
  const std::vector<Piece> all = pieces(grid, pose_a, pose_b, turn);
  std::size_t stretches = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Piece& piece = all[i];
    if (footprint.size() >= 3 &&
        clearlyFree(grid, footprint, piece.from, piece.to, piece.turn, reach, band)) {
      ++stretches;
      continue;
    }
    const std::vector<double> begins = stretchBegins(grid, footprint, piece);
    bool outside = false;
    const std::size_t stopped = readPiece(grid, footprint, piece, begins, band, outside);
    if (stopped == begins.size()) {
      stretches += begins.size();
      continue;
    }
    // Fractions of the piece to fractions of the motion. The last valid pose is the middle of
    // the stretch before the colliding one: in this piece, or the previous piece's last stretch.
    const double span = piece.t1 - piece.t0;
    const double begins_at = piece.t0 + span * begins[stopped];
    double last_valid = 0.0;
    if (stopped > 0) {
      last_valid = piece.t0 + span * 0.5 * (begins[stopped - 1] + begins[stopped]);
    } else if (i > 0) {
      const Piece& before = all[i - 1];
      const double last = stretchBegins(grid, footprint, before).back();
      last_valid = before.t0 + (before.t1 - before.t0) * 0.5 * (last + 1.0);
    }
    return collision(stretches + stopped + 1, begins_at, last_valid, outside);
  }
  MotionCheck check;
  check.free = true;
  check.stretches = stretches;
  return check;
}

bool motionFree(const Kelgrid2D& grid, const std::vector<geometry_msgs::Point>& footprint,
                const Pose2D& pose_a, const Pose2D& pose_b, const CostBand& band) {
  // Most motions a sampling planner proposes collide, and a collision anywhere settles the
  // answer: the ends and a few poses in bisection order, each one footprint query, find most of
  // them before the exact reading starts.
  if (!footprintFree(grid, footprint, pose_b, band) ||
      !footprintFree(grid, footprint, pose_a, band))
    return false;
  const double turn = std::remainder(pose_b.yaw - pose_a.yaw, 2.0 * M_PI);
  for (int level = 1; level <= 3; ++level) {
    const int parts = 1 << level;
    for (int k = 1; k < parts; k += 2)
      if (!footprintFree(grid, footprint, poseAt(pose_a, pose_b, turn, double(k) / parts), band))
        return false;
  }
  return checkMotion(grid, footprint, pose_a, pose_b, band).free;
}

}  // namespace kelgrid_2d
