// Planner queries: the distance field, the footprint, line and swept costs, one at a time and in
// batches. The batch forms and the distance field run with the interpreter lock released, the
// grid's cells pinned in place meanwhile (ReadPin): another thread cannot release them.
#include <kelgrid_2d/distance_field.h>
#include <kelgrid_2d/footprint.h>
#include <kelgrid_2d/footprint_cost.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "arguments.h"
#include "bindings.h"
#include "cell_views.h"

namespace kelgrid_python {

namespace {

namespace kg = kelgrid_2d;
using kg::FootprintCost;
using kg::Kelgrid2D;

using Window = std::tuple<long long, long long, long long, long long>;

// Builds the window the library measures from Python's wide integers. Without a `window` argument
// x and y are left as the struct sets them and the size is the grid's; a given window overrides
// all four.
kg::DistanceWindow distanceWindow(const Kelgrid2D& g, long long threshold, long long highest,
                                  const std::optional<Window>& window,
                                  const std::optional<long long>& margin) {
  kg::DistanceWindow w;
  // The arguments arrive as long long, so toCost sees the number the caller wrote, not one already
  // cut down to a byte.
  w.lowest = toCost(threshold, "threshold");
  w.highest = toCost(highest, "highest");
  w.width = g.getSizeInCellsX();
  w.height = g.getSizeInCellsY();
  if (window) {
    const auto [x, y, width, height] = *window;
    w.x = toUnsigned(x, "window x");
    w.y = toUnsigned(y, "window y");
    w.width = toUnsigned(width, "window width");
    w.height = toUnsigned(height, "window height");
    // The sums are taken in 64 bits because 32 would wrap: x = 4294967295 with width 2 would come
    // to 1 and pass as inside the grid. A window that ends at the grid's edge passes, and so does
    // one of zero width or height, which later gives an empty field.
    if (std::uint64_t(w.x) + w.width > g.getSizeInCellsX() ||
        std::uint64_t(w.y) + w.height > g.getSizeInCellsY()) {
      throw py::value_error("window: the cells [" + std::to_string(x) + ", " +
                            std::to_string(x + width) + ") x [" + std::to_string(y) + ", " +
                            std::to_string(y + height) + ") do not lie in the grid's " +
                            std::to_string(g.getSizeInCellsX()) + " x " +
                            std::to_string(g.getSizeInCellsY()) + " cells");
    }
  }
  // UINT_MAX stands for no margin given. It is the largest value the conversion can yield, so an
  // absent margin needs no flag of its own further on.
  w.margin = margin ? toUnsigned(*margin, "margin") : UINT_MAX;
  return w;
}

// `out` as the caller gives it: exactly the dtype, shape and C order the field is written in.
template <class Value>
py::array_t<Value> checkedOut(const py::object& out, py::ssize_t rows, py::ssize_t columns) {
  // Two names are enough because distanceField instantiates this with float and std::uint32_t
  // alone; a third Value type would be reported here as uint32.
  const char* dtype = std::is_same<Value, float>::value ? "float32" : "uint32";
  // A list or other sequence is refused rather than converted: the result would go into a
  // temporary array that the caller does not see.
  if (!py::isinstance<py::array>(out)) {
    throw py::type_error(std::string("out: expected a numpy array of ") + dtype + ", got " +
                         std::string(py::str(py::type::handle_of(out))));
  }
  const auto a = py::reinterpret_borrow<py::array>(out);
  // Compares the descriptor object itself, not just the kind of number. A float64 array fails here
  // instead of being converted into a copy.
  if (!a.dtype().is(py::dtype::of<Value>())) {
    throw py::type_error(std::string("out: expected dtype ") + dtype + ", got " +
                         std::string(py::str(a.dtype())));
  }
  // The dimension count comes first, since shape(1) on a one-dimensional array makes pybind11
  // throw its own index error instead of the message below.
  if (a.ndim() != 2 || a.shape(0) != rows || a.shape(1) != columns) {
    throw py::value_error("out: expected shape (" + std::to_string(rows) + ", " +
                          std::to_string(columns) + "), got " +
                          std::string(py::str(out.attr("shape"))));
  }
  // field() fills the array with one memcpy, which needs rows without gaps. A view such as a[:,
  // ::2] has the right dtype and perhaps the right shape, but its elements are not adjacent.
  if (!(a.flags() & py::array::c_style) || !a.writeable()) {
    throw py::value_error("out: expected a writeable C-contiguous array");
  }
  // Borrowing adds a reference to the caller's own array. The checks above stand in for the
  // conversion that constructing an array_t would do, which could hand back a copy.
  return py::reinterpret_borrow<py::array_t<Value>>(out);
}

// Picks the library function by element type. It has to be `if constexpr`: each function takes its
// own vector type, so the branch not chosen would not compile.
template <class Value>
bool computeField(const Kelgrid2D& g, const kg::DistanceWindow& w, std::vector<Value>& field) {
  if constexpr (std::is_same<Value, float>::value) {
    return kg::distanceField(g, w, field);
  } else {
    return kg::squaredDistanceField(g, w, field);
  }
}

// The memory of one released result, kept for the next call: a planner that asks for a fresh
// field every cycle and drops the last one gets the same pages back, without the kernel's page
// faults for a fresh buffer (64 MB at 4000 x 4000 cells, a sixth of the call). Touched with the
// interpreter lock held only (a capsule's release, the start of a call). Never destroyed: a
// capsule released at interpreter shutdown still finds it.
template <class Value>
std::unique_ptr<std::vector<Value>>& spareResult() {
  // Being a static of a template, there is one slot per element type: float and std::uint32_t
  // results do not share memory, and each type may hold a spare of its own.
  static auto* spare = new std::unique_ptr<std::vector<Value>>;
  return *spare;
}

// Keeps a released result's memory as the spare, the larger of the two, up to 256 MiB: beyond
// that a field is rare enough that holding its memory would cost more than its faults.
template <class Value>
void releaseResult(void* pointer) {
  // Ownership is taken first, so a vector that is not kept below is freed when the function
  // returns.
  std::unique_ptr<std::vector<Value>> released(static_cast<std::vector<Value>*>(pointer));
  // The limit counts elements, not bytes: 268435456 / 4 = 67108864 for both four-byte types, which
  // is a field of 8192 x 8192 cells.
  constexpr std::size_t kLargestSpare = (std::size_t(256) << 20) / sizeof(Value);
  auto& spare = spareResult<Value>();
  // Capacity is compared, not size, because a large buffer may last have held a small window. On a
  // tie the present spare stays.
  if (released->capacity() <= kLargestSpare &&
      (!spare || spare->capacity() < released->capacity())) {
    // The move assignment frees the smaller spare that was in the slot.
    spare = std::move(released);
  }
}

// Computes the field in one of two ways: into the caller's `out` through a scratch buffer, or into
// a vector that becomes the new array's memory. Both pin the grid and compute without the
// interpreter lock, but touch Python objects with it held.
template <class Value>
py::array field(const Kelgrid2D& g, const kg::DistanceWindow& w, const py::object& out) {
  const auto rows = static_cast<py::ssize_t>(w.height);
  const auto columns = static_cast<py::ssize_t>(w.width);
  if (!out.is_none()) {
    // Checked before any work, while the lock is held, so a wrong `out` raises without a field
    // being computed and is left unwritten.
    auto target = checkedOut<Value>(out, rows, columns);
    // The field is computed into this thread's scratch buffer, kept from call to call, then
    // copied: the library's call sizes its own vector, and a planner calling again with the same
    // `out` then pays for no allocation or page faults.
    thread_local std::vector<Value> scratch;
    {
      // The order of these two matters. The pin is set while the lock is still held, and because
      // destructors run in reverse, the lock is taken back before the pin is dropped. Swapped, the
      // pin would change while other Python threads run.
      ReadPin pin(g);
      py::gil_scoped_release release;
      computeField(g, w, scratch);
      // An empty vector may return a null data(), which memcpy must not be given even for zero
      // bytes.
      if (!scratch.empty())
        std::memcpy(target.mutable_data(), scratch.data(), scratch.size() * sizeof(Value));
    }
    return std::move(target);
  }
  // A fresh result: the library's vector itself becomes the array's memory, no copy.
  std::unique_ptr<std::vector<Value>> memory = std::move(spareResult<Value>());
  // Taking the spare out left its slot null. A second thread that enters while this one computes
  // without the lock therefore finds no spare and makes its own vector, so two results cannot
  // share memory.
  if (!memory) memory = std::make_unique<std::vector<Value>>();
  // The raw pointer is kept because `memory` gives up the vector two lines below, while the code
  // after that still writes to it and reads it.
  std::vector<Value>* result = memory.get();
  // Created before `memory` lets go, so a failure to make the capsule still frees the vector. Once
  // it exists, an exception from the computation drops the capsule during unwinding, with the lock
  // held again, and releaseResult takes the vector back.
  py::capsule owner(result, &releaseResult<Value>);
  memory.release();  // the capsule owns it now
  {
    // Pin before release, as in the branch above, so that the lock is back before the pin goes.
    ReadPin pin(g);
    py::gil_scoped_release release;
    computeField(g, w, *result);
  }
  // An empty vector has no memory worth sharing, so numpy makes its own array. The shape is kept:
  // a window 0 wide and 5 high gives (5, 0). The capsule then returns the vector through
  // releaseResult.
  if (result->empty()) return py::array_t<Value>({rows, columns});
  // With `owner` as its base the array refers to the vector's memory; without a base pybind11
  // would copy the data. The vector is released when the array and the views that share its base
  // are gone.
  return py::array_t<Value>({rows, columns}, result->data(), owner);
}

// Arguments are converted before the grid is checked for cells, so a bad threshold or window is
// reported ahead of a grid that has none. `squared` decides the element type, and with it the
// dtype that `out` must have.
py::array distanceField(const Kelgrid2D& g, long long threshold,
                        const std::optional<Window>& window, const std::optional<long long>& margin,
                        bool squared, const py::object& out, long long highest) {
  // `highest` comes last in this signature but third in distanceWindow. It and `threshold` have
  // the same type, so the compiler would not notice them exchanged.
  const kg::DistanceWindow w = distanceWindow(g, threshold, highest, window, margin);
  requireCells(g, "distance_field");
  return squared ? field<std::uint32_t>(g, w, out) : field<float>(g, w, out);
}

// Fills a new array on each read of the property, so a caller that needs several counts does
// better to keep the array than to read `counts` in a loop.
py::array_t<std::uint64_t> countsOf(const FootprintCost& c) {
  py::array_t<std::uint64_t> counts(256);
  std::uint64_t* out = counts.mutable_data();
  for (std::size_t i = 0; i < 256; ++i) out[i] = c.count[i];
  return counts;
}

// Spells the flag as Python does, and std::to_string prints the cost as a number rather than a
// character, as in FootprintCost(inside=True, max_cost=254, cells=12).
std::string repr(const FootprintCost& c) {
  return std::string("FootprintCost(inside=") + (c.inside ? "True" : "False") +
         ", max_cost=" + std::to_string(c.max_cost) + ", cells=" + std::to_string(c.cells) + ")";
}

// A single query keeps the interpreter lock throughout, so unlike the batch forms it takes no
// ReadPin. Releasing the lock here would call for one.
FootprintCost footprintCost(const Kelgrid2D& g, const PointsArg& footprint, const PoseArg& pose) {
  const auto polygon = toPolygon(footprint.value, "footprint");
  const kg::Pose2D p = toPose(pose.value, "pose");
  requireCells(g, "footprint_cost");
  return kg::footprintCost(g, polygon, p);
}

FootprintCost lineCost(const Kelgrid2D& g, double x0, double y0, double x1, double y1) {
  requireCells(g, "line_cost");
  return kg::lineCost(g, x0, y0, x1, y1);
}

// Needs rows of three columns in C order without gaps, since it steps through raw memory: pose 2
// is read from p[6], p[7] and p[8]. No rows give an empty vector.
std::vector<kg::Pose2D> toPoses(const py::array_t<double, py::array::c_style>& rows) {
  std::vector<kg::Pose2D> poses(static_cast<std::size_t>(rows.shape(0)));
  const double* p = rows.data();
  for (std::size_t i = 0; i < poses.size(); ++i) poses[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
  return poses;
}

// The reverse of toPoses, with the same x, y, yaw layout, so swept_poses' result can be passed
// back as a path.
py::array_t<double> fromPoses(const std::vector<kg::Pose2D>& poses) {
  py::array_t<double> out({static_cast<py::ssize_t>(poses.size()), py::ssize_t{3}});
  double* p = out.mutable_data();
  for (std::size_t i = 0; i < poses.size(); ++i) {
    p[3 * i] = poses[i].x;
    p[3 * i + 1] = poses[i].y;
    p[3 * i + 2] = poses[i].yaw;
  }
  return out;
}

// More poses than any planner's path needs: a path of long moves at a fine step would otherwise
// take memory without bound (sweptPoses bounds one move to a million).
constexpr std::size_t kMostPathPoses = 10'000'000;

// The poses of a path: as given, or with a step each move between consecutive poses filled in by
// sweptPoses (a pose shared by two moves taken once).
std::vector<kg::Pose2D> pathPoses(const std::vector<geometry_msgs::Point>& footprint,
                                  const PosesArg& path, std::optional<double> step) {
  // The footprint is needed as well as the path because the spacing of the filled-in poses depends
  // on how far its points move, turning included.
  const auto rows = toRealRows(path.value, 3, "path", "an (n, 3) array of x, y, yaw poses");
  std::vector<kg::Pose2D> given = toPoses(rows);
  // Without a step the poses are used as given, and the limit on their number does not apply.
  if (!step) return given;
  // One pose makes no move, so the loop below would not run and a step such as -1 would go
  // unnoticed. The call is made for its exception; its result is dropped.
  if (given.size() == 1) kg::sweptPoses(footprint, given[0], given[0], *step);  // checks the step
  std::vector<kg::Pose2D> poses;
  // The first pose is placed here, and each move then adds all its poses but the first. Three
  // given poses with moves of 5 and 4 poses make 1 + 4 + 3 = 8.
  if (!given.empty()) poses.push_back(given.front());
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::vector<kg::Pose2D> move = kg::sweptPoses(footprint, given[i - 1], given[i], *step);
    // Tested before the insert, so the path does not grow past the limit; a total of exactly ten
    // million is still accepted. The 1 taken off is the shared pose, and the sum cannot wrap below
    // zero because `poses` already holds the first pose.
    if (poses.size() + move.size() - 1 > kMostPathPoses) {
      throw py::value_error("path: a step of " + shortNumber(*step) + " m makes more than " +
                            std::to_string(kMostPathPoses) + " poses along this path");
    }
    // Skips the move's first pose, which is the last one already stored. Counted twice, it would
    // shift the indices that swept_max_cost reports.
    poses.insert(poses.end(), move.begin() + 1, move.end());
  }
  return poses;
}

// The polygon is converted first because pathPoses uses it to space the poses; the same polygon is
// then swept, so spacing and cells agree.
FootprintCost sweptFootprintCost(const Kelgrid2D& g, const PointsArg& footprint,
                                 const PosesArg& path, std::optional<double> step) {
  const auto polygon = toPolygon(footprint.value, "footprint");
  const std::vector<kg::Pose2D> poses = pathPoses(polygon, path, step);
  requireCells(g, "swept_footprint_cost");
  return kg::sweptFootprintCost(g, polygon, poses);
}

// With a step, the library sees the filled-in path, so first_blocked is an index into that path
// and not into the caller's rows. With moves of 5 and 4 poses, index 4 is the second given pose
// and index 5 the first one filled in after it.
kg::SweptMaxCost sweptMaxCost(const Kelgrid2D& g, const PointsArg& footprint, const PosesArg& path,
                              long long threshold, std::optional<double> step) {
  const auto polygon = toPolygon(footprint.value, "footprint");
  // Converted before the path is filled in, so a bad threshold fails without first building what
  // may be millions of poses.
  const unsigned char limit = toCost(threshold, "threshold");
  const std::vector<kg::Pose2D> poses = pathPoses(polygon, path, step);
  requireCells(g, "swept_max_cost");
  return kg::sweptMaxCost(g, polygon, poses, limit);
}

// `cell` means something only when a cell reached the threshold, so otherwise Python gets None
// rather than a location that looks real.
py::object cellOf(bool reached, const kg::MapLocation& cell) {
  if (!reached) return py::none();
  return py::make_tuple(cell.x, cell.y);
}

// The results of a batch: the largest cost and whether the shape lay inside, per row, and the
// counts per cost value when asked (uint32: a query counts each cell once, and no grid has more
// than 2^32 - 1 cells).
struct Batch {
  py::array_t<std::uint8_t> max_cost;
  py::array_t<bool> inside;
  py::array_t<std::uint32_t> counts;
  // The raw pointers let store() write without the interpreter lock. They stay valid as long as
  // the arrays above, which own the memory, are not replaced.
  std::uint8_t* max_out;
  bool* inside_out;
  // Null means no counts were asked for; store() and result() both test it instead of keeping a
  // separate flag.
  std::uint32_t* counts_out = nullptr;

  // Creates numpy arrays, so it must run with the interpreter lock held. Their contents start
  // uninitialised: a row is defined once store() has been called for it.
  Batch(py::ssize_t n, bool with_counts) : max_cost(n), inside(n) {
    max_out = max_cost.mutable_data();
    inside_out = inside.mutable_data();
    if (with_counts) {
      counts = py::array_t<std::uint32_t>({n, py::ssize_t{256}});
      counts_out = counts.mutable_data();
    }
  }
  // Writes no counts, because a max-only query has none. It must therefore go with with_counts
  // false, as its callers arrange, or the counts returned would be uninitialised memory.
  void store(py::ssize_t i, const kg::MaxCost& c) {
    max_out[i] = c.max_cost;
    inside_out[i] = c.inside;
  }
  void store(py::ssize_t i, const FootprintCost& c) {
    max_out[i] = c.max_cost;
    inside_out[i] = c.inside;
    if (counts_out != nullptr) {
      // Row i starts 256 * i elements in, so row 2 begins at 512. Rows do not overlap, and the
      // order in which they are stored does not matter.
      std::uint32_t* row = counts_out + i * 256;
      for (std::size_t k = 0; k < 256; ++k) row[k] = static_cast<std::uint32_t>(c.count[k]);
    }
  }
  // Building the tuple changes reference counts, so this must be called with the interpreter lock
  // held, after batch() has left its unlocked block.
  py::tuple result() const {
    if (counts_out != nullptr) return py::make_tuple(max_cost, inside, counts);
    return py::make_tuple(max_cost, inside);
  }
};

// One query per row of `rows` in one C++ loop, with the interpreter lock released.
template <class Query>
py::tuple batch(const Kelgrid2D& g, const py::array_t<double, py::array::c_style>& rows,
                bool with_counts, const char* operation, Query query) {
  // Raised here with the lock held, under the Python function's own name, before the result arrays
  // are allocated.
  requireCells(g, operation);
  const py::ssize_t n = rows.shape(0);
  // The row length is the stride through the raw data: 3 for poses, 4 for segments. shape(1) is
  // not asked of an array without two dimensions, where pybind11 would throw.
  const py::ssize_t columns = rows.ndim() == 2 ? rows.shape(1) : 0;
  Batch out(n, with_counts);
  const double* row = rows.data();
  {
    // The same order as in field(): pin, then release, so the lock is held again when the pin is
    // dropped.
    ReadPin pin(g);
    py::gil_scoped_release release;
    // `query` runs without the lock and must not touch Python objects; the lambdas passed in use
    // just the grid, the converted polygon, the limit and the row. Its return type selects the
    // store() overload. An exception from it takes the lock back while unwinding.
    for (py::ssize_t i = 0; i < n; ++i) out.store(i, query(row + i * columns));
  }
  return out.result();
}

// The threshold of a batch: the max-only queries stop at it; the full ones, which the counts
// need, read every cell.
unsigned char batchThreshold(long long threshold, bool counts) {
  const unsigned char limit = toCost(threshold, "threshold");
  // Counts go with the top threshold alone, at which the full query's whole reading is what was
  // asked for. So counts=True with 255 written out passes, while counts=True with 254 raises.
  if (counts && limit != kg::NO_INFORMATION) {
    throw py::value_error(
        "threshold: the counts need every cell read; give counts=True or a threshold below "
        "255, not both");
  }
  return limit;
}

// The two branches differ in the type their lambda returns, FootprintCost or MaxCost, so they
// cannot share one lambda. Capturing by reference is sound because batch() finishes before this
// function returns.
py::tuple footprintCosts(const Kelgrid2D& g, const PointsArg& footprint, const PosesArg& poses,
                         bool counts, long long threshold) {
  const auto polygon = toPolygon(footprint.value, "footprint");
  const auto rows = toRealRows(poses.value, 3, "poses", "an (n, 3) array of x, y, yaw poses");
  const unsigned char limit = batchThreshold(threshold, counts);
  // The flag given to batch() must match the query: true with the full one, which fills the
  // counts, false with the max-only one.
  if (counts) {
    return batch(g, rows, true, "footprint_costs", [&](const double* p) {
      return kg::footprintCost(g, polygon, kg::Pose2D{p[0], p[1], p[2]});
    });
  }
  return batch(g, rows, false, "footprint_costs", [&](const double* p) {
    return kg::footprintMaxCost(g, polygon, kg::Pose2D{p[0], p[1], p[2]}, limit);
  });
}

// Works as footprintCosts does, with rows of four numbers and no polygon. toRealRows fixes the
// column count, which the lambdas rely on when they read s[0] to s[3].
py::tuple lineCosts(const Kelgrid2D& g, const SegmentsArg& segments, bool counts,
                    long long threshold) {
  const auto rows =
      toRealRows(segments.value, 4, "segments", "an (n, 4) array of x0, y0, x1, y1 segments");
  const unsigned char limit = batchThreshold(threshold, counts);
  if (counts) {
    return batch(g, rows, true, "line_costs",
                 [&](const double* s) { return kg::lineCost(g, s[0], s[1], s[2], s[3]); });
  }
  return batch(g, rows, false, "line_costs",
               [&](const double* s) { return kg::lineMaxCost(g, s[0], s[1], s[2], s[3], limit); });
}

}  // namespace

// The result classes are registered before the functions that return them, so the signatures
// pybind11 writes into the docstrings show their Python names instead of C++ ones.
void bindQueries(py::module_& m) {
  // No constructor is bound for this class or the two after it, so Python code gets them as query
  // results and their fields are read-only.
  py::class_<FootprintCost>(m, "FootprintCost",
                            "What one footprint, line or swept query read: each cell counted once.")
      .def_readonly("inside", &FootprintCost::inside,
                    "False when a vertex (or a line end) lies outside the grid: nothing was read\n"
                    "and the rest is 0.")
      .def_property_readonly(
          "max_cost", [](const FootprintCost& c) { return static_cast<int>(c.max_cost); },
          "The largest cost read; 0 when no cell was read.")
      .def_readonly("cells", &FootprintCost::cells, "The number of cells read.")
      .def_property_readonly("counts", &countsOf,
                             "The cells read per cost value, as a (256,) uint64 array (a copy).")
      .def_property_readonly("any_lethal", &FootprintCost::anyLethal,
                             "Was a LETHAL_OBSTACLE cell read?")
      .def_property_readonly("any_unknown", &FootprintCost::anyUnknown,
                             "Was a NO_INFORMATION cell read?")
      .def(
          "count_between",
          [](const FootprintCost& c, long long lowest, long long highest) {
            // Both bounds go through toCost, so a number that is no cost raises under its own
            // argument name instead of being narrowed to some other cost.
            return c.countBetween(toCost(lowest, "lowest"), toCost(highest, "highest"));
          },
          py::arg("lowest"), py::arg("highest"),
          "The cells read whose cost lies in [lowest, highest].")
      .def("__repr__", &repr);

  // `inside` should be read first: a shape outside the grid also reports a max_cost of 0, which
  // alone looks like free space.
  py::class_<kg::MaxCost>(m, "MaxCost",
                          "What a max-only footprint or line query read: the largest cost, and\n"
                          "whether reading stopped at a cell at or above the threshold.")
      .def_readonly("inside", &kg::MaxCost::inside,
                    "False when a vertex (or a line end) lies outside the grid: nothing was read.")
      .def_property_readonly(
          "max_cost", [](const kg::MaxCost& c) { return static_cast<int>(c.max_cost); },
          "The largest cost read (exact with the default threshold 255; with a lower one,\n"
          "exact below it and otherwise known only to reach it).")
      .def_readonly("reached", &kg::MaxCost::reached,
                    "A cell at or above the threshold was read; reading stopped there.")
      .def_property_readonly(
          "cell", [](const kg::MaxCost& c) { return cellOf(c.reached, c.cell); },
          "With reached, that cell (mx, my): the first such in reading order; else None.")
      .def("__repr__", [](const kg::MaxCost& c) {
        return std::string("MaxCost(inside=") + (c.inside ? "True" : "False") +
               ", max_cost=" + std::to_string(c.max_cost) +
               ", reached=" + (c.reached ? "True" : "False") + ")";
      });

  // `outside` and `reached` tell the two reasons for a stop apart. When neither holds,
  // first_blocked equals the number of poses checked, so it must not be used as an index then.
  py::class_<kg::SweptMaxCost>(
      m, "SweptMaxCost",
      "A motion check over the poses of a path: the first blocked pose, and why.")
      .def_readonly("first_blocked", &kg::SweptMaxCost::first_blocked,
                    "The first pose outside the grid or covering a cell at or above the\n"
                    "threshold; the number of poses when none is.")
      .def_readonly("outside", &kg::SweptMaxCost::outside,
                    "Pose first_blocked has a vertex outside the grid.")
      .def_readonly("reached", &kg::SweptMaxCost::reached,
                    "Pose first_blocked covers a cell at or above the threshold.")
      .def_property_readonly(
          "cell", [](const kg::SweptMaxCost& c) { return cellOf(c.reached, c.cell); },
          "With reached, the first such cell (mx, my) of pose first_blocked; else None.")
      .def_property_readonly(
          "max_cost", [](const kg::SweptMaxCost& c) { return static_cast<int>(c.max_cost); },
          "The largest cost read, over the poses before first_blocked (and with reached, the\n"
          "cells of pose first_blocked up to `cell`).")
      .def("__repr__", [](const kg::SweptMaxCost& c) {
        return "SweptMaxCost(first_blocked=" + std::to_string(c.first_blocked) +
               ", outside=" + (c.outside ? "True" : "False") +
               ", reached=" + (c.reached ? "True" : "False") +
               ", max_cost=" + std::to_string(c.max_cost) + ")";
      });

  // pybind11 matches py::arg entries to the C++ parameters by position, so this list and
  // distanceField's signature must change together. By default `threshold` is LETHAL_OBSTACLE and
  // `highest` NO_INFORMATION, so unknown cells count as obstacles.
  m.def("distance_field", &distanceField, py::arg("grid"),
        py::arg("threshold") = static_cast<int>(kg::LETHAL_OBSTACLE),
        py::arg("window") = py::none(), py::arg("margin") = py::none(), py::arg("squared") = false,
        py::arg("out") = py::none(), py::arg("highest") = static_cast<int>(kg::NO_INFORMATION),
        "The exact Euclidean distance, in cells between cell centres, from every cell to the\n"
        "nearest obstacle (a cost at or above `threshold`; NO_INFORMATION is above every one),\n"
        "as a float32 array of shape (size_y, size_x); +inf where no obstacle is in reach, 0 on\n"
        "an obstacle. With `highest`, only costs up to it are obstacles (LETHAL_OBSTACLE leaves\n"
        "unknown cells out). `window` (x, y, width, height) measures only those cells (shape "
        "(height,\n"
        "width)), obstacles outside it counting too; `margin` (cells) counts distances above it\n"
        "as +inf and reads only the window widened by it. `squared` gives the exact squared\n"
        "distances as uint32 instead, 4294967295 standing for none. `out` receives the result:\n"
        "a writeable C-contiguous array of that dtype and shape (TypeError, ValueError else).\n"
        "Runs with the interpreter lock released; meanwhile operations that would release the\n"
        "grid's cells raise BufferError.");

  m.def("footprint_cost", &footprintCost, py::arg("grid"), py::arg("footprint"), py::arg("pose"),
        "The cells set_convex_polygon_cost would write for the footprint (robot frame, metres)\n"
        "placed at `pose` (x, y, yaw), read instead, as a FootprintCost.");
  m.def("line_cost", &lineCost, py::arg("grid"), py::arg("x0"), py::arg("y0"), py::arg("x1"),
        py::arg("y1"),
        "The cells of the line traced between the cells holding the world points (x0, y0) and\n"
        "(x1, y1), both ends included, each once, as a FootprintCost.");
  m.def("swept_footprint_cost", &sweptFootprintCost, py::arg("grid"), py::arg("footprint"),
        py::arg("path"), py::arg("step") = py::none(),
        "The union of the footprint's cells over the poses of `path`, an (n, 3) array of x, y,\n"
        "yaw, each cell read and counted once, as a FootprintCost; not inside when a pose has a\n"
        "vertex outside the grid. With `step` (metres), every move between consecutive poses is\n"
        "filled in by swept_poses first. ValueError for a step that is not a positive finite\n"
        "number, a move needing more than a million poses or a path more than ten million.");
  m.def(
      "swept_poses",
      [](const PointsArg& footprint, const PoseArg& pose_a, const PoseArg& pose_b, double step) {
        // Takes no grid, so there is no cell check. C++ leaves the order of these three
        // conversions open, so with several bad arguments it is not fixed which one is reported.
        return fromPoses(kg::sweptPoses(toPolygon(footprint.value, "footprint"),
                                        toPose(pose_a.value, "pose_a"),
                                        toPose(pose_b.value, "pose_b"), step));
      },
      py::arg("footprint"), py::arg("pose_a"), py::arg("pose_b"), py::arg("step"),
      "The poses of a straight move from pose_a to pose_b, as an (n, 3) array: both ends and\n"
      "evenly spaced poses between (the yaw turning the shorter way), as many as keep every\n"
      "point of the footprint within `step` metres of where it was at the pose before.");
  // The default threshold is NO_INFORMATION, so a lethal cell does not stop the motion unless the
  // caller passes LETHAL_OBSTACLE or lower.
  m.def("swept_max_cost", &sweptMaxCost, py::arg("grid"), py::arg("footprint"), py::arg("path"),
        py::arg("threshold") = static_cast<int>(kg::NO_INFORMATION), py::arg("step") = py::none(),
        "A motion check along `path` (an (n, 3) array of x, y, yaw; with `step` every move filled\n"
        "in by swept_poses): reads the union of the footprint's cells once, in motion order, and\n"
        "stops at the first pose outside the grid or covering a cell at or above `threshold`.\n"
        "Returns a SweptMaxCost.");
  m.def(
      "footprint_max_cost",
      [](const Kelgrid2D& g, const PointsArg& footprint, const PoseArg& pose, long long threshold) {
        // All arguments are converted before the grid is checked, in the same order as in
        // footprint_cost, so both report the same mistake first.
        const auto polygon = toPolygon(footprint.value, "footprint");
        const kg::Pose2D p = toPose(pose.value, "pose");
        const unsigned char limit = toCost(threshold, "threshold");
        requireCells(g, "footprint_max_cost");
        return kg::footprintMaxCost(g, polygon, p, limit);
      },
      py::arg("grid"), py::arg("footprint"), py::arg("pose"),
      py::arg("threshold") = static_cast<int>(kg::NO_INFORMATION),
      "The cells of footprint_cost, max only: reads rows from the lowest up, each from left to\n"
      "right, and stops at the first cell at or above `threshold` (LETHAL_OBSTACLE asks \"is\n"
      "this pose in collision?\"). Returns a MaxCost.");
  m.def(
      "line_max_cost",
      [](const Kelgrid2D& g, double x0, double y0, double x1, double y1, long long threshold) {
        // The limit is converted here, not in the library call, so an out-of-range threshold
        // raises before the grid is looked at.
        const unsigned char limit = toCost(threshold, "threshold");
        requireCells(g, "line_max_cost");
        return kg::lineMaxCost(g, x0, y0, x1, y1, limit);
      },
      py::arg("grid"), py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
      py::arg("threshold") = static_cast<int>(kg::NO_INFORMATION),
      "The cells of line_cost, max only, read from (x0, y0), stopping at the first cell at or\n"
      "above `threshold`. Returns a MaxCost.");
  m.def(
      "inscribed_radius",
      [](const PointsArg& footprint) {
        return kg::inscribedRadius(toPolygon(footprint.value, "footprint"));
      },
      py::arg("footprint"),
      "The radius of the largest circle about the robot's origin inside the footprint; 0 for\n"
      "fewer than three points or an origin outside it.");

  // Lowering `threshold` works with counts=False alone; batchThreshold raises ValueError for the
  // two together. The single queries have no such rule, since there the full and the max-only
  // forms are separate functions.
  m.def("footprint_costs", &footprintCosts, py::arg("grid"), py::arg("footprint"), py::arg("poses"),
        py::arg("counts") = false, py::arg("threshold") = static_cast<int>(kg::NO_INFORMATION),
        "The footprint's cost at every pose of an (n, 3) array of x, y, yaw, in one C++ loop\n"
        "with the interpreter lock released: returns (max_cost, inside), an (n,) uint8 and an\n"
        "(n,) bool array, by the max-only query (footprint_max_cost; with a `threshold` below\n"
        "255 each pose stops at its first cell at or above it, max_cost then reaching it).\n"
        "With counts=True, the full query (footprint_cost) and also the (n, 256) uint32 counts\n"
        "per cost value. A pose partly outside the grid has inside False and max_cost 0.\n"
        "Meanwhile the grid's cells stay pinned: resize_map, assign, copy_window, delete_maps,\n"
        "load_map_file and the layer and stack operations that would release them raise\n"
        "BufferError in other threads.");
  m.def("line_costs", &lineCosts, py::arg("grid"), py::arg("segments"), py::arg("counts") = false,
        py::arg("threshold") = static_cast<int>(kg::NO_INFORMATION),
        "The cost of every segment of an (n, 4) array of x0, y0, x1, y1 (line_max_cost, or\n"
        "line_cost with counts=True), as footprint_costs does for poses: (max_cost, inside[,\n"
        "counts]).");
}

}  // namespace kelgrid_python
