// Planning from Python: distance and gradient over arrays of points, pose and motion checks
// (single and batched), and snapshots of a LayerStack's master or layers.
#include <kelgrid_2d/distance_query.h>
#include <kelgrid_2d/grid_snapshot.h>
#include <kelgrid_2d/layer_stack.h>
#include <kelgrid_2d/motion_check.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

#include "arguments.h"
#include "bindings.h"
#include "cell_views.h"

namespace kelgrid_python {

namespace kg = kelgrid_2d;

namespace {

// Shared by starts and ends in check_motions, so both describe the expected shape in the same
// words.
constexpr const char* kPoses = "an (n, 3) array of x, y, yaw";

// Turns the two Python integers into a cost band, with toCost given each argument's name for its
// error. Both ends belong to the band: lowest = highest = 100 selects that one cost, while 101 and
// 100 are refused. The wide parameter type lets an out-of-range number reach toCost instead of
// being cut down on the way.
kg::CostBand toBand(long long lowest, long long highest) {
  kg::CostBand band;
  band.lowest = toCost(lowest, "lowest");
  band.highest = toCost(highest, "highest");
  if (band.lowest > band.highest)
    throw py::value_error("lowest (" + std::to_string(lowest) + ") is above highest (" +
                          std::to_string(highest) + ")");
  return band;
}

// Gives Python a class to hold a shared, const snapshot. Copying the handle copies the pointer and
// not the cells, and the snapshot lives until the last handle, grid object or view that shares it
// is gone.
struct GridSnapshotHandle {
  std::shared_ptr<const kg::GridSnapshot> snapshot;
};

}  // namespace

void bindPlanning(py::module_& m) {
  py::class_<kg::DistanceMap>(
      m, "DistanceMap",
      "Distance (metres) to the nearest obstacle and its gradient at any world point: the\n"
      "bilinear interpolation of the grid's exact distance field between cell centres, within\n"
      "resolution / sqrt(2) of the exact distance to the nearest obstacle cell's centre.\n"
      "Obstacles are the cells whose cost lies in [lowest, highest]. Outside the grid: NaN; where\n"
      "no obstacle is in reach: inf, gradient (0, 0). Built once, read from any thread.")
      .def(py::init([](const kg::Kelgrid2D& grid, long long lowest, long long highest) {
             // The band and the cells are checked while the interpreter lock is still held,
             // because a refusal raises a Python exception.
             const kg::CostBand band = toBand(lowest, highest);
             requireCells(grid, "DistanceMap");
             // The window spans the grid's full width and height. Fields not set here keep the
             // defaults of DistanceWindow.
             kg::DistanceWindow window;
             window.width = grid.getSizeInCellsX();
             window.height = grid.getSizeInCellsY();
             window.lowest = band.lowest;
             window.highest = band.highest;
             // Building the field visits the whole grid, so other Python threads may run
             // meanwhile. None of them may change the grid until the constructor returns. The lock
             // is taken again when this object goes out of scope, before pybind11 stores the
             // result.
             py::gil_scoped_release unlocked;
             return kg::DistanceMap(grid, window);
           }),
           py::arg("grid"), py::arg("lowest") = int(kg::LETHAL_OBSTACLE),
           py::arg("highest") = int(kg::NO_INFORMATION))
      .def("distance", &kg::DistanceMap::distance, py::arg("x"), py::arg("y"),
           "The distance at (x, y) in metres; NaN outside the grid.")
      .def(
          "sample",
          [](const kg::DistanceMap& self, double x, double y) {
            const kg::DistanceMap::Sample s = self.sample(x, y);
            return py::make_tuple(s.distance, s.dx, s.dy);
          },
          py::arg("x"), py::arg("y"),
          "(distance, d/dx, d/dy) at (x, y): the gradient points away from the nearest obstacle.")
      .def(
          "distances",
          [](const kg::DistanceMap& self, const PointsArg& points) {
            // xy holds the converted points and must outlive the unlocked block, which reads them
            // through a bare pointer.
            const auto xy = toPointArray(points.value, "points");
            const py::ssize_t n = xy.shape(0);
            // numpy arrays can only be created with the interpreter lock held, so the result is
            // allocated, and its data pointer taken, before the lock is released.
            py::array_t<double> out(n);
            const double* in = xy.data();
            double* d = out.mutable_data();
            {
              // The inner braces end the release before the array is returned, since handing it
              // back touches Python reference counts.
              py::gil_scoped_release unlocked;
              self.distances(in, static_cast<std::size_t>(n), d);
            }
            return out;
          },
          py::arg("points"), "The distances at an (n, 2) array of points, as an (n,) array.")
      .def(
          "samples",
          [](const kg::DistanceMap& self, const PointsArg& points) {
            const auto xy = toPointArray(points.value, "points");
            const py::ssize_t n = xy.shape(0);
            py::array_t<double> distance(n);
            // The gradients are stored row by row, so the pair for point i sits at g[2 * i] and
            // g[2 * i + 1]; point 3 uses g[6] and g[7].
            py::array_t<double> gradient({n, py::ssize_t{2}});
            const double* in = xy.data();
            double* d = distance.mutable_data();
            double* g = gradient.mutable_data();
            {
              py::gil_scoped_release unlocked;
              self.samples(in, static_cast<std::size_t>(n), d, g);
            }
            return py::make_tuple(distance, gradient);
          },
          py::arg("points"), "(distances (n,), gradients (n, 2)) at an (n, 2) array of points.")
      .def_property_readonly("size_x", &kg::DistanceMap::getSizeInCellsX)
      .def_property_readonly("size_y", &kg::DistanceMap::getSizeInCellsY)
      .def_property_readonly("resolution", &kg::DistanceMap::getResolution)
      .def_property_readonly("origin", [](const kg::DistanceMap& self) {
        return py::make_tuple(self.getOriginX(), self.getOriginY());
      });

  py::class_<kg::MotionCheck>(m, "MotionCheck",
                              "The outcome of check_motion: free, outside, stretches, collision\n"
                              "(the fraction where the first colliding stretch begins) and\n"
                              "last_valid (a valid pose's fraction just before it).")
      .def_readonly("free", &kg::MotionCheck::free)
      .def_readonly("outside", &kg::MotionCheck::outside)
      .def_readonly("stretches", &kg::MotionCheck::stretches)
      .def_readonly("collision", &kg::MotionCheck::collision)
      .def_readonly("last_valid", &kg::MotionCheck::last_valid)
      .def("__repr__", [](const kg::MotionCheck& c) {
        // Going through py::float_ prints the numbers as Python does, so a half reads 0.5 where
        // std::to_string would give 0.500000. outside and stretches are left out of the text.
        return "MotionCheck(free=" + std::string(c.free ? "True" : "False") +
               ", collision=" + std::string(py::str(py::float_(c.collision))) +
               ", last_valid=" + std::string(py::str(py::float_(c.last_valid))) + ")";
      });

  // The default band starts at INSCRIBED_INFLATED_OBSTACLE, as in check_motion and check_motions,
  // whereas DistanceMap starts at LETHAL_OBSTACLE. Keep the three checks alike, or the same pose
  // would get different answers from them.
  m.def(
      "footprint_free",
      [](const kg::Kelgrid2D& grid, const PointsArg& footprint, const py::object& pose,
         long long lowest, long long highest) {
        const kg::CostBand band = toBand(lowest, highest);
        requireCells(grid, "footprint_free");
        // C++ does not fix the order in which these arguments are evaluated, so when both the
        // footprint and the pose are bad, either error may be the one reported.
        return kg::footprintFree(grid, toPolygon(footprint.value, "footprint"),
                                 toPose(pose, "pose"), band);
      },
      py::arg("grid"), py::arg("footprint"), py::arg("pose"),
      py::arg("lowest") = int(kg::INSCRIBED_INFLATED_OBSTACLE),
      py::arg("highest") = int(kg::NO_INFORMATION),
      "Does the footprint (robot frame) at pose (x, y, yaw) lie in the grid and cover no cell\n"
      "whose cost lies in [lowest, highest]? The cells of footprint_cost at that pose.");
  m.def(
      "check_motion",
      [](const kg::Kelgrid2D& grid, const PointsArg& footprint, const py::object& pose_a,
         const py::object& pose_b, long long lowest, long long highest) {
        const kg::CostBand band = toBand(lowest, highest);
        requireCells(grid, "check_motion");
        // The footprint and both poses are turned into C++ values while the lock is held, because
        // reading Python objects needs it. Separate statements also fix which bad argument is
        // reported first.
        const auto polygon = toPolygon(footprint.value, "footprint");
        const kg::Pose2D a = toPose(pose_a, "pose_a"), b = toPose(pose_b, "pose_b");
        // From here on only C++ data is used. The grid is still read in place, so another thread
        // must not write to it during the check.
        py::gil_scoped_release unlocked;
        return kg::checkMotion(grid, polygon, a, b, band);
      },
      py::arg("grid"), py::arg("footprint"), py::arg("pose_a"), py::arg("pose_b"),
      py::arg("lowest") = int(kg::INSCRIBED_INFLATED_OBSTACLE),
      py::arg("highest") = int(kg::NO_INFORMATION),
      "The footprint moving from pose_a to pose_b (position along the segment, yaw the shorter\n"
      "way), exact for the continuous motion: a MotionCheck with the first collision.");
  m.def(
      "check_motions",
      [](const kg::Kelgrid2D& grid, const PointsArg& footprint, const py::object& starts,
         const py::object& ends, long long lowest, long long highest) {
        const kg::CostBand band = toBand(lowest, highest);
        requireCells(grid, "check_motions");
        const auto polygon = toPolygon(footprint.value, "footprint");
        // starts and ends are separate arrays matched by row: row i of one is checked against row
        // i of the other.
        const auto a = toRealRows(starts, 3, "starts", kPoses);
        const auto b = toRealRows(ends, 3, "ends", kPoses);
        // A length mismatch has to be refused here, because the loop runs over the rows of starts
        // and would read past the end of a shorter ends.
        if (a.shape(0) != b.shape(0))
          throw py::value_error("starts has " + std::to_string(a.shape(0)) + " poses, ends " +
                                std::to_string(b.shape(0)));
        const py::ssize_t n = a.shape(0);
        // The three outputs are created before the lock is released. With no poses the loop does
        // not run and three empty arrays are returned.
        py::array_t<bool> free(n);
        py::array_t<double> collision(n), last_valid(n);
        const double* pa = a.data();
        const double* pb = b.data();
        bool* f = free.mutable_data();
        double* c = collision.mutable_data();
        double* l = last_valid.mutable_data();
        {
          // The lock is released once around the whole loop, not once per motion, so other Python
          // threads can run for the full length of the batch.
          py::gil_scoped_release unlocked;
          for (py::ssize_t i = 0; i < n; ++i) {
            // Poses are packed as x, y, yaw, so motion 2 reads elements 6, 7 and 8 of both arrays.
            // The same footprint and band serve every motion, and no result depends on an earlier
            // one.
            const kg::MotionCheck check =
                kg::checkMotion(grid, polygon, kg::Pose2D{pa[3 * i], pa[3 * i + 1], pa[3 * i + 2]},
                                kg::Pose2D{pb[3 * i], pb[3 * i + 1], pb[3 * i + 2]}, band);
            // Results keep the row number of their motion. outside and stretches are not returned
            // by the batch; check_motion gives them for a single pair.
            f[i] = check.free;
            c[i] = check.collision;
            l[i] = check.last_valid;
          }
        }
        return py::make_tuple(free, collision, last_valid);
      },
      py::arg("grid"), py::arg("footprint"), py::arg("starts"), py::arg("ends"),
      py::arg("lowest") = int(kg::INSCRIBED_INFLATED_OBSTACLE),
      py::arg("highest") = int(kg::NO_INFORMATION),
      "check_motion over (n, 3) arrays of start and end poses, without the interpreter lock:\n"
      "(free (n,) bool, collision (n,), last_valid (n,)).");

  // No constructor is bound: LayerStack.snapshot, added below, is what creates these objects.
  py::class_<GridSnapshotHandle>(
      m, "GridSnapshot",
      "A read-only copy of a master or layer grid, taken between two cycles, for a planning\n"
      "thread: query snapshot.grid (never write it: other threads may read the same snapshot).")
      .def_property_readonly(
          "grid",
          [](const GridSnapshotHandle& self) {
            // The grid object shares the snapshot: it keeps it alive, whatever the stack does.
            return std::shared_ptr<kg::Kelgrid2D>(
                self.snapshot, const_cast<kg::Kelgrid2D*>(&self.snapshot->grid()));
          },
          "The copy, for every query that takes a grid.")
      .def_property_readonly(
          "costs",
          [](const GridSnapshotHandle& self) {
            // This shared_ptr points at the grid inside the snapshot but shares ownership of the
            // snapshot itself, so the cells stay alive after the GridSnapshot object is gone. The
            // const_cast only provides the non-const type that Kelgrid2D is bound with; the cells
            // must still not be written.
            auto grid = std::shared_ptr<kg::Kelgrid2D>(
                self.snapshot, const_cast<kg::Kelgrid2D*>(&self.snapshot->grid()));
            // py::cast wraps the pointer in a Python grid object, which is passed to cellView as
            // the owner of the cells and carries the share in the snapshot.
            py::array view = cellView(py::cast(grid), *grid);
            // Clearing the flag makes numpy refuse an assignment such as costs[0, 0] = 1 with a
            // ValueError. It affects this view only, so it has to be done on each one before it is
            // returned.
            view.attr("flags").attr("writeable") = false;
            return view;
          },
          "The copy's cells as a read-only numpy view of shape (size_y, size_x).");

  // LayerStack (host.cpp) gains its snapshot here, beside the type it returns.
  auto stack = py::reinterpret_borrow<py::class_<kg::LayerStack>>(m.attr("LayerStack"));
  // Adds a method to a class that another binding function created. LayerStack must already be on
  // the module by now, or the attribute lookup above fails and the import with it.
  stack.def(
      "snapshot",
      [](const kg::LayerStack& self, const std::shared_ptr<kg::Layer>& layer) {
        // Declared outside the block so that the result survives the unlocked part and is wrapped
        // for Python only once the lock is back.
        std::shared_ptr<const kg::GridSnapshot> snapshot;
        {
          // Taking the snapshot waits for the master's mutex. If the interpreter lock were kept
          // meanwhile, a thread that holds the mutex and needs the interpreter would wait for this
          // one, and neither could go on.
          py::gil_scoped_release unlocked;
          // None arrives as an empty shared_ptr, so get() gives a null pointer, which stands for
          // the master. For a given layer, the caller's shared_ptr keeps it alive during the copy.
          snapshot = self.snapshot(layer.get());
        }
        return GridSnapshotHandle{std::move(snapshot)};
      },
      py::arg("layer") = py::none(),
      "A GridSnapshot of the master, or of one of this stack's grid layers, taken under the\n"
      "master's mutex: one memcpy. ValueError for a layer not in this stack or not a grid.");
}

}  // namespace kelgrid_python
