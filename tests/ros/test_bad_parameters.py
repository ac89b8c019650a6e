"""Bad parameters at start: one fatal line naming the parameter, exit code 2. And the trust rule
for plug-in paths."""
import os
import re
import shutil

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


def test_bad_parameter_is_one_fatal_line_and_exit_2(start_node):
    # The table of bad parameters runs without a master (tests/node/node_config_test.cpp, the
    # same reader); this is the real process: a double threshold from the parameter server is no
    # whole number, as in a scene file.
    node = start_node("kelgrid_bad_threshold", params(layers=layer(threshold=100.0)))
    assert node.wait_exit() == 2
    fatal = [line for line in node.log().splitlines() if "FATAL" in line]
    assert len(fatal) == 1, node.log()
    assert ("bad parameter /kelgrid_bad_threshold/layers[0].threshold: expected a whole number "
            "0 to 255, got '100.0'") in fatal[0], fatal[0]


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
