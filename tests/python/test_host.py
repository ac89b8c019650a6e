"""The host framework from Python: plug-in layers through the real loader, the static-map layer
fed from numpy, the layer stack, and maps read by the host's reader."""
import gc
import os
import pathlib

import numpy as np
import pytest

import kelgrid_2d as kg

# Map values 0, 1, 50, 99, 100, 255 read by each plug-in at threshold 100.
MAP = np.array([[0, 1, 50, 99, 100, 255]], np.uint8)
PLUGINS = {
    "ostrel": [255, 255, 255, 255, 0, 0],
    "pemmet": [255, 2, 127, 251, 20, 20],
    "umbrey": [255, 2, 127, 251, 100, 100],
}


@pytest.mark.parametrize("name", PLUGINS)
def test_plugin_layers_merge_their_costs_into_the_master(name):
    layer = kg.PluginLoader().create_layer(name)  # the loader is gone at once
    assert isinstance(layer, kg.StaticLayer) and isinstance(layer, kg.Kelgrid2D)
    layer.region_threshold = 100
    layer.merge_by_max = False
    layer.incoming_map(MAP.view(np.int8), 0.5, (1.0, 2.0))
    assert layer.resolution == 0.5 and layer.origin == (1.0, 2.0)
    stack = kg.LayerStack()
    stack.add(layer, name)
    stack.resize(6, 1, 0.5, 1.0, 2.0)
    stack.update()
    expected = PLUGINS[name]
    # NO_INFORMATION in a layer leaves the master as it was (NO_INFORMATION).
    assert stack.master.costs[0].tolist() == expected
    assert [l.name for l in stack.layers] == [name] and stack.updated_bounds == (0, 0, 6, 1)


def mapped_files():
    with open("/proc/self/maps") as f:
        return f.read()


def test_a_layer_keeps_its_plugin_loaded_until_it_is_gone():
    loader = kg.PluginLoader()
    layer = loader.create_layer("umbrey")
    del loader
    gc.collect()
    assert "/libumbrey.so" in mapped_files()
    layer.incoming_map(MAP, 1.0)  # its code still runs
    assert layer.get_cost(2, 0) == 127
    view = layer.costs
    del layer
    gc.collect()
    assert "/libumbrey.so" in mapped_files() and view[0, 4] == 100
    del view
    gc.collect()
    assert "/libumbrey.so" not in mapped_files()


def test_loader_errors_carry_the_loaders_reason(tmp_path):
    loader = kg.PluginLoader([str(tmp_path)])
    assert loader.search_folders[0] == str(tmp_path)
    assert loader.search_folders[-1] == kg.PluginLoader.default_plugin_folder()
    with pytest.raises(RuntimeError, match=r"plug-in 'nowhere' not found: no libnowhere\.so"):
        loader.create_layer("nowhere")
    text = tmp_path / "libtext.so"
    text.write_text("not a library")
    with pytest.raises(RuntimeError, match="not a shared library"):
        loader.create_layer(text)
    # A real plug-in in a folder nobody trusted does not load; the message says how to trust it.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    copy = elsewhere / "libostrel.so"
    copy.write_bytes((pathlib.Path(kg.PluginLoader.default_plugin_folder()) /
                      "libostrel.so").read_bytes())
    with pytest.raises(RuntimeError, match=r"not a trusted.*PluginLoader\(trusted_folders"):
        loader.create_layer(copy)
    assert isinstance(kg.PluginLoader([elsewhere]).create_layer(copy), kg.StaticLayer)


def test_static_layer_settings_and_updates():
    layer = kg.StaticLayer()
    assert (layer.region_threshold, layer.merge_enabled, layer.merge_by_max) == (100, True, True)
    assert layer.set_parameter("no such setting", 1.0) is False
    occupancy = np.array([[0, 100], [-1, 50]], np.int8)  # row 0 at the lowest world y
    layer.incoming_map(occupancy, 1.0)
    assert layer.costs.tolist() == [[kg.FREE_SPACE, kg.LETHAL_OBSTACLE],
                                    [kg.NO_INFORMATION, kg.FREE_SPACE]]
    layer.region_threshold = 50
    layer.incoming_update(np.array([[50]], np.uint8), 1, 1)
    assert layer.get_cost(1, 1) == kg.LETHAL_OBSTACLE and layer.get_cost(0, 1) == kg.NO_INFORMATION
    with pytest.raises(ValueError, match="does not lie inside"):
        layer.incoming_update(np.zeros((1, 2), np.int8), 1, 1)
    layer.deactivate()
    assert not layer.enabled


def test_the_master_keeps_its_stack_alive():
    stack = kg.LayerStack()
    stack.resize(3, 2, 1.0)
    master = stack.master
    del stack
    gc.collect()
    assert (master.size_x, master.default_value) == (3, kg.NO_INFORMATION)
    master.set_cost(2, 1, 5)
    assert master.costs[1, 2] == 5


def test_read_map_feeds_a_layer(source_dir, tmp_path):
    data, resolution, origin = kg.read_map(source_dir / "examples/warehouse/floor.yaml")
    assert data.dtype == np.int8 and data.shape == (120, 200)
    assert resolution == 0.05 and origin == (0.0, 0.0, 0.0)
    assert set(np.unique(data)) <= {-1, 0, 100}
    layer = kg.StaticLayer()
    layer.incoming_map(data, resolution, origin[:2])
    assert (layer.size_x, layer.size_y) == (200, 120)

    broken = tmp_path / "broken.yaml"
    broken.write_text("image: floor.png\nresolution: 0\n")
    with pytest.raises(kg.MapFileError, match="broken.yaml:2: resolution") as error:
        kg.read_map(broken)
    assert isinstance(error.value, ValueError)


def test_the_stack_composes_each_cycle_with_zones_and_footprint():
    floor = kg.StaticLayer()
    floor.incoming_map(np.zeros((10, 10), np.int8), 1.0)  # all free
    stack = kg.LayerStack()
    stack.add(floor, "floor")
    stack.resize(10, 10, 1.0)
    stack.set_zone("dock", [(6.2, 6.2), (8.8, 6.2), (8.8, 8.8)], kg.CRITICAL_SPACE)
    stack.set_footprint([(0.4, 0.4), (0.4, -0.4), (-0.4, -0.4), (-0.4, 0.4)],
                        kg.INSCRIBED_INFLATED_OBSTACLE)
    view = stack.master.costs  # composing and moving work in place, with a view alive
    stack.update(2.5, 2.5, 0.0)
    assert view[2, 2] == kg.INSCRIBED_INFLATED_OBSTACLE and view[6, 6] == kg.CRITICAL_SPACE
    stack.update(4.5, 2.5, 0.0)  # the footprint leaves no trail
    assert view[2, 2] == kg.FREE_SPACE and view[2, 4] == kg.INSCRIBED_INFLATED_OBSTACLE
    assert stack.placed_footprint.shape == (4, 2) and not stack.footprint_refused
    assert [z[0] for z in stack.zones] == ["dock"] and stack.remove_zone("dock")

    stack.update_origin(3.0, 0.0)  # three columns
    assert stack.master.origin == (3.0, 0.0) and view[2, 1] == kg.INSCRIBED_INFLATED_OBSTACLE
    stack.update(4.5, 2.5, 0.0)
    assert view[6, 3] == kg.FREE_SPACE  # the removed zone is gone

    floor.merge_mode = "zone"
    assert (floor.merge_mode, floor.merge_by_max) == ("zone", False)
    with pytest.raises(ValueError, match="expected max, overwrite, zone or marks"):
        floor.merge_mode = "min"
    with pytest.raises(ValueError):
        stack.set_zone("bad", [(0, 0), (1, 0)], 0)


@pytest.mark.parametrize("image_format", ["pgm", "png"])
def test_a_grid_saved_as_a_map_file_reads_back_exactly(tmp_path, image_format):
    grid = kg.Kelgrid2D(7, 5, 0.05, -1.234567891, 2.5)
    grid.costs[:] = np.arange(35, dtype=np.uint8).reshape(5, 7) * 7
    grid.save_map_file(tmp_path / "site.yaml", image_format)
    assert (tmp_path / f"site.{image_format}").exists()
    data, resolution, origin = kg.read_map(tmp_path / "site.yaml")  # raw mode: the costs
    assert (data.view(np.uint8) == grid.costs).all()

    back = kg.Kelgrid2D()
    view = back.costs  # an empty grid's array is its own: nothing to guard
    back.load_map_file(tmp_path / "site.yaml")
    assert (back.size_x, back.size_y, back.resolution, back.origin) == (7, 5, 0.05, grid.origin)
    assert (back.costs == grid.costs).all()
    view = back.costs
    with pytest.raises(BufferError):
        back.load_map_file(tmp_path / "site.yaml")
    del view
    with pytest.raises(OSError, match="nowhere"):
        grid.save_map_file(tmp_path / "nowhere" / "site.yaml")
    with pytest.raises(ValueError, match="'pgm' or 'png'"):
        grid.save_map_file(tmp_path / "site.yaml", "tiff")
