"""One table of bad scenes, three hosts: kelgrid-compose, the node's reader fed the parameter tree
rosparam makes of the scene file, and Python's read_scene/compose each refuse every scene with
the same words (the field and the problem, after each host's own prefix). And the shipped
warehouse is the same master, cell for cell, from all three."""
import os
import re
import shutil
import subprocess
import xmlrpc.client

import numpy as np
import pytest

import kelgrid_2d

COMPOSE = os.environ.get("KELGRID_COMPOSE_EXE")
PARAMS_CHECK = os.environ.get("KELGRID_SCENE_PARAMS")
SOURCE = os.environ["KELGRID_SOURCE_DIR"]
EXAMPLE = os.path.join(SOURCE, "examples", "warehouse")
NS = "/kelgrid"

pytestmark = pytest.mark.skipif(not COMPOSE or not PARAMS_CHECK,
                                reason="kelgrid-compose and the node (KELGRID_BUILD_ROS) are needed")

# After these words each host names its own way of trusting a plug-in folder.
HOST_WORDS = re.compile(r"(; if it is in another folder, |only folders chosen by whoever runs the "
                        r"program load: ).*$")


def normal(message):
    return HOST_WORDS.sub(r"\1<the host's words>", message.strip())


def from_compose(scene):
    run = subprocess.run([COMPOSE, "-q", scene, "-o", os.path.join(os.path.dirname(scene), "out")],
                         capture_output=True, text=True)
    if run.returncode == 0:
        return "ok"
    assert run.returncode == 2, run.stderr
    message = run.stderr.strip()
    assert message.count("\n") == 0, message
    return re.sub(rf"^kelgrid-compose: {re.escape(scene)}(:\d+)?: ", "", message)


def value_xml(params):
    """The <value> rosparam sends to the parameter server for these parameters."""
    body = xmlrpc.client.dumps((params,), allow_none=False)
    return body[body.index("<value>"):body.rindex("</value>") + len("</value>")]


def from_node(scene, pose=None, out=None):
    import rosparam

    ((params, _ns),) = rosparam.load_file(scene, default_namespace=NS)
    params["scene_dir"] = os.path.dirname(scene)
    args = [PARAMS_CHECK, NS] + ([str(v) for v in pose] + [out] if pose else [])
    run = subprocess.run(args, input=value_xml(params), capture_output=True, text=True)
    if run.returncode == 0:
        return "ok"
    assert run.returncode == 2, run.stdout + run.stderr
    message = run.stdout.strip()
    assert message.startswith(NS), message
    return message[len(NS) + 1:].lstrip(" ")


def from_python(scene):
    try:
        kelgrid_2d.compose(kelgrid_2d.read_scene(scene))
    except ValueError as error:
        return re.sub(rf"^{re.escape(scene)}(:\d+)?: ", "", str(error))
    return "ok"


def edit(folder, file, old, new):
    path = os.path.join(folder, file)
    with open(path) as f:
        text = f.read()
    assert old in text, old
    with open(path, "w") as f:
        f.write(text.replace(old, new, 1))


def scene_edit(old, new):
    return lambda folder: edit(folder, "scene.yaml", old, new)


def replace_from(marker, tail):
    """Keeps the example's scene up to `marker` and writes `tail` in place of the rest."""
    def spoil(folder):
        path = os.path.join(folder, "scene.yaml")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text[:text.index(marker)] + tail)
    return spoil


def points(n, x=5.0, y=3.0):
    return "[" + ", ".join(f"[{x + 0.001 * i}, {y}]" for i in range(n)) + "]"


def wide_floor_with_far_points(folder):
    """A 1,000,000 x 1 map and 2000 beams to points a million kilometres away, endless clear
    range: every beam crosses the whole grid."""
    with open(os.path.join(folder, "wide.pgm"), "wb") as f:
        f.write(b"P5 1000000 1 255\n" + b"\xff" * 1000000)
    with open(os.path.join(folder, "wide.yaml"), "w") as f:
        f.write("image: wide.pgm\nresolution: 1.0\norigin: [0.0, 0.0, 0.0]\nnegate: 0\n"
                "occupied_thresh: 0.65\nfree_thresh: 0.196\n")
    with open(os.path.join(folder, "scene.yaml"), "w") as f:
        f.write("layers:\n  - {plugin: static, map: wide.yaml}\n"
                "  - {plugin: sensor, clear_range: .inf, observations: [{origin: [0.5, 0.5], "
                "points: " + points(2000, 1.0e9, 0.5) + "}]}\n")


def untrusted_copy(folder):
    shutil.copy(os.path.join(kelgrid_2d.PluginLoader.default_plugin_folder(), "libostrel.so"),
                os.path.join(folder, "libostrel.so"))
    edit(folder, "scene.yaml", "plugin: ostrel", "plugin: ./libostrel.so")


ZONES = "zones:                       # stamped"
CASES = [
    ("threshold_text", scene_edit("threshold: 100\n", "threshold: high\n"),
     "layers[0].threshold: expected a whole number 0 to 255, got 'high'"),
    ("threshold_double", scene_edit("threshold: 100\n", "threshold: 100.0\n"),
     "layers[0].threshold: expected a whole number 0 to 255, got '100.0'"),
    ("merge_word", scene_edit("merge: max               # worse", "merge: sideways  # worse"),
     "layers[1].merge: expected max, overwrite, zone, marks or off, got 'sideways'"),
    ("misspelt_setting", scene_edit("reach: 0.6", "reech: 0.6"),
     "layers[4].reech: not a setting of plug-in 'clearance' (a layer has name, plugin, map, "
     "topic, threshold, merge, observations, sources and the settings its plug-in takes)"),
    ("setting_out_of_range", scene_edit("reach: 0.6", "reach: -0.6"), None),
    ("setting_a_list", scene_edit("reach: 0.6", "reach: [0.6]"),
     "layers[4].reach: expected a number or true or false (a setting of the layer), got a list"),
    ("setting_nan", scene_edit("decay: 4.0", "decay: .nan"),
     "layers[4].decay: expected a number or true or false (a setting of the layer), got '.nan'"),
    ("threshold_without_map", scene_edit("decay: 4.0", "threshold: 4"),
     "layers[4].threshold: belongs to a layer with a map or topic; this one has neither"),
    ("map_layer_without_map", scene_edit("    map: floor.yaml\n", ""),
     "layers[0].threshold: belongs to a layer with a map or topic; this one has neither"),
    ("observations_on_a_map_layer", scene_edit("    merge: zone\n", "    observations: []\n"),
     "layers[2].observations: belongs to a layer without a map (one that takes observations); "
     "this one reads a map"),
    ("unknown_plugin", scene_edit("plugin: ostrel", "plugin: nosuch"), None),
    ("untrusted_plugin_path", untrusted_copy, None),
    ("map_file_missing", scene_edit("map: critical.yaml", "map: gone.yaml"), None),
    ("map_turned", lambda d: edit(d, "critical.yaml", "origin: [0.0, 0.0, 0.0]",
                                  "origin: [0.0, 0.0, 0.5]"), None),
    ("layers_not_a_list", replace_from("layers:", "layers: 5\n"),
     "layers: expected a list, got '5'"),
    ("too_many_layers", replace_from(
        "layers:", "layers: [" + ", ".join(["{plugin: static, map: floor.yaml}"] * 257) + "]\n"),
     "layers: 257 layers, more than the limit of 256"),
    ("zone_cost", scene_edit("cost: lethal", "cost: deadly"), None),
    ("zone_two_points", replace_from(ZONES, "zones: [{cost: 0, polygon: [[1, 1], [2, 1]]}]\n"),
     "zones[0].polygon: expected at least 3 points, got 2"),
    ("zone_vertices", replace_from(ZONES, "zones: [{cost: 0, polygon: " + points(10001) + "}]\n"),
     "zones[0].polygon: 10001 vertices, more than the limit of 10000"),
    ("too_many_zones", replace_from(
        ZONES, "zones: [" + ", ".join(["{cost: 0, polygon: [[1, 1], [2, 1], [2, 2]]}"] * 1001) +
        "]\n"),
     "zones: 1001 zones, more than the limit of 1000"),
    # Vertices a billion metres apart: more cells than a grid can index.
    ("zone_too_large", replace_from(
        ZONES, "zones: [{cost: 0, polygon: [[0, 0], [1.0e9, 0], [1.0e9, 1.0e9]]}]\n"), None),
    # A number of 300 digits is told in short.
    ("zone_far_away", replace_from(
        ZONES, "zones: [{cost: 0, polygon: [[0, 0], [1.0e300, 0], [1.0e300, 1.0]]}]\n"),
     "zones[0].polygon: zone 'zones[0]': vertex (1e+300, 0) lies too far from the master's "
     "origin"),
    ("zone_field", scene_edit("  - name: fire door\n", "  - name: fire door\n    colour: red\n"),
     None),
    ("footprint_text", scene_edit("[[0.34, 0.24], [0.34, -0.24]", "[[0.34, 0.24], [0.34 -0.24]"),
     None),
    ("observation_work", wide_floor_with_far_points,
     "layers[1].observations: beams crossing up to 2e+09 cells (2000 points so far, on a grid of "
     "1000000 x 1 cells), more than the limit of 1000000000"),
]


@pytest.mark.parametrize("label, spoil, expected", CASES, ids=[c[0] for c in CASES])
def test_every_host_refuses_with_the_same_words(tmp_path, label, spoil, expected):
    folder = tmp_path / "site"
    shutil.copytree(EXAMPLE, folder)
    spoil(str(folder))
    scene = str(folder / "scene.yaml")
    words = {"kelgrid-compose": normal(from_compose(scene)),
             "kelgrid_node": normal(from_node(scene)),
             "python": normal(from_python(scene))}
    assert words["kelgrid-compose"] != "ok", words
    assert len(set(words.values())) == 1, words
    if expected:
        assert words["kelgrid-compose"] == expected


def test_the_warehouse_is_one_master_from_every_host(tmp_path):
    pose = (6.9, 2.5, 0.4)  # half on the handover zone
    folder = tmp_path / "site"
    shutil.copytree(EXAMPLE, folder)
    # kelgrid-compose stamps the scene's poses: here the one pose the node and Python take.
    replace_from("poses:", f"poses: [{{x: {pose[0]}, y: {pose[1]}, yaw: {pose[2]}}}]\n")(folder)
    scene = str(folder / "scene.yaml")
    assert from_compose(scene) == "ok"
    # master.pgm: plain grey map, grid row 0 first.
    values = (folder / "out" / "master.pgm").read_text().split()
    assert values[:4] == ["P2", "200", "120", "255"]
    tool = np.array(values[4:], np.uint8).reshape(120, 200)

    assert from_node(scene, pose, str(tmp_path / "node.raw")) == "ok"
    node = np.fromfile(tmp_path / "node.raw", np.uint8).reshape(120, 200)
    master, reports = kelgrid_2d.compose(kelgrid_2d.read_scene(scene), poses=[pose])
    assert len(reports) == 1 and reports[0]["stamped"] and reports[0]["zones"] == ["handover"]
    for name, grid in (("node", node), ("python", np.asarray(master.costs))):
        diff = np.argwhere(grid != tool)
        assert diff.size == 0, f"{name}: {len(diff)} cells differ, first at {diff[0].tolist()}"
