"""Bad arguments raise the documented errors, never undefined behaviour: TypeError for the wrong
kind of value, ValueError for a value out of range, IndexError for a cell outside the grid,
OSError for a file that cannot be written, RuntimeError for a grid without cells."""
import math

import numpy as np
import pytest

import kelgrid_2d as kg
from conftest import SOURCE_DIR


def grid():
    return kg.Kelgrid2D(4, 3, 1.0, 0.0, 0.0, 0)


def layer():
    return kg.StaticLayer()


def released():
    g = grid()
    g.delete_maps()
    return g


CASES = [
    # construction and resizing
    (lambda: kg.Kelgrid2D(-1, 2, 1.0), ValueError, "size_x must be 0 to 4294967295, got -1"),
    (lambda: kg.Kelgrid2D(2, 2, math.nan), ValueError, "resolution must be a finite"),
    (lambda: kg.Kelgrid2D(2, 2, 0.0), ValueError, "resolution"),
    (lambda: kg.Kelgrid2D(2, 2, 1.0, math.inf), ValueError, "origin_x must be a finite"),
    (lambda: kg.Kelgrid2D(70000, 70000, 1.0), ValueError, "exceeds the 4294967295 cells"),
    (lambda: kg.Kelgrid2D(2, 2, 1.0, 0, 0, 256), ValueError, "default_value must be a cost"),
    (lambda: kg.Kelgrid2D("2", 2, 1.0), TypeError, "incompatible"),
    (lambda: grid().resize_map(3, -3, 1.0, 0, 0), ValueError, "size_y"),
    (lambda: kg.LayerStack().resize(3, 3, -1.0), ValueError, "resolution"),
    # cells
    (lambda: grid().set_cost(4, 0, 1), IndexError, r"cell \(4, 0\) lies outside the grid's 4 x 3"),
    (lambda: grid().get_cost(0, -1), IndexError, "outside"),
    (lambda: grid().set_cost(0, 0, 256), ValueError, "cost must be a cost 0 to 255"),
    (lambda: grid().index_to_cells(12), IndexError, "outside"),
    (lambda: grid().reset_map(2, 0, 1, 1), ValueError, "not a rectangle inside"),
    (lambda: released().get_cost(0, 0), RuntimeError, "holds no cell array"),
    (lambda: released().costs, RuntimeError, "holds no cell array"),
    (lambda: grid().copy_window(released(), 0, 0, 1, 1), RuntimeError, "no cell array"),
    # origin shifts
    (lambda: grid().update_origin(math.nan, 0.0), ValueError, "new_origin_x must be a finite"),
    (lambda: kg.Kelgrid2D().update_origin(1.0, 1.0), ValueError, "resolution is 0"),
    # point and cell arrays
    (lambda: grid().world_to_map(np.zeros((3, 3))), ValueError, r"got shape \(3, 3\)"),
    (lambda: grid().world_to_map(np.array([["a", "b"]])), TypeError, "incompatible"),
    (lambda: grid().world_to_map(np.zeros((2, 2), complex)), TypeError, "incompatible"),
    (lambda: grid().map_to_world(np.array([[-1, 0]])), ValueError, "not a cell index"),
    (lambda: grid().map_to_world(np.zeros((2, 2))), TypeError, "incompatible"),
    (lambda: grid().polygon_outline_cells([(4, 0)]), ValueError, r"vertices\[0\]: cell \(4, 0\)"),
    (lambda: grid().convex_fill_cells(np.zeros((2, 2))), TypeError, "whole cell indices"),
    (lambda: grid().raytrace_line(0, 0, 0, 3), ValueError, "outside"),
    (lambda: grid().raytrace_line(0, 0, 1, 1, max_length=-1), ValueError, "max_length"),
    # polygons
    (lambda: grid().set_convex_polygon_cost([(0, "x")], 1), TypeError, r"polygon\[0\]"),
    (lambda: grid().set_convex_polygon_cost([(0, 1, 2)], 1), ValueError, "expected a pair"),
    (lambda: grid().set_convex_polygon_cost(np.zeros((3, 4)), 1), ValueError, "shape"),
    (lambda: kg.polygons_overlap([[0, 0], [1]], []), ValueError, r"first\[1\]"),
    # layers
    (lambda: layer().incoming_map(np.zeros((2, 2), np.int16), 1.0), TypeError, "int8 or uint8"),
    (lambda: layer().incoming_map([[0, 1]], 1.0), TypeError, "numpy array"),
    (lambda: layer().incoming_map(np.zeros(4, np.int8), 1.0), ValueError, "2-D"),
    (lambda: layer().incoming_map(np.zeros((1, 1), np.int8), math.nan), ValueError, "resolution"),
    (lambda: setattr(layer(), "region_threshold", 300), ValueError, "region_threshold"),
    (lambda: kg.LayerStack().add(None), TypeError, "expected a Layer"),
    (lambda: kg.PluginLoader("/opt/plugins"), TypeError, "a list of folders, got one string"),
    (lambda: kg.PluginLoader(["/no/such/folder"]), ValueError,
     "trusted_folders: trusted plug-in folder '/no/such/folder' does not exist"),
    (lambda: kg.compose(kg.read_scene(SOURCE_DIR / "examples/warehouse/scene.yaml"),
                        plugin_dirs=["/no/such/folder"]), ValueError,
     "plugin_dirs: trusted plug-in folder '/no/such/folder' does not exist"),
    # NaN where the library refuses it: its std::invalid_argument as ValueError
    (lambda: kg.LayerStack().set_footprint([(math.nan, 0), (1, 0), (0, 1)]), ValueError, "finite"),
    (lambda: kg.LayerStack().set_zone("z", [(0, 0), (1, math.inf), (0, 1)], 0), ValueError,
     "finite"),
    # files and text
    (lambda: grid().save_map("/nonexistent/folder/grid.pgm"), FileNotFoundError, "grid.pgm"),
    (lambda: grid().save_map(42), TypeError, "path"),
    (lambda: kg.parse_vvf("[1, 2]"), ValueError, "offset 1"),
    (lambda: kg.footprint_from_vvf([[1.0]]), ValueError, "0"),
    (lambda: kg.cost_of_name("cheap"), ValueError, "unknown cost name 'cheap'"),
]


@pytest.mark.parametrize("call, error, message", CASES,
                         ids=[f"{i}-{c[1].__name__}" for i, c in enumerate(CASES)])
def test_bad_arguments_raise_the_documented_error(call, error, message):
    with pytest.raises(error, match=message):
        call()
