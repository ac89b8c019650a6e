"""World <-> cell conversion: the array forms give, point for point, what the scalar calls give,
on a table that holds the far edges, NaN, infinities and points left of and below the grid."""
import math

import numpy as np
import pytest

import kelgrid_2d as kg

GRIDS = {
    "A": kg.Kelgrid2D(2, 3, 1.0, 0.0, 0.0),
    "B": kg.Kelgrid2D(2, 3, 0.1, -0.2, 0.2),
    "odd edge": kg.Kelgrid2D(3, 1, 0.05, -0.2, 0.0),  # -0.05 rounds onto the far edge
    "empty": kg.Kelgrid2D(),
}
NAN, INF = math.nan, math.inf
XS = [0.0, 0.25, 0.9999, 1.0, 1.9999, 2.0, 2.5, 3.0, -0.01, -0.5, -1.5, -0.2, -0.05, -0.15,
      0.45, 1e12, -1e12, 3e9, NAN, INF, -INF]
POINTS = np.array([(x, y) for x in XS for y in XS[::3]])


@pytest.mark.parametrize("grid", GRIDS.values(), ids=GRIDS.keys())
def test_array_conversions_equal_the_scalar_ones(grid):
    cells, inside = grid.world_to_map(POINTS)
    no_bounds = grid.world_to_map_no_bounds(POINTS)
    enforced = grid.world_to_map_enforce_bounds(POINTS)
    assert cells.dtype == np.uint32 and inside.dtype == bool and no_bounds.dtype == np.int32
    for i, (x, y) in enumerate(POINTS):
        scalar = grid.world_to_map(x, y)
        assert inside[i] == (scalar is not None), (x, y)
        assert tuple(cells[i]) == (scalar if scalar is not None else (0, 0)), (x, y)
        assert tuple(no_bounds[i]) == grid.world_to_map_no_bounds(x, y), (x, y)
        assert tuple(enforced[i]) == grid.world_to_map_enforce_bounds(x, y), (x, y)

    index = np.array([(0, 0), (1, 2), (5, 7), (4294967295, 0)], dtype=np.int64)
    world = grid.map_to_world(index)
    assert [tuple(p) for p in world] == [grid.map_to_world(*map(int, c)) for c in index]


def test_conversions_keep_the_grid_geometry():
    a, b = GRIDS["A"], GRIDS["B"]
    # The far edge is outside; truncation is toward zero, never floor.
    assert a.world_to_map(2.0, 2.5) is None and a.world_to_map_enforce_bounds(2.0, 2.5) == (1, 2)
    assert a.world_to_map(0.0, 0.0) == (0, 0) and a.world_to_map(1.9999, 2.5) == (1, 2)
    assert a.world_to_map_no_bounds(-0.5, -1.5) == (0, -1)
    assert b.world_to_map_no_bounds(2.5, 0.45) == (27, 2)
    assert b.world_to_map(*b.map_to_world(1, 2)) == (1, 2)
    assert a.world_to_map(NAN, 1.0) is None and a.world_to_map_no_bounds(NAN, NAN) == (0, 0)
    assert GRIDS["empty"].world_to_map_enforce_bounds(-1.0, 5.0) == (0, -1)
    assert a.map_to_world(5, 7) == (5.5, 7.5)
    # An empty array is n = 0 rows, whatever its shape.
    cells, inside = a.world_to_map(np.empty((0, 2)))
    assert cells.shape == (0, 2) and inside.shape == (0,)
    # Lists and other real dtypes convert.
    assert a.world_to_map_no_bounds([(1, 2)]).tolist() == [[1, 2]]
    assert a.world_to_map(np.array([[1.5, 2.5]], np.float32))[0].tolist() == [[1, 2]]
