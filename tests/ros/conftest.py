"""Real ROS for the node's tests: each test process starts its own rosmaster on a free port of
127.0.0.1, with ROS_MASTER_URI, ROS_IP and ROS_HOME set for this process alone, and every node
it starts is a real kelgrid_node, stopped by process id."""
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

import numpy as np
import pytest

NODE = os.environ["KELGRID_NODE"]
COMPOSE = os.environ.get("KELGRID_COMPOSE", "")
EXAMPLE_DIR = os.environ["KELGRID_EXAMPLE_DIR"]
TIMEOUT = 30.0  # seconds for anything to happen on a loaded machine; never the check itself


def wait_for(condition, timeout=TIMEOUT, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="session")
def ros_master():
    home = tempfile.mkdtemp(prefix="kelgrid_ros_test_")
    port = _free_port()
    uri = f"http://127.0.0.1:{port}"
    os.environ.update(ROS_MASTER_URI=uri, ROS_IP="127.0.0.1", ROS_HOME=home)
    os.environ.pop("ROS_HOSTNAME", None)
    log = open(os.path.join(home, "rosmaster.log"), "w")
    master = subprocess.Popen(["rosmaster", "--core", "-p", str(port)], stdout=log,
                              stderr=subprocess.STDOUT)
    import rosgraph

    wait_for(lambda: master.poll() is not None or rosgraph.is_master_online(uri),
             what="rosmaster to start")
    assert master.poll() is None, "rosmaster exited: " + open(log.name).read()
    import rospy

    rospy.init_node("kelgrid_test", anonymous=True, disable_signals=True)
    yield uri
    rospy.signal_shutdown("tests done")
    master.send_signal(signal.SIGINT)
    try:
        master.wait(10)
    except subprocess.TimeoutExpired:
        master.kill()
        master.wait()
    log.close()
    shutil.rmtree(home, ignore_errors=True)


class Node:
    """One kelgrid_node process under its own node name, with its log."""

    def __init__(self, name, params, rosparam_files=()):
        import rospy

        self.name = name
        self.ns = "/" + name
        if rospy.has_param(self.ns):
            rospy.delete_param(self.ns)
        for path in rosparam_files:
            subprocess.run(["rosparam", "load", path, self.ns], check=True)
        for key, value in params.items():
            rospy.set_param(f"{self.ns}/{key}", value)
        self.log_path = os.path.join(os.environ["ROS_HOME"], name + ".log")
        self.log_file = open(self.log_path, "w")
        self.proc = subprocess.Popen([NODE, f"__name:={name}"], stdout=self.log_file,
                                     stderr=subprocess.STDOUT)

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def wait_log(self, pattern, timeout=TIMEOUT):
        return wait_for(lambda: re.search(pattern, self.log()), timeout,
                        f"log line /{pattern}/ of {self.name}; log so far:\n{self.log()}")

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} still runs; log:\n{self.log()}")

    def stop(self):
        """SIGINT, and the node must be gone with code 0 within 2 s."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            start = time.monotonic()
            try:
                code = self.proc.wait(2.0)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError(f"{self.name} did not exit within 2 s of SIGINT")
            finally:
                self.log_file.close()
            assert code == 0, f"{self.name} exited with {code} after SIGINT; log:\n{self.log()}"
            return time.monotonic() - start
        self.log_file.close()
        return 0.0


@pytest.fixture
def start_node(ros_master):
    nodes = []

    def start(name, params, rosparam_files=()):
        node = Node(name, params, rosparam_files)
        nodes.append(node)
        return node

    yield start
    for node in nodes:
        node.stop()


class GridWatcher:
    """The master as a subscriber sees it: the latest whole grid with every later window applied,
    and what arrived. `topic` "costs" reads the cost bytes (~costs, ~costs_updates), "master"
    what ~master and ~master_updates carry."""

    def __init__(self, node_name, topic="costs"):
        import rospy
        from map_msgs.msg import OccupancyGridUpdate
        from nav_msgs.msg import OccupancyGrid

        self.cond = threading.Condition()
        self.grid = None  # uint8 array (height, width)
        self.info = None
        self.fulls = []
        self.updates = []
        self.subs = [
            rospy.Subscriber(f"/{node_name}/{topic}", OccupancyGrid, self._on_full),
            rospy.Subscriber(f"/{node_name}/{topic}_updates", OccupancyGridUpdate,
                             self._on_update, queue_size=100),
        ]

    def _on_full(self, msg):
        with self.cond:
            grid = np.array(msg.data, dtype=np.int8).view(np.uint8)
            self.grid = grid.reshape(msg.info.height, msg.info.width).copy()
            self.info = msg.info
            self.fulls.append(msg)
            self.cond.notify_all()

    def _on_update(self, msg):
        with self.cond:
            self.updates.append(msg)
            if self.grid is not None and msg.width and msg.height:
                data = np.array(msg.data, dtype=np.int8).view(np.uint8)
                self.grid[msg.y:msg.y + msg.height, msg.x:msg.x + msg.width] = data.reshape(
                    msg.height, msg.width)
            self.cond.notify_all()

    def wait(self, predicate, timeout=TIMEOUT, what="the master"):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                if self.grid is not None and predicate(self):
                    return
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}")
                self.cond.wait(min(left, 0.1))

    def close(self):
        for sub in self.subs:
            sub.unregister()


@pytest.fixture
def watch(ros_master):
    watchers = []

    def make(node_name, topic="costs"):
        watcher = GridWatcher(node_name, topic)
        watchers.append(watcher)
        return watcher

    yield make
    for watcher in watchers:
        watcher.close()


class PoseBroadcaster:
    """A robot on tf: map -> base_link at the current pose, sent at 20 Hz with fresh stamps."""

    def __init__(self, x, y, yaw=0.0):
        import tf2_ros

        self.pose = (x, y, yaw)
        self.broadcaster = tf2_ros.TransformBroadcaster()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        import rospy
        from geometry_msgs.msg import TransformStamped

        while self.running:
            x, y, yaw = self.pose
            t = TransformStamped()
            t.header.stamp = rospy.Time.now()
            t.header.frame_id = "map"
            t.child_frame_id = "base_link"
            t.transform.translation.x = x
            t.transform.translation.y = y
            t.transform.rotation.z = math.sin(yaw / 2)
            t.transform.rotation.w = math.cos(yaw / 2)
            self.broadcaster.sendTransform(t)
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()


@pytest.fixture
def robot(ros_master):
    robots = []

    def make(x, y, yaw=0.0):
        r = PoseBroadcaster(x, y, yaw)
        robots.append(r)
        return r

    yield make
    for r in robots:
        r.stop()


def read_p2(path):
    """saveMap's grey map: "P2", width, height, 255, then the rows from row 0 (lowest y) up."""
    tokens = open(path).read().split()
    assert tokens[0] == "P2"
    width, height = int(tokens[1]), int(tokens[2])
    values = np.array([int(t) for t in tokens[4:]], dtype=np.uint8)
    assert values.size == width * height
    return values.reshape(height, width)


def compose(scene, out_dir):
    """kelgrid-compose's master.pgm for a scene (a dict written as YAML)."""
    import yaml

    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, "scene.yaml")
    with open(path, "w") as f:
        yaml.safe_dump(scene, f)
    subprocess.run([COMPOSE, path, "-o", out_dir, "-q"], check=True, stdout=subprocess.DEVNULL)
    return read_p2(os.path.join(out_dir, "master.pgm"))


def warehouse_scene(poses):
    """The shipped example with absolute map paths and the given poses."""
    import yaml

    scene = yaml.safe_load(open(os.path.join(EXAMPLE_DIR, "scene.yaml")))
    for layer in scene["layers"]:
        if "map" in layer:  # a layer without a map (clearance) keeps its settings only
            layer["map"] = os.path.join(EXAMPLE_DIR, layer["map"])
    scene["poses"] = [dict(x=x, y=y, yaw=yaw) for x, y, yaw in poses]
    return scene
