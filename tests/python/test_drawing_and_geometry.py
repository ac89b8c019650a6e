"""Line tracing, the polygon cell lists and stamps, the geometry functions and the parser."""
import math

import numpy as np
import pytest

import kelgrid_2d as kg


def cells(array):
    return [tuple(map(int, c)) for c in array]


@pytest.mark.parametrize("line, max_length, visited", [
    ((0, 0, 4, 1), None, [(0, 0), (1, 0), (2, 1), (3, 1), (4, 1)]),
    ((2, 7, 2, 3), None, [(2, 7), (2, 6), (2, 5), (2, 4), (2, 3)]),
    ((0, 0, 3, 3), None, [(0, 0), (1, 1), (2, 2), (3, 3)]),
    ((3, 3, 3, 3), None, [(3, 3)]),
    ((0, 0, 9, 0), 3, [(0, 0), (1, 0), (2, 0), (3, 0)]),
    ((0, 0, 9, 0), 0, [(0, 0)]),
])
def test_raytrace_line_returns_the_visited_cells_in_order(line, max_length, visited):
    grid = kg.Kelgrid2D(10, 10, 1.0)
    assert cells(grid.raytrace_line(*line, max_length=max_length)) == visited


def test_polygon_cells_and_stamps():
    grid = kg.Kelgrid2D(10, 10, 1.0, 0.0, 0.0, 0)
    rectangle = [(1, 1), (4, 1), (4, 3), (1, 3)]
    outline = cells(grid.polygon_outline_cells(np.array(rectangle)))
    assert outline == [(1, 1), (2, 1), (3, 1), (4, 1), (4, 1), (4, 2), (4, 3), (4, 3), (3, 3),
                       (2, 3), (1, 3), (1, 3), (1, 2), (1, 1)]
    assert len(grid.convex_fill_cells(rectangle)) == 26
    assert len(grid.convex_fill_cells(rectangle[:2])) == 0

    # The stamp writes exactly the cells of the fill of its vertex cells, for a list of pairs
    # and for an array alike.
    triangle = np.array([(1.5, 1.2), (8.7, 2.9), (3.1, 8.8)])
    assert grid.set_convex_polygon_cost(triangle, 254)
    vertex_cells, _ = grid.world_to_map(triangle)
    filled = set(cells(grid.convex_fill_cells(vertex_cells)))
    assert set(zip(*np.nonzero(grid.costs.T))) == filled
    grid.reset_maps()
    assert grid.set_convex_polygon_cost(triangle.tolist(), 254)
    assert set(zip(*np.nonzero(grid.costs.T))) == filled

    # A vertex outside: False and no cell written.
    grid.reset_maps()
    assert not grid.set_convex_polygon_cost([(1.5, 1.5), (10.5, 2.0), (4.5, 3.5)], 254)
    assert not grid.costs.any()


SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]


def test_geometry_functions():
    assert kg.distance(0, 0, 3, 4) == 5.0
    assert kg.distance_to_line(3, 4, 0, 0, 1, 0) == pytest.approx(math.sqrt(20))
    assert kg.distance_to_line(-3, 4, 0, 0, 1, 0) == 5.0
    inside = [(0.5, 0.5), (0, 0.5), (0.5, 0), (0, 0)]
    outside = [(1.5, 0.5), (1, 0.5), (0.5, 1), (1, 1), (math.nan, 0.5)]
    for polygon in (SQUARE, SQUARE[::-1], np.array(SQUARE, float)):
        assert all(kg.intersects(polygon, x, y) for x, y in inside)
        assert not any(kg.intersects(polygon, x, y) for x, y in outside)
    assert not kg.intersects([], 0.0, 0.0)

    horizontal = [(0, 1), (3, 1), (3, 2), (0, 2)]
    vertical = [(1, 0), (2, 0), (2, 3), (1, 3)]
    assert not kg.intersects(horizontal, vertical)  # the vertex rule misses a crossing
    assert kg.polygons_overlap(horizontal, vertical)
    far = [(10, 10), (11, 10), (11, 11)]
    assert not kg.polygons_overlap(SQUARE, far) and not kg.intersects(SQUARE, [])
    assert kg.intersects_helper([(0.5, 0.5)], SQUARE)


def test_parse_vvf_and_footprints():
    f32 = lambda v: float(np.float32(v))
    assert kg.parse_vvf("[[1, 2.2], [.3, -4e4]]") == [[1.0, f32(2.2)], [f32(0.3), -40000.0]]
    assert kg.parse_vvf("[]") == []
    for text in ("[1, 2.2], [.3, -4e4]]", "[[1, 2.2], [.3, -4e4]", "[1, 2.2], [.3, -4e4]"):
        with pytest.raises(ValueError, match=r"offset \d+"):
            kg.parse_vvf(text)

    footprint = kg.footprint_from_vvf(kg.parse_vvf("[[1, 0], [0, 1], [-1, 0]]"))
    placed = kg.place_footprint(footprint, 2.0, 3.0, math.pi / 2)
    assert placed == pytest.approx(np.array([(2, 4), (1, 3), (2, 2)]))
