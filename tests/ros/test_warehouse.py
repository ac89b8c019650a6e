"""The shipped warehouse example through the node, against kelgrid-compose."""
import os

import numpy as np
import pytest

from conftest import EXAMPLE_DIR, compose, warehouse_scene, wait_for

CONFIG = os.path.join(os.path.dirname(__file__), "..", "..", "ros", "config", "warehouse.yaml")


def viewer_scale(costs):
    """The documented occupancy scale, from its definition."""
    out = np.rint(costs.astype(np.float64) * 98.0 / 252.0 + 1e-9).astype(np.int16)
    out[costs == 253] = 99
    out[costs == 254] = 100
    out[costs == 255] = -1
    return out.astype(np.int8).view(np.uint8)


# The default form (the viewer scale on ~master, the cost bytes on ~costs) and the form before
# 0.3.0 (occupancy_scale: false, the cost bytes on ~master alone).
@pytest.mark.parametrize("occupancy_scale", [True, False])
def test_first_master_equals_compose(start_node, watch, robot, tmp_path, occupancy_scale):
    pose = (6.9, 2.5, 0.4)  # half on the handover zone
    costs = compose(warehouse_scene([pose]), str(tmp_path / "compose"))
    expected = {"master": viewer_scale(costs) if occupancy_scale else costs}
    if occupancy_scale:
        expected["costs"] = costs

    name = f"kelgrid_warehouse_{int(occupancy_scale)}"
    watchers = {topic: watch(name, topic) for topic in ("master", "costs")}
    robot(*pose)
    # The scene file and the example's settings, loaded as they are.
    start_node(name, {"scene_dir": EXAMPLE_DIR, "occupancy_scale": occupancy_scale,
                      "update_rate": 20.0, "publish_rate": 10.0},
               rosparam_files=[os.path.join(EXAMPLE_DIR, "scene.yaml"), CONFIG])
    for topic, want in expected.items():
        watcher = watchers[topic]
        watcher.wait(lambda w: len(w.fulls) >= 1, what=f"the first ~{topic}")
        first = watcher.fulls[0]
        assert (first.info.width, first.info.height) == (200, 120)
        assert first.info.origin.position.x == 0.0 and first.info.origin.position.y == 0.0
        assert first.header.frame_id == "map"
        got = np.array(first.data, dtype=np.int8).view(np.uint8).reshape(120, 200)
        diff = np.argwhere(got != want)
        assert diff.size == 0, f"~{topic}: {len(diff)} cells differ, first at {diff[0].tolist()}"
    if not occupancy_scale:
        import rosgraph

        topics = [t for t, _ in rosgraph.Master("/check").getPublishedTopics("")]
        assert f"/{name}/costs" not in topics and f"/{name}/master" in topics


def test_launch_file_runs_the_example(ros_master, watch, tmp_path):
    """The launch file as a user runs it, from the build tree's ROS package folder."""
    import signal
    import subprocess

    expected = compose(warehouse_scene([(2.5, 1.0, 0.0)]), str(tmp_path / "compose"))
    watcher = watch("kelgrid")
    env = dict(os.environ, ROS_PACKAGE_PATH=os.environ["KELGRID_ROS_PACKAGE_PATH"])
    log = open(tmp_path / "roslaunch.log", "w")
    launch = subprocess.Popen(["roslaunch", "kelgrid_2d", "warehouse.launch"], env=env,
                              stdout=log, stderr=subprocess.STDOUT)
    try:
        watcher.wait(lambda w: np.array_equal(w.grid, expected),
                     what="the example's master from the launch file")
    finally:
        launch.send_signal(signal.SIGINT)
        try:
            launch.wait(20)
        except subprocess.TimeoutExpired:
            launch.kill()
            launch.wait()
        log.close()
