// Prints the table scene of the column tests as plain lines, for the side view in
// docs/columns-layer.md (scripts/columns_side_view.py draws it): the boxes, the camera's rays in
// the plane of row 10, and after each of the two cycles every floor cell of that row with its
// marked height cells, its cost and the 2-D sensor layer's cost for the same points.
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "column_scenes.h"
#include "kelgrid_2d/column_observation_layer.h"
#include "kelgrid_2d/observation_layer.h"
#include "kelgrid_2d/plugin_loader.h"

int main() {
  namespace kg = kelgrid_2d;
  const double inf = std::numeric_limits<double>::infinity();
  const kg::test::ColumnScene scene = kg::test::tableScene();
  auto columns = std::dynamic_pointer_cast<kg::ColumnObservationLayer>(
      kg::PluginLoader().createLayer("columns"));
  auto sensor =
      std::dynamic_pointer_cast<kg::ObservationLayer>(kg::PluginLoader().createLayer("sensor"));
  if (!columns || !sensor) throw std::runtime_error("the plug-ins made no layers");
  columns->setColumns(0.05, 0.05, 16);
  columns->resizeMap(80, 20, 0.05, 0.0, 0.0);
  sensor->resizeMap(80, 20, 0.05, 0.0, 0.0);
  std::printf("grid 0.05 floor 0.05 cells 16\ncamera %g %g\n", scene.camera[0], scene.camera[2]);
  for (const kg::test::Box& b : scene.boxes)
    std::printf("box %g %g %g %g\n", b.lo[0], b.lo[2], b.hi[0], b.hi[2]);

  const std::vector<kg::test::Ray> all = scene.fan();
  const std::vector<kg::test::Ray> under = [&all] {
    std::vector<kg::test::Ray> rays;
    for (const kg::test::Ray& r : all)
      if (r.hit == 1 && r.end[2] < 0.3) rays.push_back(r);
    return rays;
  }();
  int cycle = 0;
  for (const std::vector<kg::test::Ray>* rays : {&all, &under}) {
    ++cycle;
    std::vector<double> xyz = kg::test::points(*rays);
    std::vector<geometry_msgs::Point> points;
    for (const kg::test::Ray& r : *rays) {
      geometry_msgs::Point p;
      p.x = r.end[0];
      p.y = r.end[1];
      p.z = r.end[2];
      points.push_back(p);
      if (r.end[1] == scene.camera[1]) std::printf("ray %d %g %g %d\n", cycle, p.x, p.z, r.hit);
    }
    columns->addObservation(scene.camera[0], scene.camera[1], scene.camera[2], xyz.data(),
                            rays->size(), inf, inf);
    sensor->addObservation(scene.camera[0], scene.camera[1], points, inf, inf, 0.05, 2.0);
    for (kg::Layer* layer :
         {static_cast<kg::Layer*>(columns.get()), static_cast<kg::Layer*>(sensor.get())}) {
      double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
      layer->updateBounds(0, 0, 0, &x0, &y0, &x1, &y1);
    }
    for (unsigned int x = 0; x < 80; ++x)
      std::printf("column %d %u %u %d %d\n", cycle, x, columns->columnBits(x, 10),
                  columns->getCost(x, 10), sensor->getCost(x, 10));
  }
  return 0;
}
