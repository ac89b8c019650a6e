"""grid.costs: a zero-copy view whose base keeps the grid alive, and the BufferError that keeps
reallocating operations from pulling the memory out from under it."""
import gc

import numpy as np
import pytest

import kelgrid_2d as kg


def numbered_grid(size_x=5, size_y=4):
    grid = kg.Kelgrid2D(size_x, size_y, 0.5, -1.0, 2.0, kg.FREE_SPACE)
    grid.costs[:] = np.arange(size_x * size_y, dtype=np.uint8).reshape(size_y, size_x)
    return grid


def test_writes_through_the_view_reach_the_library_and_back(tmp_path):
    grid = kg.Kelgrid2D(4, 3, 0.5, -1.0, 0.0, kg.FREE_SPACE)
    view = grid.costs
    assert view.shape == (3, 4) and view.dtype == np.uint8 and view.flags.writeable
    assert not view.flags.owndata and grid.costs.ctypes.data == view.ctypes.data

    # Row 0 lies at the lowest world y: view[row, column].
    view[2, 1] = kg.LETHAL_OBSTACLE
    mx, my = grid.world_to_map(-0.6, 1.1)
    assert (mx, my) == (0, 2) and grid.get_cost(1, 2) == kg.LETHAL_OBSTACLE

    grid.set_cost(3, 0, 7)
    assert view[0, 3] == 7
    assert grid.set_convex_polygon_cost([(-0.9, 0.1), (-0.1, 0.1), (-0.1, 0.4)], 9)
    assert (view[0, 0:2] == 9).all()
    grid.reset_map(0, 1, 4, 2)
    assert (view[1] == kg.FREE_SPACE).all()

    # The library's own reader of the cells sees the view's writes.
    view[1, 2] = 200
    grid.save_map(tmp_path / "grid.pgm")
    rows = (tmp_path / "grid.pgm").read_text().splitlines()[4:]
    assert [list(map(int, r.split())) for r in rows] == view.tolist()


def make_plain(order):
    grid = numbered_grid()
    view = grid.costs[1:, 2:]  # a slice keeps the capsule too
    return view, grid, np.arange(20, dtype=np.uint8).reshape(4, 5)[1:, 2:]


def make_master(order):
    stack = kg.LayerStack()
    stack.resize(3, 2, 1.0)
    return stack.master.costs, stack, np.full((2, 3), kg.NO_INFORMATION, np.uint8)


def make_plugin_layer(order):
    loader = kg.PluginLoader()
    layer = loader.create_layer("ostrel")
    layer.incoming_map(np.array([[0, 100, 100]], np.int8), 1.0)
    return layer.costs, layer, np.array([[kg.NO_INFORMATION, 0, 0]], np.uint8)


@pytest.mark.parametrize("make", [make_plain, make_master, make_plugin_layer])
@pytest.mark.parametrize("order", ["grid first", "view first"])
def test_a_view_never_reads_freed_memory_in_any_release_order(make, order):
    view, owner, expected = make(order)
    if order == "grid first":
        del owner
        gc.collect()
        # tobytes copies with memcpy, which AddressSanitizer checks in an ASan build.
        assert view.tobytes() == expected.tobytes()
        view[...] = 3
        assert (view == 3).all()
        del view
    else:
        copy = view.copy()
        del view
        gc.collect()
        assert copy.tobytes() == expected.tobytes()
        del owner
    gc.collect()


def grid_state(grid):
    return (grid.size_x, grid.size_y, grid.resolution, grid.origin, grid.costs.tobytes())


REALLOCATING = {
    "resize_map": lambda g: g.resize_map(3, 3, 1.0, 0.0, 0.0),
    "copy_window": lambda g: g.copy_window(numbered_grid(), -1.0, 2.0, 1.0, 1.0),
    "assign": lambda g: g.assign(kg.Kelgrid2D(2, 2, 1.0)),
    "delete_maps": lambda g: g.delete_maps(),
}


@pytest.mark.parametrize("operation", REALLOCATING.values(), ids=REALLOCATING.keys())
def test_reallocation_with_a_view_alive_raises_buffererror_and_changes_nothing(operation):
    grid = numbered_grid()
    before = grid_state(grid)
    view, other = grid.costs, grid.costs
    part = view[1:3]
    with pytest.raises(BufferError, match="2 views"):
        operation(grid)
    assert grid_state(grid) == before
    del view  # its slice still holds it
    with pytest.raises(BufferError, match="2 views"):
        operation(grid)
    del other
    with pytest.raises(BufferError, match="1 view"):
        operation(grid)
    assert grid_state(grid) == before
    del part
    gc.collect()
    operation(grid)  # no view left: it goes through


def test_layers_and_stacks_refuse_to_reallocate_under_a_view():
    layer = kg.StaticLayer()
    layer.incoming_map(np.zeros((2, 3), np.uint8), 1.0)
    view = layer.costs
    with pytest.raises(BufferError):
        layer.incoming_map(np.zeros((4, 4), np.uint8), 1.0)
    assert view.shape == (2, 3) and layer.size_x == 3

    # A layer may size its grid when it is set up or when the master changes size.
    stack = kg.LayerStack()
    with pytest.raises(BufferError):
        stack.add(layer, "floor")
    del view
    stack.add(layer, "floor")
    view = layer.costs
    with pytest.raises(BufferError):
        stack.resize(4, 4, 1.0)
    del view
    stack.resize(2, 2, 1.0)
    master = stack.master.costs
    with pytest.raises(BufferError):
        stack.resize(4, 4, 1.0)
    assert stack.master.size_x == 2
    del master
    stack.resize(4, 4, 1.0)
    assert stack.master.size_x == 4


def test_in_place_operations_work_with_a_view_alive():
    grid = kg.Kelgrid2D(10, 10, 1.0, 0.0, 0.0, 0)
    view = grid.costs
    view[:] = (np.arange(10)[None, :] + 10 * np.arange(10)[:, None]).astype(np.uint8)
    address = view.ctypes.data
    grid.update_origin(3.7, -2.2)  # 3 columns, -2 rows
    assert grid.origin == (3.0, -2.0) and grid.costs.ctypes.data == address
    assert view[2, 0] == 3 and view[9, 6] == 79
    assert (view[:, 7:] == 0).all() and (view[:2] == 0).all()
    grid.reset_maps()
    assert (view == 0).all()
