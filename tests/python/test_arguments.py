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


def huge(dtype, columns):
    """A read-only view of 2^40 rows over one row of zeros: converting it allocates terabytes."""
    return np.lib.stride_tricks.as_strided(np.zeros(columns, dtype), shape=(2**40, columns),
                                           strides=(0, np.dtype(dtype).itemsize))


def sized_stack():
    s = kg.LayerStack()
    s.resize(4, 3, 1.0)
    return s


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
    (lambda: grid().world_to_map(np.array([["a", "b"]])), TypeError, "expected real numbers"),
    (lambda: grid().world_to_map(np.zeros((2, 2), complex)), TypeError, "got dtype complex"),
    (lambda: grid().map_to_world(np.array([[-1, 0]])), ValueError, "not a cell index"),
    (lambda: grid().map_to_world(np.zeros((2, 2))), TypeError, "whole cell indices"),
    (lambda: grid().map_to_world(np.array([[0, 2**32]], np.uint64)), ValueError,
     r"cells\[0\] holds 4.29497e\+09, not a cell index"),
    # arrays too large to copy into the form the loops read
    (lambda: grid().world_to_map(huge(np.float32, 2)), MemoryError, ""),
    (lambda: grid().map_to_world(huge(np.int64, 2)[::2]), MemoryError, ""),
    # bool arrays are no numbers, in every array argument
    (lambda: grid().world_to_map(np.ones((3, 2), bool)), TypeError, "got dtype bool"),
    (lambda: grid().world_to_map_no_bounds(np.ones((3, 2), bool)), TypeError, "got dtype bool"),
    (lambda: grid().world_to_map_enforce_bounds(np.ones((3, 2), bool)), TypeError, "dtype bool"),
    (lambda: grid().map_to_world(np.ones((3, 2), bool)), TypeError, "got dtype bool"),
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
    (lambda: layer().incoming_map(np.zeros((1, 1), np.int8), 1.0, (0, 0, 3.14)), ValueError,
     "origin yaw is 3.14, only 0 is supported"),
    (lambda: layer().incoming_map(np.zeros((1, 1), np.int8), 1.0, (0,)), ValueError,
     r"expected \(x, y\) or \(x, y, yaw\)"),
    (lambda: setattr(layer(), "region_threshold", 300), ValueError, "region_threshold"),
    (lambda: kg.LayerStack().add(None), TypeError, "expected a Layer"),
    (lambda: kg.PluginLoader("/opt/plugins"), TypeError, "a list of folders, got one string"),
    (lambda: kg.PluginLoader().create_layer(kg.default_plugin_folder() + "/libostrel.so\0x"),
     ValueError, "name_or_path: embedded NUL character"),
    (lambda: kg.PluginLoader([kg.default_plugin_folder() + "\0x"]), ValueError,
     "trusted_folders: embedded NUL"),
    (lambda: kg.PluginLoader(["/no/such/folder"]), ValueError,
     "trusted_folders: trusted plug-in folder '/no/such/folder' does not exist"),
    (lambda: kg.compose(kg.read_scene(SOURCE_DIR / "examples/warehouse/scene.yaml"),
                        plugin_dirs=["/no/such/folder"]), ValueError,
     "plugin_dirs: trusted plug-in folder '/no/such/folder' does not exist"),
    # NaN where the library refuses it: its std::invalid_argument as ValueError
    (lambda: kg.LayerStack().set_footprint([(math.nan, 0), (1, 0), (0, 1)]), ValueError, "finite"),
    (lambda: kg.LayerStack().set_zone("z", [(0, 0), (1, math.inf), (0, 1)], 0), ValueError,
     "finite"),
    # numbers in messages in short form, not 301 digits
    (lambda: sized_stack().set_zone("z", [(0, 0), (1e300, 0), (0, 1)], 0), ValueError,
     r"^zone 'z': vertex \(1e\+300, 0\) lies too far from the master's origin$"),
    # files and text
    (lambda: grid().save_map("/nonexistent/folder/grid.pgm"), FileNotFoundError, "grid.pgm"),
    (lambda: grid().save_map(42), TypeError, "path"),
    (lambda: grid().save_map("grid.pgm\0x"), ValueError, "path: embedded NUL character"),
    (lambda: kg.read_map("map.yaml\0x"), ValueError, "yaml_path: embedded NUL character"),
    (lambda: kg.parse_vvf("[1, 2]"), ValueError, "offset 1"),
    (lambda: kg.footprint_from_vvf([[1.0]]), ValueError, "0"),
    (lambda: kg.cost_of_name("cheap"), ValueError, "unknown cost name 'cheap'"),
]


@pytest.mark.parametrize("call, error, message", CASES,
                         ids=[f"{i}-{c[1].__name__}" for i, c in enumerate(CASES)])
def test_bad_arguments_raise_the_documented_error(call, error, message):
    with pytest.raises(error, match=message):
        call()
