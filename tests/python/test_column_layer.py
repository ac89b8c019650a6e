"""The column layer from Python: the columns plug-in's layer comes back as a ColumnLayer, a beam
clears the height cells before its point and the point marks its own, the floor costs follow the
columns, and bad points, origins and settings are refused with nothing changed."""
import math

import numpy as np
import pytest

import kelgrid_2d as kg


def columns(size_x=6, size_y=1):
    """A column layer of 1 m floor cells with four 1 m height cells from the floor up, its ranges
    endless."""
    layer = kg.PluginLoader().create_layer("columns")
    assert type(layer) is kg.ColumnLayer
    layer.set_columns(1.0, 0.0, 4)
    layer.mark_range = layer.clear_range = math.inf
    layer.resize_map(size_x, size_y, 1.0, 0.0, 0.0)
    return layer


def costs(layer):
    return [layer.get_cost(x, 0) for x in range(layer.size_x)]


F, L, N = kg.FREE_SPACE, kg.LETHAL_OBSTACLE, kg.NO_INFORMATION


@pytest.mark.parametrize("origin, points, expected_costs, expected_bits, counts", [
    # The beam clears height cell 1 of cells 0 to 2; its point marks cell 1 of floor cell 3.
    ((0.5, 0.5, 1.5), [[3.5, 0.5, 1.5]], [F, F, F, L, N, N], [0, 0, 0, 2, 0, 0],
     dict(points=1, marked=1, traced=1)),
    # Below the floor: the beam clears every column it crosses and marks nothing.
    ((0.5, 0.5, 3.5), [[4.5, 0.5, -0.5]], [F, F, F, F, F, N], [0] * 6,
     dict(points=1, outside_columns=1, traced=1)),
    # Outside the grid and NaN: cleared up to the edge, and skipped.
    ((0.5, 0.5, 1.5), [[8.5, 0.5, 1.5], [math.nan, 0.5, 1.0]], [F] * 6, [0] * 6,
     dict(points=2, outside_grid=1, skipped_invalid=1, traced=1)),
])
def test_a_beam_clears_before_its_point_and_the_point_marks(origin, points, expected_costs,
                                                           expected_bits, counts):
    layer = columns()
    r = layer.add_observation(origin, np.array(points))
    assert costs(layer) == expected_costs
    assert [layer.column_bits(x, 0) for x in range(6)] == expected_bits
    assert layer.columns.tolist() == [expected_bits]
    fields = ("points", "skipped_invalid", "beyond_mark_range", "outside_columns",
              "outside_grid", "marked", "traced")
    assert {f: getattr(r, f) for f in fields} == {f: counts.get(f, 0) for f in fields}
    assert r.points == (r.skipped_invalid + r.beyond_mark_range + r.outside_columns +
                        r.outside_grid + r.marked)


def test_the_stack_merges_the_columns_into_the_master():
    stack = kg.LayerStack()
    layer = kg.PluginLoader().create_layer("columns")
    layer.set_columns(0.5, 0.0, 4)
    stack.add(layer, "camera")
    stack.resize(10, 4, 0.5, 0.0, 0.0)
    layer.add_observation([0.25, 0.75, 1.0], [[3.8, 0.8, 0.3]], mark_range=5.0)
    stack.update(0.0, 0.0, 0.0)
    assert stack.master.get_cost(7, 1) == L
    assert stack.master.get_cost(3, 1) == F
    assert stack.master.get_cost(9, 3) == N


@pytest.mark.parametrize("call, message", [
    (lambda l: l.add_observation((0.5, 0.5), [[1.0, 0.5, 1.0]]), "origin"),
    (lambda l: l.add_observation((0.5, math.nan, 1.0), [[1.0, 0.5, 1.0]]), "origin"),
    (lambda l: l.add_observation((0.5, 0.5, 1.0), [[1.0, 0.5]]), "points"),
    (lambda l: l.add_observation((0.5, 0.5, 1.0), [[1.0, 0.5, 1.0]], clear_range=-1.0),
     "clear_range"),
    (lambda l: l.set_columns(0.0, 0.0, 4), "height_resolution"),
    (lambda l: l.set_columns(0.1, 0.0, 17), "height_cells"),
    (lambda l: setattr(l, "min_marked", 0), "min_marked"),
    (lambda l: setattr(l, "mark_range", -1.0), "mark_range"),
])
def test_bad_input_is_refused_by_name_and_changes_nothing(call, message):
    layer = columns()
    layer.add_observation((0.5, 0.5, 1.5), [[3.5, 0.5, 1.5]])
    with pytest.raises((ValueError, TypeError), match=message):
        call(layer)
    assert costs(layer) == [F, F, F, L, N, N]
    assert layer.column_bits(3, 0) == 2
    assert (layer.height_resolution, layer.height_cells, layer.min_marked) == (1.0, 4, 1)
