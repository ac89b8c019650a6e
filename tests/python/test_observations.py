"""Sensor observations from Python: the sensor plug-in's layer comes back as an ObservationLayer,
its marks and clears equal those of the C++ host kelgrid-compose on the same points, each point
counted in one outcome, and bad points, origins and settings are refused with nothing changed."""
import math
import os
import subprocess

import numpy as np
import pytest

import kelgrid_2d as kg


def sensor():
    layer = kg.PluginLoader().create_layer("sensor")
    assert type(layer) is kg.ObservationLayer
    return layer


def composed(map_layer, resolution, observations, mark_range, clear_range, heights):
    """A stack of the floor map and a sensor layer fed `observations` (origin, points) pairs; the
    master of the map's size at `resolution` (the map's, which the layer holds as float32)."""
    stack = kg.LayerStack()
    stack.add(map_layer, "floor")
    lidar = sensor()
    lidar.mark_range, lidar.clear_range, lidar.obstacle_heights = mark_range, clear_range, heights
    stack.add(lidar, "lidar")
    stack.resize(map_layer.size_x, map_layer.size_y, resolution, map_layer.origin_x,
                 map_layer.origin_y)
    results = [lidar.add_observation(origin, np.array(points)) for origin, points in observations]
    stack.update(0.0, 0.0, 0.0)
    return stack, results


# Beams across the warehouse floor: within and beyond the mark range, ending outside the map,
# starting outside it, and points with a height, some above the obstacle heights.
OBSERVATIONS = [
    ((2.0, 3.0), [[4.0, 3.0], [2.0, 5.5], [3.1, 1.2], [0.5, 0.5], [6.5, 3.0]]),
    ((8.0, 1.0), [[9.9, 0.2], [12.0, 1.0], [7.0, -1.0]]),
    ((-1.0, 2.0), [[1.0, 2.2], [1.5, 2.5]]),
    ((5.0, 4.0), [[5.5, 4.2, 0.3], [6.0, 4.5, 2.5], [4.0, 4.1, -0.1], [4.5, 3.0, 1.0]]),
]


def test_observations_equal_kelgrid_compose(source_dir, tmp_path):
    tool = os.environ.get("KELGRID_COMPOSE_EXE")
    if not tool:
        pytest.skip("kelgrid-compose is not built (KELGRID_BUILD_APPS=OFF)")
    floor = source_dir / "examples/warehouse/floor.yaml"
    lines = ["layers:", f"  - {{name: floor, plugin: static, map: '{floor}'}}",
             "  - name: lidar", "    plugin: sensor", "    mark_range: 2.5",
             "    clear_range: 4.0", "    max_obstacle_height: 1.5", "    observations:"]
    for origin, points in OBSERVATIONS:
        lines.append(f"      - {{origin: {list(origin)}, points: {points}}}")
    (tmp_path / "scene.yaml").write_text("\n".join(lines) + "\n")
    subprocess.run([tool, "--quiet", "--output", str(tmp_path / "tool"),
                    str(tmp_path / "scene.yaml")], check=True)

    data, resolution, origin = kg.read_map(floor)
    layer = kg.StaticLayer()
    layer.incoming_map(data, resolution, origin)
    stack, results = composed(layer, resolution, OBSERVATIONS, 2.5, 4.0, (0.0, 1.5))
    stack.master.save_map(tmp_path / "python.pgm")
    assert (tmp_path / "python.pgm").read_bytes() == (tmp_path / "tool/master.pgm").read_bytes()
    assert sum(r.marked for r in results) > 0
    assert sum(r.skipped_height for r in results) == 2  # z 2.5 and -0.1


def test_each_point_is_counted_in_one_outcome():
    # A 10 x 10 m floor at 0.1 m, free; the sensor at (2, 2), mark range 3, clear range 4.
    floor = kg.StaticLayer()
    floor.incoming_map(np.zeros((100, 100), np.uint8), 0.1)
    points = [[4.0, 2.0], [2.0, 4.5],        # marked
              [7.0, 2.0], [2.0, 5.5],        # beyond the mark range: clear only
              [2.0, -0.5],                   # within the range, outside the grid
              [math.nan, 1.0], [1.0, math.inf]]  # skipped
    stack, (result,) = composed(floor, 0.1, [((2.0, 2.0), points)], 3.0, 4.0, (0.0, 2.0))
    assert (result.points, result.marked, result.beyond_mark_range, result.outside_grid,
            result.skipped_invalid, result.skipped_height) == (7, 2, 2, 1, 2, 0)
    lidar = stack.layers[1]
    costs = lidar.costs
    for x, y in points[:2]:
        assert costs[int(y / 0.1), int(x / 0.1)] == kg.LETHAL_OBSTACLE
    # The beam to (7, 2) clears from the origin's cell to the clear range (4 m, the cell at x 6)
    # and no further; the mark at (4, 2) on its way stays. The beam to (2, 5.5) stops before
    # its point's cell.
    row = costs[20]
    assert (np.delete(row[20:61], 20) == kg.FREE_SPACE).all() and row[40] == kg.LETHAL_OBSTACLE
    assert row[61] == kg.NO_INFORMATION
    assert costs[54, 20] == kg.FREE_SPACE and costs[55, 20] == kg.NO_INFORMATION
    assert stack.master.costs[20, 40] == kg.LETHAL_OBSTACLE

    # Explicit ranges instead of the settings: a negative mark range marks nothing.
    again = lidar.add_observation((2.0, 2.0), [[8.0, 8.0]], mark_range=-1.0, clear_range=math.inf)
    assert (again.marked, again.beyond_mark_range, again.traced) == (0, 1, 1)
    assert costs[79, 79] == kg.FREE_SPACE and costs[80, 80] == kg.NO_INFORMATION


def test_settings_round_trip_and_refusals_change_nothing():
    layer = sensor()
    assert (layer.mark_range, layer.clear_range, layer.obstacle_heights,
            layer.start_unknown) == (2.5, 3.0, (0.0, 2.0), True)
    layer.mark_range, layer.clear_range = math.inf, 0.0
    layer.obstacle_heights = (-math.inf, 1.0)
    assert layer.set_parameter("start_unknown", 0)
    assert (layer.mark_range, layer.clear_range, layer.obstacle_heights,
            layer.start_unknown, layer.default_value) == (math.inf, 0.0, (-math.inf, 1.0), False,
                                                          kg.FREE_SPACE)
    for setting, value in [("mark_range", -1.0), ("clear_range", math.nan),
                           ("obstacle_heights", (2.0, 1.0)), ("obstacle_heights", (math.nan, 1))]:
        with pytest.raises(ValueError):
            setattr(layer, setting, value)
    assert (layer.mark_range, layer.clear_range, layer.obstacle_heights) == \
        (math.inf, 0.0, (-math.inf, 1.0))


def small_sensor():
    layer = sensor()
    layer.resize_map(10, 10, 1.0, 0.0, 0.0)
    return layer


BAD = [
    (lambda l: l.add_observation((1, 1), np.ones((2, 2), bool)), TypeError,
     "points: expected real numbers, got dtype bool"),
    (lambda l: l.add_observation((1, 1), np.zeros((2, 4))), ValueError,
     r"points: expected an \(n, 2\) or \(n, 3\) array"),
    (lambda l: l.add_observation((1, 1), [[1, 2], [3]]), ValueError, "points"),
    (lambda l: l.add_observation((1, 1), [["a", "b"]]), TypeError, "points"),
    (lambda l: l.add_observation((math.nan, 1), [[1, 2]]), ValueError, "origin"),
    (lambda l: l.add_observation((1, math.inf), [[1, 2]]), ValueError, "origin"),
    (lambda l: l.add_observation("ab", [[1, 2]]), TypeError, "incompatible"),
    (lambda l: l.add_observation((1, 1), [[1, 2]], clear_range=-1.0), ValueError, "clear"),
    (lambda l: l.add_observation((1, 1), [[1, 2]], mark_range=math.nan), ValueError, "mark"),
]


@pytest.mark.parametrize("call, error, message", BAD,
                         ids=[f"{i}-{c[1].__name__}" for i, c in enumerate(BAD)])
def test_bad_observations_are_refused_with_nothing_changed(call, error, message):
    layer = small_sensor()
    before = layer.costs.copy()
    with pytest.raises(error, match=message):
        call(layer)
    np.testing.assert_array_equal(layer.costs, before)
