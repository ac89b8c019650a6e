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


def grid_message(values, res=RES, ox=OX, oy=OY, yaw_z=0.0, data=None, frame="map"):
    from nav_msgs.msg import OccupancyGrid

    msg = OccupancyGrid()
    msg.header.frame_id = frame
    msg.info.resolution = res
    msg.info.height, msg.info.width = values.shape
    msg.info.origin.position.x, msg.info.origin.position.y = ox, oy
    msg.info.origin.orientation.z = yaw_z
    msg.info.origin.orientation.w = np.sqrt(1 - yaw_z * yaw_z)
    msg.data = list(values.astype(np.int8).ravel()) if data is None else data
    return msg


def update_message(x, y, values, data=None, frame="map"):
    from map_msgs.msg import OccupancyGridUpdate

    msg = OccupancyGridUpdate()
    msg.header.frame_id = frame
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
        ("map", lambda: grid_message(np.full((H, W), 100), frame="world"),
         r"/kt_map: map ignored: its frame_id 'world' is not the node's frame 'map'; layer"),
        ("update", lambda: update_message(0, 0, np.full((2, 2), 100), frame="odom"),
         r"/kt_map_updates: update ignored: its frame_id 'odom' is not the node's frame 'map'"),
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

    # No frame_id at all: taken as the node's frame, with one warning for the topic.
    for x in (0, 4):
        update_pub.publish(update_message(x, 12, np.full((1, 2), 100), frame=""))
        values[12, x:x + 2] = 100
        watcher.wait(lambda w: np.array_equal(w.grid, costs_of(values)),
                     what=f"the update without a frame at column {x}")
    assert len(re.findall(r"WARN.*/kt_map_updates: message without a frame_id, taken as in the "
                          r"node's frame 'map'", node.log())) == 1



def test_maps_and_updates_before_the_master_has_its_size_are_kept(start_node, watch):
    """The master takes the first layer's map; a second layer's map and update arriving before
    it wait for it, and nothing is lost."""
    import rospy
    from map_msgs.msg import OccupancyGridUpdate
    from nav_msgs.msg import OccupancyGrid

    floor_pub = rospy.Publisher("/kw_floor", OccupancyGrid, queue_size=1, latch=True)
    zone_pub = rospy.Publisher("/kw_zone", OccupancyGrid, queue_size=1, latch=True)
    zone_updates = rospy.Publisher("/kw_zone_updates", OccupancyGridUpdate, queue_size=10)
    name = "kelgrid_waiting"
    watcher = watch(name)
    node = start_node(name, {"layers": [
        {"name": "floor", "plugin": "static", "topic": "/kw_floor"},
        {"name": "zone", "plugin": "static", "topic": "/kw_zone", "merge": "overwrite"}],
        "update_rate": 20.0, "publish_rate": 10.0})
    zone = np.full((10, 12), -1, dtype=np.int16)  # unknown: merges nothing
    zone[2, 3] = 100
    zone_pub.publish(grid_message(zone, ox=OX + 1.0, oy=OY + 0.5))
    wait_for(lambda: zone_updates.get_num_connections() > 0, what="the node's subscription")
    node.wait_log(r"waiting for the first map on /kw_floor")
    zone_updates.publish(update_message(5, 6, np.full((1, 2), 100)))
    zone[6, 5:7] = 100

    floor = np.zeros((H, W), dtype=np.int16)
    floor_pub.publish(grid_message(floor))
    expected = costs_of(floor)
    expected[5:15, 10:22][zone != -1] = LETHAL
    watcher.wait(lambda w: np.array_equal(w.grid, expected), what="both maps in the master")


def stalled_subscriber(node_name, topic, msg_class):
    """A subscriber of `topic` that connects to the node and never reads: the slowest there is.
    Speaks TCPROS itself, as no client library lets a subscriber stop reading."""
    import socket
    import struct
    import xmlrpc.client

    import rosgraph

    caller = "/kelgrid_test_stalled"
    node_uri = rosgraph.Master(caller).lookupNode("/" + node_name)
    code, _, protocol = xmlrpc.client.ServerProxy(node_uri).requestTopic(
        caller, topic, [["TCPROS"]])
    assert code == 1 and protocol[0] == "TCPROS", protocol
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.connect((protocol[1], protocol[2]))
    fields = [f"callerid={caller}", f"topic={topic}", f"type={msg_class._type}",
              f"md5sum={msg_class._md5sum}", "tcp_nodelay=0"]
    body = b"".join(struct.pack("<I", len(f)) + f.encode() for f in fields)
    sock.sendall(struct.pack("<I", len(body)) + body)
    return sock


def test_a_subscriber_that_never_reads_stalls_nothing(start_node, watch):
    import rospy
    from map_msgs.msg import OccupancyGridUpdate
    from nav_msgs.msg import OccupancyGrid

    side = 1000  # 1 MB a grid: a few fill the stalled connection's buffers
    name = "kelgrid_slow_subscriber"
    watcher = watch(name)
    map_pub = rospy.Publisher("/ks_map", OccupancyGrid, queue_size=1, latch=True)
    update_pub = rospy.Publisher("/ks_map_updates", OccupancyGridUpdate, queue_size=10)
    values = np.zeros((side, side), dtype=np.int16)
    map_pub.publish(grid_message(values))
    start_node(name, {"layers": [{"plugin": "static", "topic": "/ks_map"}],
                      "update_rate": 20.0, "publish_rate": 10.0})
    watcher.wait(lambda w: w.grid.shape == (side, side), what="the first grid")
    stalled = stalled_subscriber(name, f"/{name}/master", OccupancyGrid)
    try:
        # Each new map is a whole grid for every subscriber of ~master, the stalled one too.
        for k in range(8):
            values[:] = 0
            values[k] = 100
            map_pub.publish(grid_message(values))
            expected = costs_of(values)
            watcher.wait(lambda w: np.array_equal(w.grid, expected),
                         what=f"whole grid {k} past the stalled subscriber")
        wait_for(lambda: update_pub.get_num_connections() > 0, what="the updates subscription")
        update_pub.publish(update_message(10, 500, np.full((2, 3), 100)))
        values[500:502, 10:13] = 100
        watcher.wait(lambda w: np.array_equal(w.grid, costs_of(values)), what="the update")
        # The node did send to the stalled subscriber: its bytes wait unread in our buffer.
        import fcntl
        import struct
        import termios

        unread = struct.unpack("i", fcntl.ioctl(stalled, termios.FIONREAD, b"\0" * 4))[0]
        assert unread > 0
    finally:
        stalled.close()
