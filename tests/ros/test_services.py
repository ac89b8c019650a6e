"""The node's services and reports on a real graph: ~get_master, ~clear_sensors, /diagnostics,
~costs serialised only while read, and the latched grid refreshed while updates flow."""
import re
import threading
import time

import numpy as np
import pytest

from conftest import wait_for
from test_sensor import Laser, RES, W, H, LETHAL, UNKNOWN
from test_warehouse import viewer_scale

SCAN = "/kv_scan"


def sensor_node(start_node, name, **extra):
    params = {"layers": [{"name": "lidar", "plugin": "sensor", "mark_range": 5.0,
                          "clear_range": 6.0, "start_unknown": True,
                          "sources": [{"topic": SCAN, "type": "LaserScan", "expected_rate": 20.0},
                                      {"topic": "/kv_silent", "type": "LaserScan"}]}],
              "width": W * RES, "height": H * RES, "resolution": RES, "origin": [0.0, 0.0],
              "update_rate": 20.0, "publish_rate": 10.0}
    params.update(extra)
    return start_node(name, params)


def call(service, srv_class, *args):
    import rospy

    rospy.wait_for_service(service, timeout=30)
    return rospy.ServiceProxy(service, srv_class)(*args)


def test_get_master_and_clear_sensors(start_node, watch):
    from nav_msgs.srv import GetMap
    from std_srvs.srv import Trigger

    name = "kelgrid_services"
    watcher = watch(name)
    laser = Laser(SCAN)
    try:
        sensor_node(start_node, name)
        watcher.wait(lambda w: (w.grid == LETHAL).sum() == 1, what="the scan's mark")
    finally:
        laser.stop()
    time.sleep(0.3)  # the last scan composed and published
    answer = call(f"/{name}/get_master", GetMap).map
    assert (answer.info.width, answer.info.height) == (W, H)
    assert answer.header.frame_id == "map"
    got = np.array(answer.data, dtype=np.int8).view(np.uint8).reshape(H, W)
    assert np.array_equal(got, viewer_scale(watcher.grid)), "the current grid, in ~master's scale"

    seen = int((watcher.grid != UNKNOWN).sum())
    reply = call(f"/{name}/clear_sensors", Trigger)
    assert reply.success and reply.message == f"cleared {seen} cells of sensor layers 'lidar'"
    watcher.wait(lambda w: (w.grid == UNKNOWN).all(), what="the master without the scan's marks")
    reply = call(f"/{name}/clear_sensors", Trigger)
    assert reply.success and reply.message == "nothing to clear: sensor layers 'lidar' hold no marks"


def test_services_without_anything_to_give(start_node):
    from nav_msgs.srv import GetMap
    from std_srvs.srv import Trigger
    import rospy

    name = "kelgrid_no_sensors"
    node = start_node(name, {"layers": [{"plugin": "static", "topic": "/kv_never"}]})
    reply = call(f"/{name}/clear_sensors", Trigger)
    assert reply.success and reply.message == "nothing to clear: no sensor layer"
    with pytest.raises(rospy.ServiceException):
        call(f"/{name}/get_master", GetMap)  # no map yet, so no grid
    node.wait_log(r"WARN.*/kelgrid_no_sensors/get_master: no grid composed yet")
    assert node.proc.poll() is None


class Diagnostics:
    """/diagnostics through a rospy subscriber: the arrays naming `node`, with their arrival."""

    def __init__(self, node):
        import rospy
        from diagnostic_msgs.msg import DiagnosticArray

        self.prefix = f"/{node}: "
        self.cond = threading.Condition()
        self.arrays = []  # (arrival, {status name without the prefix: status})
        self.sub = rospy.Subscriber("/diagnostics", DiagnosticArray, self._on, queue_size=50)

    def _on(self, msg):
        mine = {s.name[len(self.prefix):]: s for s in msg.status if s.name.startswith(self.prefix)}
        if mine:
            with self.cond:
                self.arrays.append((time.monotonic(), mine))
                self.cond.notify_all()

    def wait(self, predicate, what):
        """The first array from now on that satisfies predicate(statuses)."""
        with self.cond:
            start = len(self.arrays)
        def found():
            with self.cond:
                return next((s for _, s in self.arrays[start:] if predicate(s)), None)
        return wait_for(found, what=what + f"; last array: {self.last()}")

    def last(self):
        with self.cond:
            return {k: (s.level, s.message) for k, s in self.arrays[-1][1].items()} \
                if self.arrays else None


def values(status):
    return {kv.key: kv.value for kv in status.values}


def test_diagnostics_report_cycles_maps_sources_and_refusals(start_node, robot):
    import rospy
    from diagnostic_msgs.msg import DiagnosticStatus as S
    from nav_msgs.msg import OccupancyGrid

    name = "kelgrid_diag"
    diag = Diagnostics(name)
    node = start_node(name, {
        "layers": [{"name": "floor", "plugin": "static", "topic": "/kv_floor"},
                   {"name": "lidar", "plugin": "sensor",
                    "sources": [{"topic": SCAN, "type": "LaserScan", "expected_rate": 20.0},
                                {"topic": "/kv_silent", "type": "LaserScan"}]}],
        "footprint": "[[0.1, 0.1], [0.1, -0.1], [-0.1, -0.1]]",
        "update_rate": 20.0, "publish_rate": 10.0})

    # No robot on tf: cycles skipped for want of a transform; no map, no scan yet.
    first = diag.wait(lambda s: s["cycle"].level == S.WARN and
                      int(values(s["cycle"])["skipped: no transform"]) > 0, "skipped cycles")
    assert first["map layer floor"].level == S.WARN
    assert values(first["map layer floor"])["from"] == "topic /kv_floor"
    assert first["source /kv_silent"].level == S.ERROR
    assert first["refused messages"].level == S.OK

    mover = robot(1.0, 1.0)
    diag.wait(lambda s: s["cycle"].message == "waiting for the first map", "waiting for the map")

    pub = rospy.Publisher("/kv_floor", OccupancyGrid, queue_size=1, latch=True)
    grid = OccupancyGrid()
    grid.header.frame_id = "map"
    grid.info.resolution, grid.info.width, grid.info.height = RES, W, H
    grid.info.origin.orientation.w = 1.0
    grid.data = [0] * (W * H)
    pub.publish(grid)
    laser = Laser(SCAN)
    try:
        ok = diag.wait(lambda s: s["cycle"].level == S.OK and s["map layer floor"].level == S.OK
                       and s[f"source {SCAN}"].level == S.OK, "composing, the map and the scans")
        cycle = values(ok["cycle"])
        assert int(cycle["cycles"]) > 0
        assert 0 < float(cycle["cycle time mean (ms)"]) <= float(cycle["cycle time max (ms)"])
        source = values(ok[f"source {SCAN}"])
        assert int(source["taken"]) > 0 and source["expected rate (Hz)"].startswith("20")
        assert ok["source /kv_silent"].level == S.ERROR, "never a message"
    finally:
        laser.stop()
    # Older than twice the expected period: a warning naming the age.
    late = diag.wait(lambda s: s[f"source {SCAN}"].level == S.WARN, "the scans to go stale")
    assert re.match(r"last message [\d.]+ ms ago, expected every 50\.000 ms",
                    late[f"source {SCAN}"].message)

    # A map in another frame is refused, counted under its topic with the reason.
    grid.header.frame_id = "world"
    pub.publish(grid)
    refused = diag.wait(lambda s: s["refused messages"].level == S.WARN, "the refused map")
    assert values(refused["refused messages"])["/kv_floor"] == (
        "1 refused, the last: its frame_id 'world' is not the node's frame 'map'")

    # About one array a second.
    times = [t for t, _ in diag.arrays]
    gaps = np.diff(times[-4:])
    assert ((gaps > 0.5) & (gaps < 1.6)).all(), gaps
    diag.sub.unregister()
    mover.stop()
    assert node.proc.poll() is None


def test_costs_only_while_read_and_the_latch_refreshed(start_node, watch):
    """~costs is serialised only while someone subscribes; a late reader of either latch gets
    the current grid, never one older than master_refresh_period while updates flow."""
    import rospy
    from nav_msgs.msg import OccupancyGrid

    name = "kelgrid_latch"
    masters = watch(name, "master")
    laser = Laser(SCAN)
    try:
        sensor_node(start_node, name, master_refresh_period=1.0)
        masters.wait(lambda w: (w.grid == 100).sum() == 1, what="the mark on ~master")
        # Nobody read ~costs so far: nothing was serialised there, not even for the latch, so
        # the first reader's grid is made after it came.
        assert any(t == f"/{name}/costs" for t, _ in rospy.get_published_topics())
        time.sleep(0.5)
        came = rospy.Time.now()
        first = rospy.wait_for_message(f"/{name}/costs", OccupancyGrid, timeout=30)
        assert first.header.stamp >= came, "a latched ~costs made before anyone read it"
        assert (np.array(first.data, dtype=np.int8).view(np.uint8) == LETHAL).sum() == 1

        # The obstacle moves: updates flow; the latched ~master is refreshed within the period.
        laser.ahead = 1.6
        masters.wait(lambda w: w.grid[5, 26] == 100, what="the moved mark in the updates")
        before = len(masters.fulls)
        wait_for(lambda: len(masters.fulls) > before, timeout=5.0,
                 what="a refreshed ~master within master_refresh_period")
        latched = rospy.wait_for_message(f"/{name}/master", OccupancyGrid, timeout=30)
        grid = np.array(latched.data, dtype=np.int8).reshape(H, W)
        assert grid[5, 26] == 100 and grid[5, 20] != 100, "the latch holds the moved mark"
    finally:
        laser.stop()
