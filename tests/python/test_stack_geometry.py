"""Grids of a layer stack changed behind its back from Python: the master or a layer resized,
assigned, window-copied or loaded from a map file, then a cycle. The stack notices the new
geometry at its next call and composes what the grids hold; no call reaches past an array (the
suite also runs under AddressSanitizer)."""
import numpy as np
import pytest

import kelgrid_2d as kg

RES = 0.05


def hall():
    """100 x 100 cells with walls along the bottom row and the left column."""
    data = np.zeros((100, 100), np.uint8)
    data[0, :] = 100
    data[:, 0] = 100
    return data


def composed_stack():
    stack = kg.LayerStack()
    floor = kg.StaticLayer()
    floor.incoming_map(hall(), RES)
    stack.add(floor, "f")
    stack.resize(100, 100, RES, 0.0, 0.0)
    stack.set_footprint([(0.1, 0.1), (0.1, -0.1), (-0.1, -0.1), (-0.1, 0.1)], 99)
    stack.update(0.5, 0.5, 0.0)
    return stack, floor


def expected_master(master, layer):
    """The layer's costs at their world cells of the master, unknown elsewhere (a merge by
    maximum into a reset master), then the footprint at (0.5, 0.5) when it lies inside."""
    out = np.full((master.size_y, master.size_x), kg.NO_INFORMATION, np.uint8)
    dx = round((layer.origin[0] - master.origin[0]) / RES)
    dy = round((layer.origin[1] - master.origin[1]) / RES)
    for y in range(layer.size_y):
        for x in range(layer.size_x):
            mx, my = x + dx, y + dy
            if 0 <= mx < master.size_x and 0 <= my < master.size_y:
                cost = layer.get_cost(x, y)
                if cost != kg.NO_INFORMATION:
                    out[my, mx] = cost
    fresh = kg.Kelgrid2D(master.size_x, master.size_y, RES, *master.origin)
    fresh.costs[:] = out
    fresh.set_convex_polygon_cost([(0.4, 0.4), (0.6, 0.4), (0.6, 0.6), (0.4, 0.6)], 99)
    return fresh.costs


def small_map_file(tmp_path):
    grid = kg.Kelgrid2D(10, 8, RES, 0.25, 0.1)
    grid.costs[:] = 7
    grid.save_map_file(tmp_path / "small.yaml")
    return tmp_path / "small.yaml"


CHANGES = {
    "resize_map": lambda grid, tmp: grid.resize_map(10, 10, RES, 0.0, 0.0),
    "resize_map larger": lambda grid, tmp: grid.resize_map(150, 120, RES, -1.0, -0.5),
    "assign": lambda grid, tmp: grid.assign(kg.Kelgrid2D(12, 9, RES, 0.2, 0.3, 5)),
    "copy_window": lambda grid, tmp: grid.copy_window(
        kg.Kelgrid2D(40, 40, RES, 0.0, 0.0, 9), 0.3, 0.3, 0.5, 0.5),
    "load_map_file": lambda grid, tmp: grid.load_map_file(small_map_file(tmp)),
    "update_origin": lambda grid, tmp: grid.update_origin(0.5, -0.25),
}


@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("target", ["master", "layer"])
def test_a_cycle_after_a_grid_changed_behind_the_stacks_back_composes_what_it_holds(
        change, target, tmp_path):
    stack, floor = composed_stack()
    CHANGES[change](stack.master if target == "master" else floor, tmp_path)
    stack.update(0.5, 0.5, 0.0)
    master = stack.master
    np.testing.assert_array_equal(master.costs, expected_master(master, floor))
    x0, y0, x1, y1 = stack.updated_bounds
    assert 0 <= x0 <= x1 <= master.size_x and 0 <= y0 <= y1 <= master.size_y


def test_the_issues_sequence_no_longer_overflows():
    s = kg.LayerStack()
    layer = kg.StaticLayer()
    layer.incoming_map(np.zeros((100, 100), np.uint8), 0.05)
    s.add(layer, "f")
    s.resize(100, 100, 0.05)
    s.master.resize_map(10, 10, 0.05, 0, 0)
    s.update(0, 0, 0)
    assert s.master.size_x == 10 and (s.master.costs == kg.FREE_SPACE).all()


def test_a_layer_resized_off_the_lattice_stops_the_cycle_naming_it():
    stack, floor = composed_stack()
    floor.resize_map(10, 10, 0.1, 0.0, 0.0)
    with pytest.raises(ValueError, match="layer 'f': resolution 0.1 differs from the master's 0.05"):
        stack.update(0.5, 0.5, 0.0)


def test_a_new_apron_waits_for_the_views_of_the_layers_it_resizes():
    stack, floor = composed_stack()
    clearance = kg.PluginLoader().create_layer("clearance")
    stack.add(clearance, "clearance")
    stack.update(0.5, 0.5, 0.0)  # an apron of ceil(reach / resolution) cells
    view = clearance.costs
    clearance.set_parameter("reach", 0.2)
    with pytest.raises(BufferError):
        stack.update(0.5, 0.5, 0.0)
    assert view.shape == (clearance.size_y, clearance.size_x)  # its array is still the layer's
    del view
    stack.update(0.5, 0.5, 0.0)
    assert clearance.size_x == 100 + 2 * 4  # the work grid: the master with an apron of 4 cells
