#!/usr/bin/python3
"""Composes a scene (the shipped warehouse by default) from Python and plots it.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/compose_warehouse.py \
        [SCENE.yaml] [--output DIR] [--plugin-dir DIR]

Writes DIR/master.pgm (the master grid as saveMap writes it, byte for byte what kelgrid-compose
writes) and DIR/master.png (the master plotted with matplotlib in the preview's colours). The
scene is read and composed by the library, with the reader and composition kelgrid-compose uses.
"""
import argparse
import os
import sys

import kelgrid_2d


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
    # Beside the installed copy (share/kelgrid_2d/examples/python), as in the source tree.
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scene", nargs="?",
                        default=os.path.join(here, "..", "warehouse", "scene.yaml"))
    parser.add_argument("--output", default="kelgrid_out_python",
                        help="folder for master.pgm and master.png (default: %(default)s)")
    parser.add_argument("--plugin-dir", action="append", default=[],
                        help="a folder trusted for plug-ins before the installed one")
    args = parser.parse_args(argv)
    try:
        scene = kelgrid_2d.read_scene(args.scene)
        master, reports = kelgrid_2d.compose(scene, plugin_dirs=args.plugin_dir)
    except (ValueError, TypeError) as error:
        print(f"compose_warehouse: {error}", file=sys.stderr)
        return 2
    for i, report in enumerate(reports):
        if not report["stamped"]:
            print(f"compose_warehouse: warning: poses[{i}] reaches outside the grid, not stamped",
                  file=sys.stderr)
    os.makedirs(args.output, exist_ok=True)
    master.save_map(os.path.join(args.output, "master.pgm"))
    plot(master, os.path.join(args.output, "master.png"))
    print(f"wrote {args.output}/master.pgm and {args.output}/master.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
