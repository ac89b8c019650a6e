// Point in polygon beside Boost.Geometry's within and the textbook even-odd loop in float.
#include <cmath>

#include "bench_util.h"
#include "kelgrid_2d/geometry.h"

#ifdef KELGRID_BENCH_HAVE_BOOST_GEOMETRY
#include <boost/geometry.hpp>
#endif

namespace kelgrid_bench {
namespace {

// A star-shaped polygon of n vertices around the origin (radius 1 to 2, so not convex beyond
// a few vertices), and 256 query points over its bounding box, about half of them inside.
std::vector<geometry_msgs::Point> polygon(int n) {
  std::vector<geometry_msgs::Point> out(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n, r = 1.5 + 0.5 * std::sin(7.0 * k);
    out[k].x = r * std::cos(a);
    out[k].y = r * std::sin(a);
  }
  return out;
}

struct Query {
  float x, y;
};

std::vector<Query> queries() {
  std::vector<Query> out;
  uint32_t s = 12345;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f * 4.0f - 2.0f;
  };
  for (int i = 0; i < 256; ++i) out.push_back({next(), next()});
  return out;
}

void intersectsPoint(benchmark::State& state) {
  const auto poly = polygon(int(state.range(0)));
  const auto qs = queries();
  for (auto _ : state) {
    int inside = 0;
    for (const Query& q : qs) inside += intersects(poly, q.x, q.y);
    benchmark::DoNotOptimize(inside);
  }
  setCells(state, double(qs.size()));
}

// The crossing-number loop as textbooks print it, on the same vertices rounded to float.
void evenOddAnchor(benchmark::State& state) {
  const auto poly = polygon(int(state.range(0)));
  const auto qs = queries();
  for (auto _ : state) {
    int inside = 0;
    for (const Query& q : qs) {
      bool c = false;
      const std::size_t n = poly.size();
      for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = static_cast<float>(poly[i].x), yi = static_cast<float>(poly[i].y);
        const float xj = static_cast<float>(poly[j].x), yj = static_cast<float>(poly[j].y);
        if (((yi > q.y) != (yj > q.y)) && (q.x < (xj - xi) * (q.y - yi) / (yj - yi) + xi)) c = !c;
      }
      inside += c;
    }
    benchmark::DoNotOptimize(inside);
  }
  setCells(state, double(qs.size()));
}

#ifdef KELGRID_BENCH_HAVE_BOOST_GEOMETRY
namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;

void withinAnchor(benchmark::State& state) {
  BgPolygon poly;
  for (const auto& p : polygon(int(state.range(0)))) bg::append(poly.outer(), BgPoint(p.x, p.y));
  bg::correct(poly);
  const auto qs = queries();
  for (auto _ : state) {
    int inside = 0;
    for (const Query& q : qs) inside += bg::within(BgPoint(q.x, q.y), poly);
    benchmark::DoNotOptimize(inside);
  }
  setCells(state, double(qs.size()));
}
#endif

void vertexCounts(benchmark::internal::Benchmark* b) { b->Arg(4)->Arg(20)->Arg(100); }

KELGRID_BENCHMARK("intersects", intersectsPoint)->Apply(vertexCounts);
KELGRID_BENCHMARK("even-odd loop", evenOddAnchor)->Apply(vertexCounts);
#ifdef KELGRID_BENCH_HAVE_BOOST_GEOMETRY
KELGRID_BENCHMARK("boost::geometry::within", withinAnchor)->Apply(vertexCounts);
#endif

}  // namespace
}  // namespace kelgrid_bench
