/*
 * Checks how the grid outlines and fills polygons: first against hand-written cell lists, then on
 * random polygons against a slower statement of the same result. Small helpers turn cell pairs
 * into MapLocation and back, so the expectations can be plain pairs, ordered sets and blocks. The
 * random tests draw a grid and a polygon from one seeded generator, so a seed fixes the whole
 * case. Stamping through setConvexPolygonCost is compared byte by byte with writing out the list
 * from convexFillCells, and that list is in turn compared with one rebuilt from
 * polygonOutlineCells.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "test_grid.h"

using kelgrid_2d::MapLocation;
using kelgrid_2d::test::TestGrid;
using ::testing::ElementsAreArray;

namespace {

using Cell = std::pair<unsigned int, unsigned int>;

std::vector<MapLocation> locations(const std::vector<Cell>& cells) {
  std::vector<MapLocation> out;
  for (const Cell& c : cells) out.push_back(MapLocation{c.first, c.second});
  return out;
}

// Pairs bring the equality and ordering that the sets, matchers and sorting checks here rely on;
// the ordering is by column first, then row.
std::vector<Cell> pairs(const std::vector<MapLocation>& cells) {
  std::vector<Cell> out;
  for (const MapLocation& c : cells) out.emplace_back(c.x, c.y);
  return out;
}

// The tracer appends to the list it is given, so the trace starts from an empty one and holds this
// polygon's cells alone, repeats included.
std::vector<Cell> outline(TestGrid& grid, const std::vector<Cell>& vertices) {
  std::vector<MapLocation> cells;
  grid.polygonOutlineCells(locations(vertices), cells);
  return pairs(cells);
}

std::vector<Cell> fill(TestGrid& grid, const std::vector<Cell>& vertices) {
  std::vector<MapLocation> cells;
  grid.convexFillCells(locations(vertices), cells);
  return pairs(cells);
}

// Drops order and repeats, for tests that care only about which cells are covered. A corner cell,
// for one, is listed by both edges that meet there and once more by its filled column.
std::set<Cell> distinct(const std::vector<Cell>& cells) { return {cells.begin(), cells.end()}; }

geometry_msgs::Point point(double x, double y) {
  geometry_msgs::Point p;
  p.x = x;
  p.y = y;
  p.z = 0.0;
  return p;
}

// The cells of a grid that hold `cost`.
std::set<Cell> cellsHolding(const TestGrid& grid, unsigned char cost) {
  std::set<Cell> cells;
  for (unsigned int y = 0; y < grid.getSizeInCellsY(); ++y)
    for (unsigned int x = 0; x < grid.getSizeInCellsX(); ++x)
      if (grid.getCost(x, y) == cost) cells.emplace(x, y);
  return cells;
}

// Both ends are included: block(1, 4, 1, 3) is 4 columns by 3 rows, 12 cells. The columns come
// first, then the rows.
std::set<Cell> block(unsigned int x0, unsigned int x1, unsigned int y0, unsigned int y1) {
  std::set<Cell> cells;
  for (unsigned int x = x0; x <= x1; ++x)
    for (unsigned int y = y0; y <= y1; ++y) cells.emplace(x, y);
  return cells;
}

const double kPi = 3.14159265358979323846;

// Corners in order around the shape. It spans columns 1 to 4 and rows 1 to 3, so it covers 12
// cells, of which only (2, 2) and (3, 2) are not on the outline.
const std::vector<Cell> kRectangle = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};

}  // namespace

TEST(PolygonOutline, TracesEveryEdgeThenTheClosingOne) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  // An edge lists both its end cells, so the four edges give 4 + 3 + 4 + 3 = 14 entries and each
  // corner appears twice. The last entry is the first vertex again, from the closing edge.
  EXPECT_THAT(outline(grid, kRectangle), ElementsAreArray(std::vector<Cell>{{1, 1},
                                                                            {2, 1},
                                                                            {3, 1},
                                                                            {4, 1},
                                                                            {4, 1},
                                                                            {4, 2},
                                                                            {4, 3},
                                                                            {4, 3},
                                                                            {3, 3},
                                                                            {2, 3},
                                                                            {1, 3},
                                                                            {1, 3},
                                                                            {1, 2},
                                                                            {1, 1}}));
  // With one vertex only the closing edge from the cell to itself remains, which is a single cell.
  EXPECT_THAT(outline(grid, {{2, 2}}), ElementsAreArray(std::vector<Cell>{{2, 2}}));
  EXPECT_TRUE(outline(grid, {}).empty());
  // Two vertices: there and back again. The way back is traced on its own and may take
  // other cells than the way there.
  EXPECT_THAT(outline(grid, {{0, 0}, {2, 1}}),
              ElementsAreArray(std::vector<Cell>{{0, 0}, {1, 1}, {2, 1}, {2, 1}, {1, 0}, {0, 0}}));
}

TEST(PolygonOutline, AppendsToTheGivenList) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  // The cell already in the list must stay in front: callers can gather several outlines in one
  // vector, and must clear it themselves if they want only the newest.
  std::vector<MapLocation> cells = {{9, 9}};
  grid.polygonOutlineCells(locations({{2, 2}}), cells);
  EXPECT_THAT(pairs(cells), ElementsAreArray(std::vector<Cell>{{9, 9}, {2, 2}}));
}

TEST(PolygonOutline, ActionCopiesShareTheList) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  std::vector<MapLocation> cells;
  // The action gets array offsets, not coordinates. In a grid 10 cells wide, offset 23 is column 3
  // of row 2 and offset 7 is column 7 of row 0. Both land in the one vector in call order, so an
  // action handed on by value still fills the caller's list.
  TestGrid::PolygonOutlineCells action(grid, grid.getCharMap(), cells);
  TestGrid::PolygonOutlineCells copy = action;
  copy(23);
  action(7);
  EXPECT_THAT(pairs(cells), ElementsAreArray(std::vector<Cell>{{3, 2}, {7, 0}}));
}

TEST(ConvexFill, RectangleListsSortedOutlineThenColumns) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  // The 14 outline entries come first, grouped by column but otherwise in traced order: column 1
  // reads rows 1, 3, 3, 2, 1, as the trace starts there and returns down the left side. The 12
  // filled cells follow, so outline cells are listed again.
  EXPECT_THAT(fill(grid, kRectangle),
              ElementsAreArray(std::vector<Cell>{
                  {1, 1}, {1, 3}, {1, 3}, {1, 2}, {1, 1}, {2, 1}, {2, 3}, {3, 1}, {3, 3},
                  {4, 1}, {4, 1}, {4, 2}, {4, 3}, {4, 3}, {1, 1}, {1, 2}, {1, 3}, {2, 1},
                  {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}}));
}

TEST(ConvexFill, TriangleCoversItsColumns) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  const std::vector<Cell> cells = fill(grid, {{1, 1}, {5, 1}, {3, 4}});
  // The slanted edges give the column heights: rows 1 to 3 in columns 2 and 4, up to 4 in column
  // 3, and a single cell at each tip. That is 1 + 3 + 4 + 3 + 1 = 12 cells, the length of the tail
  // taken below.
  std::set<Cell> expected = block(1, 1, 1, 1);
  for (const auto& part :
       {block(2, 2, 1, 3), block(3, 3, 1, 4), block(4, 4, 1, 3), block(5, 5, 1, 1)})
    expected.insert(part.begin(), part.end());
  EXPECT_EQ(distinct(cells), expected);
  // The list ends with the filled columns in ascending column, then row, order.
  const std::vector<Cell> tail(cells.end() - 12, cells.end());
  // A set of pairs iterates by column and then row, which is the order the fill promises, so its
  // contents serve directly as the expected sequence.
  EXPECT_THAT(tail, ElementsAreArray(std::vector<Cell>(expected.begin(), expected.end())));
  // The part before the tail is ordered by column alone; comparing rows as well would reject the
  // traced order that the list keeps within a column.
  EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end() - 12,
                             [](const Cell& a, const Cell& b) { return a.first < b.first; }));
}

TEST(ConvexFill, DegenerateVertexLists) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  // Three identical vertices: the three one-cell edges and one filled cell.
  EXPECT_THAT(fill(grid, {{2, 2}, {2, 2}, {2, 2}}),
              ElementsAreArray(std::vector<Cell>{{2, 2}, {2, 2}, {2, 2}, {2, 2}}));
  // Fewer than three vertices leave the list as it was.
  for (const std::vector<Cell>& vertices :
       {std::vector<Cell>{}, std::vector<Cell>{{2, 2}}, std::vector<Cell>{{1, 1}, {5, 4}}}) {
    // A cell placed beforehand shows both that nothing is appended and that the list is not
    // cleared.
    std::vector<MapLocation> cells = {{7, 7}};
    grid.convexFillCells(locations(vertices), cells);
    EXPECT_THAT(pairs(cells), ElementsAreArray(std::vector<Cell>{{7, 7}}));
  }
  // Collinear vertices fill exactly their line.
  EXPECT_EQ(distinct(fill(grid, {{1, 1}, {3, 2}, {5, 3}})),
            distinct(outline(grid, {{1, 1}, {5, 3}})));
}

// Each column is filled from its lowest to its highest outline cell: a dent opening sideways
// (a C) is filled, a dent opening up or down (a U) stays open.
TEST(ConvexFill, ColumnsGovernDents) {
  TestGrid grid(12, 12, 1.0, 0.0, 0.0, 0);
  const std::vector<Cell> c_shape = {{1, 1}, {8, 1}, {8, 3}, {3, 3},
                                     {3, 7}, {8, 7}, {8, 9}, {1, 9}};
  // Column 5 has outline cells in rows 1, 3, 7 and 9. Only the lowest and highest count, so rows 4
  // to 6 inside the opening are filled too.
  EXPECT_EQ(distinct(fill(grid, c_shape)), block(1, 8, 1, 9));

  const std::vector<Cell> u_shape = {{1, 1}, {9, 1}, {9, 8}, {7, 8},
                                     {7, 3}, {3, 3}, {3, 8}, {1, 8}};
  // Columns 3 and 7 are the inner walls of the dent and reach row 8 like the arms. Between them
  // the highest outline cell is in row 3, so columns 4 to 6 stop there.
  std::set<Cell> expected = block(1, 3, 1, 8);
  for (const auto& part : {block(4, 6, 1, 3), block(7, 9, 1, 8)})
    expected.insert(part.begin(), part.end());
  EXPECT_EQ(distinct(fill(grid, u_shape)), expected);
}

TEST(PolygonStamp, WritesTheFilledCellsOnly) {
  TestGrid grid(10, 10, 1.0, 0.0, 0.0, 0);
  EXPECT_TRUE(grid.setConvexPolygonCost(
      {point(1.5, 1.5), point(4.5, 1.5), point(4.5, 3.5), point(1.5, 3.5)}, 254));
  // At resolution 1 and origin 0 the point (1.5, 1.5) lies in cell (1, 1), so this is the
  // rectangle from above. Counting the zeros as well would expose a stray write of some other
  // value.
  EXPECT_EQ(cellsHolding(grid, 254), block(1, 4, 1, 3));
  EXPECT_EQ(cellsHolding(grid, 0).size(), 100u - 12u);
}

TEST(PolygonStamp, RefusesVerticesOutsideTheGrid) {
  // One vertex outside refuses the whole polygon, whichever side it is on. Cells run from 0 to 9,
  // so a coordinate of exactly 10.0 is already outside, and -0.5 must be refused although a plain
  // cast to an integer would give cell 0. The lone outside vertex is refused too, even though one
  // vertex could fill nothing.
  const std::vector<std::vector<geometry_msgs::Point>> polygons = {
      {point(1.5, 1.5), point(4.5, 1.5), point(10.5, 2.0), point(1.5, 3.5)},
      {point(1.5, 1.5), point(4.5, 1.5), point(4.5, 3.5), point(-0.5, 3.5)},
      {point(1.5, 1.5), point(4.5, 10.0), point(4.5, 3.5)},
      {point(20.0, 20.0)},
  };
  for (const auto& polygon : polygons) {
    TestGrid grid(10, 10, 1.0, 0.0, 0.0, 7);
    EXPECT_FALSE(grid.setConvexPolygonCost(polygon, 254));
    // All cells must still hold 7: a refusal may not leave behind a part of the polygon that was
    // written before the outside vertex was met.
    EXPECT_EQ(cellsHolding(grid, 7).size(), 100u);
  }
}

TEST(PolygonStamp, FewerThanThreeVerticesWriteNothing) {
  for (const std::vector<geometry_msgs::Point>& polygon : {std::vector<geometry_msgs::Point>{},
                                                           {point(2.5, 2.5)},
                                                           {point(1.5, 1.5), point(4.5, 3.5)}}) {
    TestGrid grid(10, 10, 1.0, 0.0, 0.0, 7);
    // Too few vertices count as success with nothing to write; false is kept for a vertex outside
    // the grid.
    EXPECT_TRUE(grid.setConvexPolygonCost(polygon, 254));
    EXPECT_EQ(cellsHolding(grid, 7).size(), 100u);
  }
}

TEST(PolygonStamp, ColumnsGovernDents) {
  // Half a cell is added so that each vertex lies at a cell's centre and converts back to the very
  // cell named, away from any rounding at cell borders. Each shape gets a fresh grid, so earlier
  // stamps cannot show up in the result.
  const auto stamp = [](const std::vector<Cell>& cells) {
    TestGrid grid(12, 12, 1.0, 0.0, 0.0, 0);
    std::vector<geometry_msgs::Point> polygon;
    for (const Cell& c : cells) polygon.push_back(point(c.first + 0.5, c.second + 0.5));
    EXPECT_TRUE(grid.setConvexPolygonCost(polygon, 254));
    return cellsHolding(grid, 254);
  };
  // Dents opening right and left are filled.
  EXPECT_EQ(stamp({{1, 1}, {8, 1}, {8, 3}, {3, 3}, {3, 7}, {8, 7}, {8, 9}, {1, 9}}),
            block(1, 8, 1, 9));
  EXPECT_EQ(stamp({{8, 1}, {8, 9}, {1, 9}, {1, 7}, {6, 7}, {6, 3}, {1, 3}, {1, 1}}),
            block(1, 8, 1, 9));
  // Dents opening up and down stay open.
  std::set<Cell> u = block(1, 3, 1, 8);
  for (const auto& part : {block(4, 6, 1, 3), block(7, 9, 1, 8)})
    u.insert(part.begin(), part.end());
  EXPECT_EQ(stamp({{1, 1}, {9, 1}, {9, 8}, {7, 8}, {7, 3}, {3, 3}, {3, 8}, {1, 8}}), u);
  // The same rule upside down: in columns 4 to 6 the lowest outline cell is in row 6, so the
  // opening below it stays untouched.
  std::set<Cell> n = block(1, 3, 1, 8);
  for (const auto& part : {block(4, 6, 6, 8), block(7, 9, 1, 8)})
    n.insert(part.begin(), part.end());
  EXPECT_EQ(stamp({{1, 8}, {9, 8}, {9, 1}, {7, 1}, {7, 6}, {3, 6}, {3, 1}, {1, 1}}), n);
}

namespace {

// A random grid, and random polygons of several kinds in its world frame.
struct RandomCase {
  // Must stay declared before the grid: members are initialised in declaration order, and makeGrid
  // already draws from this generator. Later draws for the polygon continue the same sequence.
  std::mt19937 rng;
  TestGrid grid;

  explicit RandomCase(unsigned int seed) : rng(seed), grid(makeGrid(rng)) {}

  static TestGrid makeGrid(std::mt19937& rng) {
    // Sizes start at 1, so grids of a single row or column occur as well.
    std::uniform_int_distribution<unsigned int> size(1, 64);
    std::uniform_real_distribution<double> resolution(0.03, 2.0);
    std::uniform_real_distribution<double> origin(-50.0, 50.0);
    const unsigned int sx = size(rng), sy = size(rng);
    TestGrid grid(sx, sy, resolution(rng), origin(rng), origin(rng), 0);
    // Every cell below the stamped cost, so that any write shows.
    std::uniform_int_distribution<int> cost(0, 253);
    for (unsigned int i = 0; i < sx * sy; ++i)
      grid.getCharMap()[i] = static_cast<unsigned char>(cost(rng));
    return grid;
  }

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  }

  // A world point inside the grid; sometimes on its first or last row or column.
  geometry_msgs::Point inside() {
    const double w = grid.getSizeInCellsX() * grid.getResolution();
    const double h = grid.getSizeInCellsY() * grid.getResolution();
    double fx = uniform(0.0, 1.0), fy = uniform(0.0, 1.0);
    // The factor stops short of 1 because the far edge itself is outside. With 64 cells, 0.9999
    // gives 63.99, which is still the last cell. Each axis is moved to an edge about one time in
    // six.
    if (rng() % 6 == 0) fx = rng() % 2 ? 0.0 : 0.9999;
    if (rng() % 6 == 0) fy = rng() % 2 ? 0.0 : 0.9999;
    return point(grid.getOriginX() + fx * w, grid.getOriginY() + fy * h);
  }

  // Works from the grid's current size and origin, so a caller that replaces the grid must do so
  // before asking for a polygon. Each call advances the generator, and a second call gives another
  // shape.
  std::vector<geometry_msgs::Point> polygon(int kind) {
    std::vector<geometry_msgs::Point> p;
    const double w = grid.getSizeInCellsX() * grid.getResolution();
    const double h = grid.getSizeInCellsY() * grid.getResolution();
    const double cx = grid.getOriginX() + w / 2, cy = grid.getOriginY() + h / 2;
    switch (kind) {
      case 0: {  // triangle
        for (int i = 0; i < 3; ++i) p.push_back(inside());
        break;
      }
      case 1: {  // convex: points on an ellipse in angle order, either orientation
        const int n = 3 + static_cast<int>(rng() % 12);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(uniform(0.0, 2 * kPi));
        std::sort(angles.begin(), angles.end());
        if (rng() % 2) std::reverse(angles.begin(), angles.end());
        // Either radius can come close to zero, which flattens the ellipse to a line or shrinks it
        // into a few cells.
        const double rx = uniform(0.0, 0.5) * w, ry = uniform(0.0, 0.5) * h;
        for (double a : angles) p.push_back(point(cx + rx * std::cos(a), cy + ry * std::sin(a)));
        break;
      }
      case 2: {  // collinear, with vertices repeated
        const geometry_msgs::Point a = inside(), b = inside();
        const int n = 3 + static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
          // The positions are not sorted, so the edges run back and forth over the same line; the
          // repeats add edges of no length.
          const double t = uniform(0.0, 1.0);
          p.push_back(point(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
          if (rng() % 3 == 0) p.push_back(p.back());
        }
        break;
      }
      case 3: {  // star-shaped, non-convex
        const int n = 4 + static_cast<int>(rng() % 50);
        for (int i = 0; i < n; ++i) {
          // Evenly spaced angles in ascending order keep the outline going once around the centre,
          // while a fresh radius per vertex makes the dents. With n = 4 the angles are 0, 90, 180
          // and 270 degrees.
          const double a = 2 * kPi * i / n;
          const double r = uniform(0.05, 0.5);
          p.push_back(point(cx + r * w * std::cos(a), cy + r * h * std::sin(a)));
        }
        break;
      }
      case 4: {  // arbitrary vertex list, self-crossing, with repeats
        const int n = 3 + static_cast<int>(rng() % 10);
        for (int i = 0; i < n; ++i) {
          // About one vertex in four repeats an earlier one. The check for an empty list must come
          // before the draw of an index, which would otherwise divide by zero.
          p.push_back(rng() % 4 == 0 && !p.empty() ? p[rng() % p.size()] : inside());
        }
        break;
      }
      default: {  // a C or a U, in one of four turns, scaled to the grid
        const double shape[8][2] = {{0, 0},     {1, 0},   {1, 0.3}, {0.3, 0.3},
                                    {0.3, 0.7}, {1, 0.7}, {1, 1},   {0, 1}};
        const int turn = static_cast<int>(rng() % 4);
        for (const auto& v : shape) {
          double u = v[0] - 0.5, t = v[1] - 0.5;
          // Each pass is a quarter turn about the centre, (u, t) to (-t, u): the corner (0.5,
          // -0.5) goes to (0.5, 0.5). The opening faces right at first, then up, left and down.
          for (int k = 0; k < turn; ++k) {
            const double r = u;
            u = -t;
            t = r;
          }
          // Scaling by slightly less than 1 keeps the corners at +0.5 off the grid's far edge,
          // where they would count as outside.
          p.push_back(point(cx + u * w * 0.999, cy + t * h * 0.999));
        }
        break;
      }
    }
    return p;
  }
};

// What the list fill stamps: the converted vertices, their fill list, each listed cell written.
bool referenceStamp(TestGrid& grid, const std::vector<geometry_msgs::Point>& polygon,
                    unsigned char cost) {
  std::vector<MapLocation> vertices;
  for (const auto& p : polygon) {
    MapLocation v;
    if (!grid.worldToMap(p.x, p.y, v.x, v.y)) return false;
    vertices.push_back(v);
  }
  std::vector<MapLocation> cells;
  grid.convexFillCells(vertices, cells);
  // The list names outline cells more than once; writing the same cost again changes nothing.
  for (const MapLocation& c : cells) grid.setCost(c.x, c.y, cost);
  return true;
}

std::string describe(const TestGrid& grid, const std::vector<geometry_msgs::Point>& polygon) {
  std::ostringstream s;
  // 17 significant digits restore a double exactly, so a failing case can be rebuilt from the
  // printed message.
  s.precision(17);
  s << grid.getSizeInCellsX() << "x" << grid.getSizeInCellsY() << " res " << grid.getResolution()
    << " origin " << grid.getOriginX() << "," << grid.getOriginY() << " vertices";
  for (const auto& p : polygon) s << " (" << p.x << ", " << p.y << ")";
  return s.str();
}

void expectStampMatchesListFill(TestGrid& grid, const std::vector<geometry_msgs::Point>& polygon) {
  // Copied before either stamp, so both grids start with the same cells; the comparison needs the
  // copy to have a cell array of its own. The grid passed in keeps its stamp, so a second call on
  // it starts from the stamped cells.
  TestGrid reference = grid;
  const bool expected = referenceStamp(reference, polygon, 254);
  // A fatal assertion leaves only this helper, so the calling loop goes on with its next seed. The
  // cells are compared after a refusal too: both grids must then be unchanged.
  ASSERT_EQ(grid.setConvexPolygonCost(polygon, 254), expected) << describe(grid, polygon);
  const size_t n = static_cast<size_t>(grid.getSizeInCellsX()) * grid.getSizeInCellsY();
  ASSERT_EQ(std::memcmp(grid.getCharMap(), reference.getCharMap(), n), 0)
      << describe(grid, polygon);
}

}  // namespace

TEST(PolygonStamp, MatchesTheListFillOnRandomPolygons) {
  for (unsigned int seed = 0; seed < 3000; ++seed) {
    RandomCase c(seed);
    expectStampMatchesListFill(c.grid, c.polygon(static_cast<int>(seed % 6)));
  }
}

TEST(PolygonStamp, MatchesTheListFillWithVerticesOutside) {
  for (unsigned int seed = 0; seed < 300; ++seed) {
    RandomCase c(seed);
    std::vector<geometry_msgs::Point> polygon = c.polygon(static_cast<int>(seed % 6));
    // Just past the far edge, or just before the origin.
    const double w = c.grid.getSizeInCellsX() * c.grid.getResolution();
    // One random vertex of an otherwise ordinary polygon is moved in x only. Odd seeds put it at
    // the origin plus the full width, even seeds a hair before the origin. The expected result is
    // taken from worldToMap through the reference, not assumed to be a refusal.
    geometry_msgs::Point& v = polygon[c.rng() % polygon.size()];
    v.x = seed % 2 ? c.grid.getOriginX() + w : c.grid.getOriginX() - 1e-9;
    expectStampMatchesListFill(c.grid, polygon);
  }
}

// Wider than any stack scratch, and with more vertices than it holds; edges beyond 1024 cells
// along either axis, which the fill steps instead of taking its closed form.
TEST(PolygonStamp, MatchesTheListFillOnLargePolygons) {
  for (unsigned int seed = 0; seed < 18; ++seed) {
    RandomCase c(seed);
    // Seeds 0 to 11 give wide grids, 1000 to 1407 columns; seeds 12 to 17 give high ones, 1492 to
    // 1697 rows. The replacement comes before the polygon is drawn, as the polygon is scaled to
    // the grid.
    c.grid = seed < 12 ? TestGrid(1000 + seed * 37, 40 + seed * 5, 0.05, -3.0, 2.0, 0)
                       : TestGrid(30 + seed * 7, 1000 + seed * 41, 0.05, -3.0, 2.0, 0);
    // Kinds 1 to 5; the plain triangle is left to the thin one below.
    expectStampMatchesListFill(c.grid, c.polygon(static_cast<int>(1 + seed % 5)));
    // A thin triangle along the grid's long side: its long edges, above and below, set the
    // ranges of every column they cross.
    const double w = c.grid.getSizeInCellsX() * 0.05, h = c.grid.getSizeInCellsY() * 0.05;
    const double at = c.uniform(0.2, 0.8);
    // Hides the file's point() and takes fractions of the grid's width and height instead. The
    // origin (-3, 2) and the 0.05 above repeat the constructor arguments, so they have to change
    // together.
    const auto point = [&](double fx, double fy) {
      geometry_msgs::Point p;
      p.x = -3.0 + fx * w;
      p.y = 2.0 + fy * h;
      return p;
    };
    expectStampMatchesListFill(
        c.grid, seed < 12 ? std::vector<geometry_msgs::Point>{point(0.001, 0.1), point(0.999, at),
                                                              point(0.3, 0.95)}
                          : std::vector<geometry_msgs::Point>{point(0.1, 0.001), point(at, 0.999),
                                                              point(0.95, 0.3)});
  }
}

// The fill list, stated without sorting: the outline cells column by column, each column's cells
// in outline order, then every column from the first to the last filled from its lowest to its
// highest outline cell, rows ascending.
TEST(ConvexFill, ListIsTheOutlineByColumnInOutlineOrderThenTheColumns) {
  for (unsigned int seed = 0; seed < 2000; ++seed) {
    RandomCase c(seed);
    std::vector<Cell> vertices;
    // Vertices that convert to no cell are dropped, not treated as a refusal: convexFillCells
    // takes cells, not world points.
    for (const auto& p : c.polygon(static_cast<int>(seed % 6))) {
      MapLocation v{};
      if (c.grid.worldToMap(p.x, p.y, v.x, v.y)) vertices.emplace_back(v.x, v.y);
    }
    // With one or two vertices the fill lists nothing while the outline still has cells, so the
    // list built below would not apply.
    if (vertices.size() < 3) continue;
    const std::vector<Cell> traced = outline(c.grid, vertices);
    // Pairs compare by column first, so the smallest and largest pair carry the first and last
    // column, whatever their rows.
    const unsigned int first = std::min_element(traced.begin(), traced.end())->first;
    const unsigned int last = std::max_element(traced.begin(), traced.end())->first;
    std::vector<Cell> expected;
    // One pass over the trace per column keeps the traced order within it, which is what a stable
    // sort by column would give.
    for (unsigned int col = first; col <= last; ++col)
      for (const Cell& cell : traced)
        if (cell.first == col) expected.push_back(cell);
    for (unsigned int col = first; col <= last; ++col) {
      // Starting from the largest value and from 0 lets the first cell found set both ends. A
      // column with no outline cell would add no rows, as low would stay above high.
      unsigned int low = ~0u, high = 0;
      for (const Cell& cell : traced) {
        if (cell.first != col) continue;
        low = std::min(low, cell.second);
        high = std::max(high, cell.second);
      }
      for (unsigned int row = low; row <= high; ++row) expected.emplace_back(col, row);
    }
    // Compares the whole list, so order and repeats count as well as which cells are covered.
    ASSERT_EQ(fill(c.grid, vertices), expected) << "seed " << seed;
  }
}
