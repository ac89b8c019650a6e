"""A robot moving on tf: in a static master the footprint leaves no trail; a moving window follows
the robot and keeps the costs of the area it still covers."""
import numpy as np

from conftest import EXAMPLE_DIR, compose, warehouse_scene, wait_for
from test_map_topics import costs_of, grid_message


def footprint_cells_window(grid_a, grid_b):
    rows, cols = np.nonzero(grid_a != grid_b)
    return rows.min(), rows.max() + 1, cols.min(), cols.max() + 1


def test_static_master_footprint_moves_without_trail(start_node, watch, robot, tmp_path):
    import yaml

    pose_a, pose_b = (2.5, 1.0, 0.0), (3.1, 1.3, 0.7)
    at_a = compose(warehouse_scene([pose_a]), str(tmp_path / "a"))
    at_b = compose(warehouse_scene([pose_b]), str(tmp_path / "b"))
    scene = yaml.safe_load(open(f"{EXAMPLE_DIR}/scene.yaml"))
    params = {k: scene[k] for k in ("layers", "zones", "footprint", "footprint_cost")}
    # The footprint as a list of points, as rosparam reads unquoted brackets.
    params["footprint"] = yaml.safe_load(params["footprint"])
    params.update(scene_dir=EXAMPLE_DIR, update_rate=20.0, publish_rate=10.0)

    name = "kelgrid_static_motion"
    watcher = watch(name)
    node = start_node(name, params)
    # No robot on tf yet: each cycle is skipped with a throttled warning, nothing is published.
    node.wait_log(r"WARN.*no transform map -> base_link, cycle skipped")
    assert not watcher.fulls

    mover = robot(*pose_a)
    watcher.wait(lambda w: np.array_equal(w.grid, at_a), what="the footprint at pose a")
    seen = len(watcher.updates)
    mover.pose = pose_b
    watcher.wait(lambda w: np.array_equal(w.grid, at_b), what="the footprint at pose b, no trail")
    assert len(watcher.fulls) == 1, "a moving footprint is sent as updates, not whole grids"
    # The updates cover no more than the old and the new footprint.
    r0, r1, c0, c1 = footprint_cells_window(at_a, at_b)
    for u in watcher.updates[seen:]:
        assert r0 <= u.y and u.y + u.height <= r1 and c0 <= u.x and u.x + u.width <= c1


def test_moving_window_follows_robot_and_keeps_costs(start_node, watch, robot):
    import rospy
    from nav_msgs.msg import OccupancyGrid

    res = 0.1
    values = np.zeros((60, 100), dtype=np.int16)  # 10 m x 6 m from (0, 0)
    yy, xx = np.mgrid[0:60, 0:100]
    values[(xx // 3 + yy // 2) % 5 == 0] = 100
    values[40:50, 10:30] = -1
    map_costs = costs_of(values)
    pub = rospy.Publisher("/km_map", OccupancyGrid, queue_size=1, latch=True)
    pub.publish(grid_message(values, res=res, ox=0.0, oy=0.0))

    def expected(info):
        """The map's costs at the window's world cells; unknown beyond the map."""
        off_x = int(round(info.origin.position.x / res))
        off_y = int(round(info.origin.position.y / res))
        out = np.full((info.height, info.width), 255, dtype=np.uint8)
        for r in range(info.height):
            for c in range(info.width):
                my, mx = r + off_y, c + off_x
                if 0 <= my < 60 and 0 <= mx < 100:
                    out[r, c] = map_costs[my, mx]
        return out

    name = "kelgrid_moving_window"
    watcher = watch(name)
    mover = robot(3.0, 2.0)
    start_node(name, {"layers": [{"name": "floor", "plugin": "static", "topic": "/km_map"}],
                      "moving_window": True, "width": 4.0, "height": 3.0, "resolution": res,
                      "update_rate": 20.0, "publish_rate": 10.0})
    origins = []
    for x, y in [(3.0, 2.0), (5.03, 2.57), (9.5, 5.5)]:
        mover.pose = (x, y, 0.0)

        def centred(w):
            o = w.info.origin.position
            return abs(o.x + 2.0 - x) < res + 1e-6 and abs(o.y + 1.5 - y) < res + 1e-6

        watcher.wait(centred, what=f"the window centred on ({x}, {y})")
        watcher.wait(lambda w: centred(w) and np.array_equal(w.grid, expected(w.info)),
                     what=f"the map's costs in the window at ({x}, {y})")
        o = watcher.info.origin.position
        origins.append((o.x, o.y))
        assert (watcher.info.width, watcher.info.height) == (40, 30)
    # Many moves of odd lengths: every published origin is the first origin (the window centred
    # on the world's origin) plus whole cells, one product and one sum, exactly; a sum of the
    # moves would drift.
    x, y = 9.5, 5.5
    for step in range(24):
        x, y = x - 0.37, y - 0.23 * (step % 3)
        mover.pose = (x, y, 0.0)
        seen = len(watcher.fulls)
        watcher.wait(lambda w: len(w.fulls) > seen, what=f"the window after move {step}")
    first_x, first_y = -0.5 * 40 * res, -0.5 * 30 * res
    for full in watcher.fulls:
        o = full.info.origin.position
        assert o.x == first_x + round((o.x - first_x) / res) * res, o.x
        assert o.y == first_y + round((o.y - first_y) / res) * res, o.y


def test_moving_window_has_no_edge_effects(start_node, watch, robot, tmp_path):
    """Walls just outside the window raise the clearance costs inside it: every published cell
    equals the same cell of a composition of the whole map (kelgrid-compose)."""
    import rospy
    from nav_msgs.msg import OccupancyGrid

    from test_exact_maps import write_map

    res = 0.1
    values = np.zeros((60, 100), dtype=np.int16)  # 10 m x 6 m from (0, 0)
    yy, xx = np.mgrid[0:60, 0:100]
    values[(xx // 4 + yy // 3) % 6 == 0] = 100
    clearance = {"name": "clearance", "plugin": "clearance", "reach": 0.5,
                 "inscribed_radius": 0.2, "decay": 3.0}
    floor = write_map(str(tmp_path), "floor", values, res, origin=(0.0, 0.0))
    whole = compose({"layers": [{"name": "floor", "plugin": "static", "map": floor}, clearance]},
                    str(tmp_path / "whole"))

    pub = rospy.Publisher("/kn_map", OccupancyGrid, queue_size=1, latch=True)
    pub.publish(grid_message(values, res=res, ox=0.0, oy=0.0))
    name = "kelgrid_apron"
    watcher = watch(name)
    mover = robot(3.0, 2.0)
    start_node(name, {"layers": [{"name": "floor", "plugin": "static", "topic": "/kn_map"},
                                 clearance],
                      "moving_window": True, "width": 4.0, "height": 3.0, "resolution": res,
                      "update_rate": 20.0, "publish_rate": 10.0})
    # Windows well inside the map, so every cell has its whole-map counterpart.
    for x, y in [(3.0, 2.0), (5.07, 2.93), (7.6, 3.55), (4.2, 3.1)]:
        mover.pose = (x, y, 0.0)

        def window_matches(w):
            o = w.info.origin.position
            if abs(o.x + 2.0 - x) > res or abs(o.y + 1.5 - y) > res:
                return False
            c, r = int(round(o.x / res)), int(round(o.y / res))
            return np.array_equal(w.grid, whole[r:r + 30, c:c + 40])

        try:
            watcher.wait(window_matches, timeout=10.0, what=f"the window at ({x}, {y})")
        except AssertionError:
            o = watcher.info.origin.position
            c, r = int(round(o.x / res)), int(round(o.y / res))
            diff = np.argwhere(watcher.grid != whole[r:r + 30, c:c + 40])
            raise AssertionError(f"window at ({x}, {y}): {len(diff)} cells differ from the "
                                 f"whole-map composition, e.g. (row, col) {diff[:3].tolist()}")
