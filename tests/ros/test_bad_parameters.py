"""Bad parameters at start: one fatal line naming the parameter, exit code 2. And the trust rule
for plug-in paths."""
import os
import re
import shutil

import pytest

from conftest import EXAMPLE_DIR

PLUGIN_DIR = os.environ["KELGRID_PLUGIN_DIR"]
FLOOR = {"name": "floor", "plugin": "static", "map": "floor.yaml"}


def params(**changes):
    base = {"layers": [dict(FLOOR)], "scene_dir": EXAMPLE_DIR}
    base.update(changes)
    return base


def layer(**changes):
    entry = dict(FLOOR)
    entry.update(changes)
    return [entry]


CASES = [
    ("unknown plug-in", params(layers=layer(plugin="nosuch")),
     r"layers\[0\]\.plugin: .*nosuch"),
    ("bad footprint", params(footprint="[[0.3, 0.2], [0.3 -0.2]]"),
     r"/footprint: '\[\[0\.3, 0\.2\], \[0\.3 -0\.2\]\]': .* at offset 18"),
    ("unreadable map file", params(layers=layer(map="missing.yaml")),
     r"layers\[0\]\.map: .*missing\.yaml"),
    ("unknown layer field", params(layers=layer(colour="red")),
     r"layers\[0\]\.colour: unknown field"),
    ("unknown parameter", params(update_rat=5.0), r"/update_rat: unknown parameter"),
    ("threshold", params(layers=layer(threshold="high")),
     r"layers\[0\]\.threshold: expected a whole number 0 to 255, got 'high'"),
    ("merge", params(layers=layer(merge="min")), r"layers\[0\]\.merge: expected max, overwrite"),
    ("map and topic", params(layers=layer(topic="/map")), r"layers\[0\]: has both map and topic"),
    ("relative map, no scene_dir", {"layers": [dict(FLOOR)]},
     r"layers\[0\]\.map: relative map path 'floor\.yaml' needs .*/scene_dir"),
    ("zone cost", params(zones=[{"cost": "expensive", "polygon": [[1, 1], [2, 1], [2, 2]]}]),
     r"zones\[0\]\.cost: expected a cost"),
    ("moving window size", params(moving_window=True, width=4.0, height=3.0),
     r"/resolution: missing"),
    ("update rate", params(update_rate=0), r"/update_rate: expected a number above 0"),
    ("turned master", params(width=4.0, height=3.0, resolution=0.05, origin=[0, 0, 0.3]),
     r"/origin\[2\]: the master's yaw must be 0"),
    ("no layers", {"scene_dir": EXAMPLE_DIR}, r"/layers: missing"),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_bad_parameter_is_one_fatal_line_and_exit_2(start_node, case):
    what, values, error = case
    name = "kelgrid_bad_" + re.sub(r"\W", "_", what)
    node = start_node(name, values)
    assert node.wait_exit() == 2
    fatal = [line for line in node.log().splitlines() if "FATAL" in line]
    assert len(fatal) == 1, node.log()
    assert f"/{name}/" in fatal[0] and re.search(error, fatal[0]), fatal[0]


def test_plugin_path_must_lie_in_a_trusted_folder(start_node, watch, tmp_path):
    copy = tmp_path / "libostrel.so"
    shutil.copy(os.path.join(PLUGIN_DIR, "libostrel.so"), copy)
    dock = layer(name="dock", plugin=str(copy), map="critical.yaml", merge="overwrite")

    refused = start_node("kelgrid_untrusted", params(layers=layer() + dock))
    assert refused.wait_exit() == 2
    assert re.search(rf"layers\[1\]\.plugin: plug-in '{copy}'.* add '{tmp_path}' to the "
                     r"/kelgrid_untrusted/plugin_dirs parameter", refused.log()), refused.log()

    # A link in a trusted folder that points out of it is judged by where it leads.
    link_dir = tmp_path / "trusted"
    link_dir.mkdir()
    (link_dir / "libostrel.so").symlink_to(copy)
    linked = layer(name="dock", plugin=str(link_dir / "libostrel.so"), map="critical.yaml")
    refused = start_node("kelgrid_linked", params(layers=layer() + linked,
                                                  plugin_dirs=[str(link_dir)]))
    assert refused.wait_exit() == 2

    watcher = watch("kelgrid_trusted")
    start_node("kelgrid_trusted", params(layers=layer() + dock, plugin_dirs=[str(tmp_path)]))
    # The copy's critical dock (cost 0) is in the grid.
    watcher.wait(lambda w: (w.grid == 0).any(), what="the critical layer from the trusted copy")
