"""The same map on a topic and from a file gives the same master, cell for cell, although the
topic's resolution travels as a float32; map files of other layers wait for a topic's first
map."""
import os

import numpy as np

from conftest import wait_for

WIDTH, HEIGHT = 3.0, 2.4  # metres: whole cells at every resolution below
ORIGIN = (-0.6, 0.3)
POSE = (1.5, 0.9)  # on cell corners at every resolution below
# A square footprint whose edges lie on cell boundaries at the pose.
FOOTPRINT = [[0.3, 0.3], [0.3, -0.3], [-0.3, -0.3], [-0.3, 0.3]]


def occupancy(res):
    """A wall row, a wall column and an unknown patch, placed in world metres."""
    w, h = int(round(WIDTH / res)), int(round(HEIGHT / res))
    values = np.zeros((h, w), dtype=np.int16)
    values[int(round(0.6 / res)), :] = 100
    values[:, int(round(2.1 / res))] = 100
    values[int(round(1.8 / res)):, :int(round(0.6 / res))] = -1
    return values


def write_map(folder, name, values, res, origin=ORIGIN):
    """A raw-mode map file: each grey level is the occupancy value (255 unknown)."""
    h, w = values.shape
    grey = np.where(values < 0, 255, values).astype(np.uint8)[::-1]  # image row 0 is the top
    with open(os.path.join(folder, name + ".pgm"), "wb") as f:
        f.write(f"P5\n{w} {h}\n255\n".encode() + grey.tobytes())
    path = os.path.join(folder, name + ".yaml")
    with open(path, "w") as f:
        f.write(f"image: {name}.pgm\nresolution: {res}\norigin: [{origin[0]}, {origin[1]}, 0.0]\n"
                "mode: raw\n")
    return path


def grid_message(values, res, origin=ORIGIN, frame="map"):
    from nav_msgs.msg import OccupancyGrid

    msg = OccupancyGrid()
    msg.header.frame_id = frame
    msg.info.resolution = res
    msg.info.height, msg.info.width = values.shape
    msg.info.origin.position.x, msg.info.origin.position.y = origin
    msg.info.origin.orientation.w = 1.0
    msg.data = list(values.astype(np.int8).ravel())
    return msg


def test_topic_maps_equal_file_maps(start_node, watch, robot, tmp_path):
    import rospy
    from nav_msgs.msg import OccupancyGrid

    robot(*POSE)
    publishers, watchers = [], {}
    for res in (0.05, 0.025, 0.1, 0.03):
        values = occupancy(res)
        # Clearance settings in whole cells, so cells lie exactly at the reach and the radius.
        clearance = {"name": "clearance", "plugin": "clearance", "reach": round(10 * res, 10),
                     "inscribed_radius": round(5 * res, 10), "decay": 3.0}
        common = {"footprint": FOOTPRINT, "update_rate": 20.0, "publish_rate": 10.0}
        tag = str(res).replace(".", "_")
        file_map = write_map(str(tmp_path), f"floor_{tag}", values, res)
        topic = f"/ke_map_{tag}"
        pub = rospy.Publisher(topic, OccupancyGrid, queue_size=1, latch=True)
        pub.publish(grid_message(values, res))
        publishers.append(pub)
        for source, layer in (("file", {"map": file_map}), ("topic", {"topic": topic})):
            name = f"kelgrid_exact_{source}_{tag}"
            watchers[res, source] = watch(name)
            start_node(name, dict(common, layers=[
                dict(name="floor", plugin="static", **layer), clearance]))

    for res in (0.05, 0.025, 0.1, 0.03):
        grids = {}
        for source in ("file", "topic"):
            w = watchers[res, source]
            w.wait(lambda w: len(w.fulls) >= 1, what=f"the first grid from the {source}")
            grids[source] = (w.fulls[0].info, w.grid.copy())
        (file_info, file_grid), (topic_info, topic_grid) = grids["file"], grids["topic"]
        assert (topic_info.width, topic_info.height) == (file_info.width, file_info.height)
        assert topic_info.resolution == file_info.resolution
        diff = np.argwhere(file_grid != topic_grid)
        assert diff.size == 0, (f"resolution {res}: {len(diff)} cells differ, the first at "
                                f"(row, col) {diff[0].tolist()}: file {file_grid[tuple(diff[0])]}, "
                                f"topic {topic_grid[tuple(diff[0])]}")
        # The setting does show: cells at the reach carry a cost, the footprint is stamped.
        assert (file_grid == 253).any() and len(np.unique(file_grid)) > 5


def test_map_files_wait_for_the_first_topic_map(start_node, watch, tmp_path):
    """A floor from a topic and zone maps from files: the files are checked once the topic
    gives the geometry; one that does not fit is refused then, named as at start, and its layer
    stays empty."""
    import rospy
    from nav_msgs.msg import OccupancyGrid

    res = 0.05
    floor = occupancy(res)
    zone = np.zeros(floor.shape, dtype=np.int16)  # below the threshold: no cost of its own
    zone[20:24, 20:30] = 100
    good = write_map(str(tmp_path), "zone", zone, res)
    bad = write_map(str(tmp_path), "coarse", occupancy(0.1), 0.1)
    name = "kelgrid_files_after_topic"
    watcher = watch(name)
    node = start_node(name, {"layers": [
        {"name": "floor", "plugin": "static", "topic": "/kf_floor"},
        {"name": "zone", "plugin": "umbrey", "map": good, "merge": "overwrite"},
        {"name": "coarse", "plugin": "static", "map": bad}],
        "update_rate": 20.0, "publish_rate": 10.0})
    node.wait_log(r"waiting for the first map on /kf_floor")
    assert node.proc.poll() is None, node.log()
    pub = rospy.Publisher("/kf_floor", OccupancyGrid, queue_size=1, latch=True)
    pub.publish(grid_message(floor, res))
    watcher.wait(lambda w: len(w.fulls) >= 1, what="the master once the floor arrived")
    grid = watcher.grid
    assert (grid[20:24, 20:30] == 100).all(), "the zone file's costs are in the master"
    assert grid[30, 10] == 60 and grid[int(round(0.6 / res)), 40] == 254
    node.wait_log(r"ERROR.*/kelgrid_files_after_topic/layers\[2\]\.map: map '.*coarse\.yaml': "
                  r"resolution 0\.1 differs from the master's 0\.05; layer 'coarse' left empty")
    assert node.proc.poll() is None
