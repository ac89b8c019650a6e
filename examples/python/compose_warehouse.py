#!/usr/bin/python3
"""Composes a kelgrid-compose scene (the shipped warehouse by default) from Python and plots it.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/compose_warehouse.py \
        [SCENE.yaml] [--output DIR] [--plugin-dir DIR]

Writes DIR/master.pgm (the master grid as saveMap writes it, byte for byte what kelgrid-compose
writes) and DIR/master.png (the master plotted with matplotlib in the preview's colours). Only the
scene is read here; maps, layers, merges, stamps and footprints all go through the library.
"""
import argparse
import os
import sys

import yaml

import kelgrid_2d

# Scene fields every map layer understands; any other field of a layer entry is handed to the
# layer as a named setting, so a plug-in's own settings need nothing here.
LAYER_FIELDS = {"name", "plugin", "map", "threshold", "merge"}


class SceneError(Exception):
    """A scene entry this script cannot compose; the message names the entry."""


def cost_value(value, where):
    if isinstance(value, str):
        return kelgrid_2d.cost_of_name(value)
    if isinstance(value, int) and 0 <= value <= 255:
        return value
    raise SceneError(f"{where}: expected a cost 0 to 255 or a cost name, got {value!r}")


def set_merge(layer, merge, where):
    """Sets a map layer's merge from the scene's word for it: off, max, overwrite or zone."""
    layer.merge_enabled = merge != "off"
    if merge == "off":
        return
    try:
        layer.merge_mode = merge
    except ValueError as error:
        raise SceneError(f"{where}.merge: {error}") from None


def create_layer(loader, plugin, where):
    if plugin == "static":
        return kelgrid_2d.StaticLayer()
    try:
        return loader.create_layer(plugin)
    except RuntimeError as error:
        raise SceneError(f"{where}.plugin: {error}") from None


def compose(scene_path, plugin_dirs=()):
    """The scene's master grid, composed through the library: returns the LayerStack."""
    with open(scene_path) as f:
        scene = yaml.safe_load(f)
    folder = os.path.dirname(os.path.abspath(scene_path))
    loader = kelgrid_2d.PluginLoader(list(plugin_dirs))
    stack = kelgrid_2d.LayerStack()

    entries = []
    for i, entry in enumerate(scene["layers"]):
        where = f"{scene_path}: layers[{i}]"
        layer = create_layer(loader, entry["plugin"], where)
        stack.add(layer, entry.get("name", entry["plugin"]))
        mapped = None
        if "map" in entry:
            mapped = kelgrid_2d.read_map(os.path.join(folder, entry["map"]))
        entries.append((where, entry, layer, mapped))

    first = next((mapped for _, _, _, mapped in entries if mapped is not None), None)
    if first is None:
        raise SceneError(f"{scene_path}: no layer has a map to size the master by")
    data, resolution, origin = first
    stack.resize(data.shape[1], data.shape[0], resolution, origin[0], origin[1])

    for where, entry, layer, mapped in entries:
        for key, value in entry.items():
            if key in LAYER_FIELDS:
                continue
            if not isinstance(value, (int, float)):
                raise SceneError(f"{where}.{key}: {value!r} is not a number; this script hands "
                                 "a layer only numeric settings")
            if not layer.set_parameter(key, float(value)):
                raise SceneError(f"{where}: layer '{entry['plugin']}' has no setting '{key}'")
        if mapped is None:
            continue
        layer.region_threshold = entry.get("threshold", 100)
        set_merge(layer, entry.get("merge", "max"), where)
        data, resolution, origin = mapped
        layer.incoming_map(data, resolution, origin[:2])
    stack.update(0.0, 0.0, 0.0)

    master = stack.master
    for i, zone in enumerate(scene.get("zones") or []):
        where = f"{scene_path}: zones[{i}]"
        if not master.set_convex_polygon_cost(zone["polygon"], cost_value(zone["cost"], where)):
            raise SceneError(f"{where}: a vertex lies outside the grid")

    if "footprint" in scene:
        text = scene["footprint"]
        lists = kelgrid_2d.parse_vvf(text) if isinstance(text, str) else text
        footprint = kelgrid_2d.footprint_from_vvf(lists)
        cost = cost_value(scene.get("footprint_cost", "inscribed"), f"{scene_path}: footprint_cost")
        for i, pose in enumerate(scene.get("poses") or []):
            placed = kelgrid_2d.place_footprint(footprint, pose["x"], pose["y"], pose.get("yaw", 0.0))
            if not master.set_convex_polygon_cost(placed, cost):
                raise SceneError(f"{scene_path}: poses[{i}]: the footprint leaves the grid")
    return stack


def plot(master, path):
    """The master in kelgrid-compose's preview colours, world y up, axes in metres."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    colours = kelgrid_2d.preview_colours()
    x0, y0 = master.origin
    extent = (x0, x0 + master.size_x * master.resolution, y0, y0 + master.size_y * master.resolution)
    figure, axes = plt.subplots(figsize=(8, 5.5))
    axes.imshow(colours[master.costs], origin="lower", extent=extent, interpolation="nearest")
    axes.set_xlabel("x (m)")
    axes.set_ylabel("y (m)")
    axes.set_title("kelgrid_2d master grid, composed from Python")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scene", nargs="?",
                        default=os.path.join(here, "..", "warehouse", "scene.yaml"))
    parser.add_argument("--output", default="kelgrid_out_python",
                        help="folder for master.pgm and master.png (default: %(default)s)")
    parser.add_argument("--plugin-dir", action="append", default=[],
                        help="a folder searched for plug-ins before the installed one")
    args = parser.parse_args(argv)
    try:
        stack = compose(args.scene, args.plugin_dir)
    except (SceneError, ValueError, KeyError, OSError) as error:
        print(f"compose_warehouse: {error}", file=sys.stderr)
        return 1
    os.makedirs(args.output, exist_ok=True)
    stack.master.save_map(os.path.join(args.output, "master.pgm"))
    plot(stack.master, os.path.join(args.output, "master.png"))
    print(f"wrote {args.output}/master.pgm and {args.output}/master.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
