"""Maps on topics: a latched map, update windows, and bad maps and updates that change nothing."""
import re

import numpy as np
import pytest

from conftest import wait_for

W, H, RES, OX, OY = 40, 30, 0.1, 1.0, 2.0
# The static layer's reading of occupancy values at threshold 100.
FREE, LETHAL, UNKNOWN = 60, 254, 255


def costs_of(values):
    values = np.asarray(values, dtype=np.int16)
    return np.where(values == -1, UNKNOWN, np.where(values >= 100, LETHAL, FREE)).astype(np.uint8)


def grid_message(values, res=RES, ox=OX, oy=OY, yaw_z=0.0, data=None):
    from nav_msgs.msg import OccupancyGrid

    msg = OccupancyGrid()
    msg.header.frame_id = "map"
    msg.info.resolution = res
    msg.info.height, msg.info.width = values.shape
    msg.info.origin.position.x, msg.info.origin.position.y = ox, oy
    msg.info.origin.orientation.z = yaw_z
    msg.info.origin.orientation.w = np.sqrt(1 - yaw_z * yaw_z)
    msg.data = list(values.astype(np.int8).ravel()) if data is None else data
    return msg


def update_message(x, y, values, data=None):
    from map_msgs.msg import OccupancyGridUpdate

    msg = OccupancyGridUpdate()
    msg.header.frame_id = "map"
    msg.x, msg.y = x, y
    msg.height, msg.width = values.shape
    msg.data = list(values.astype(np.int8).ravel()) if data is None else data
    return msg


@pytest.fixture
def topic_node(start_node, watch):
    import rospy
    from map_msgs.msg import OccupancyGridUpdate
    from nav_msgs.msg import OccupancyGrid

    name = "kelgrid_topics"
    watcher = watch(name)
    map_pub = rospy.Publisher("/kt_map", OccupancyGrid, queue_size=1, latch=True)
    update_pub = rospy.Publisher("/kt_map_updates", OccupancyGridUpdate, queue_size=10)
    values = np.zeros((H, W), dtype=np.int16)
    values[0, :] = 100
    values[20:25, 30:38] = -1
    map_pub.publish(grid_message(values))
    node = start_node(name, {"layers": [{"name": "floor", "plugin": "static", "topic": "/kt_map"}],
                             "update_rate": 20.0, "publish_rate": 10.0})
    watcher.wait(lambda w: np.array_equal(w.grid, costs_of(values)), what="the map on ~master")
    assert watcher.info.width == W and watcher.info.height == H
    assert abs(watcher.info.resolution - RES) < 1e-6
    assert (watcher.info.origin.position.x, watcher.info.origin.position.y) == (OX, OY)
    wait_for(lambda: update_pub.get_num_connections() > 0,
             what="the node to subscribe to /kt_map_updates")
    yield node, watcher, map_pub, update_pub, values


def test_update_window_carries_exactly_the_changed_window(topic_node):
    node, watcher, _, update_pub, values = topic_node
    seen = len(watcher.updates)
    patch = np.full((3, 6), 100)
    update_pub.publish(update_message(5, 4, patch))
    values[4:7, 5:11] = 100
    watcher.wait(lambda w: len(w.updates) > seen, what="~master_updates")
    update = watcher.updates[seen]
    assert (update.x, update.y, update.width, update.height) == (5, 4, 6, 3)
    assert set(np.array(update.data, dtype=np.int8).view(np.uint8)) == {LETHAL}
    watcher.wait(lambda w: np.array_equal(w.grid, costs_of(values)))
    assert len(watcher.fulls) == 1  # an update is no reason to resend the whole grid


def bad_inputs():
    ok = np.zeros((H, W), dtype=np.int16)
    return [
        ("map", lambda: grid_message(ok, res=0.05), r"/kt_map: map ignored: resolution 0\.05"),
        ("map", lambda: grid_message(ok, ox=OX + 0.05), r"/kt_map: map ignored: origin .* whole"),
        ("map", lambda: grid_message(ok, ox=OX + 0.5), r"/kt_map: map ignored: .*reach outside"),
        ("map", lambda: grid_message(ok, yaw_z=0.3), r"/kt_map: map ignored: .*rotated"),
        ("map", lambda: grid_message(ok, data=[0] * 7), r"/kt_map: map ignored: data holds 7"),
        ("update", lambda: update_message(38, 0, np.zeros((2, 4))),
         r"/kt_map_updates: update ignored: update window \[38, 42\) x \[0, 2\) does not lie"),
        ("update", lambda: update_message(-1, 0, np.zeros((2, 2))),
         r"/kt_map_updates: update ignored: update window \[-1, 1\)"),
        ("update", lambda: update_message(1, 1, np.zeros((2, 2)), data=[0] * 3),
         r"/kt_map_updates: update ignored: .*holds 3 values, not 4"),
    ]


def test_bad_maps_and_updates_are_refused_and_change_nothing(topic_node):
    node, watcher, map_pub, update_pub, values = topic_node
    fulls = len(watcher.fulls)
    for i, (kind, make, error) in enumerate(bad_inputs()):
        (map_pub if kind == "map" else update_pub).publish(make())
        node.wait_log(error)
        assert len(re.findall(error, node.log())) == 1, "one error line per bad message"
        # A good update after it is taken: the node lives, and the grid is the map with only
        # the good updates applied.
        marker = np.full((1, 2), 100)
        update_pub.publish(update_message(2 * i, 10, marker))
        values[10, 2 * i:2 * i + 2] = marker
        watcher.wait(lambda w: np.array_equal(w.grid, costs_of(values)),
                     what=f"the good update after bad input {i}")
        assert node.proc.poll() is None
    assert len(watcher.fulls) == fulls, "a refused map must not be published"

