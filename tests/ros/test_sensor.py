"""A sensor layer fed by a LaserScan on a real graph: the scan, transformed through tf at its
stamp, marks and clears the master as ~master_updates shows; an obstacle that moves is cleared
and marked anew; a scan whose frame has no transform is dropped with a warning."""
import math
import threading
import time

from conftest import wait_for

RES, W, H = 0.1, 40, 30  # a 4 m x 3 m master from (0, 0)
FREE, LETHAL, UNKNOWN = 60, 254, 255
LASER = (1.05, 0.55)  # the laser's position in map: cell (10, 5)


class Laser:
    """map -> laser on tf and a 360-beam scan from it, both sent at 20 Hz with fresh stamps."""

    def __init__(self, topic, frame="laser"):
        import rospy
        import tf2_ros
        from sensor_msgs.msg import LaserScan

        self.frame = frame
        self.ahead = 1.0  # range of the beam along +x
        self.broadcaster = tf2_ros.TransformBroadcaster()
        self.pub = rospy.Publisher(topic, LaserScan, queue_size=5)
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _scan(self, stamp):
        from sensor_msgs.msg import LaserScan

        scan = LaserScan()
        scan.header.stamp = stamp
        scan.header.frame_id = self.frame
        scan.angle_min = 0.0
        scan.angle_increment = 2 * math.pi / 360
        scan.angle_max = scan.angle_increment * 359
        scan.range_min = 0.05
        scan.range_max = 1.7
        # +x: an obstacle at `ahead`; +y (beam 90): no echo; the rest: no measurement (NaN).
        scan.ranges = [float("nan")] * 360
        scan.ranges[0] = self.ahead
        scan.ranges[90] = float("inf")
        return scan

    def _run(self):
        import rospy
        from geometry_msgs.msg import TransformStamped

        while self.running:
            stamp = rospy.Time.now()
            t = TransformStamped()
            t.header.stamp = stamp
            t.header.frame_id = "map"
            t.child_frame_id = "laser"
            t.transform.translation.x, t.transform.translation.y = LASER
            t.transform.rotation.w = 1.0
            self.broadcaster.sendTransform(t)
            self.pub.publish(self._scan(stamp))
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()


def test_scan_marks_and_clears_the_master(start_node, watch):
    name = "kelgrid_sensor"
    watcher = watch(name)
    laser = Laser("/ks_scan")
    try:
        node = start_node(name, {
            "layers": [{"name": "lidar", "plugin": "sensor", "mark_range": 5.0,
                        "clear_range": 6.0, "sources": [{"topic": "/ks_scan",
                                                         "type": "LaserScan"}]}],
            "width": W * RES, "height": H * RES, "resolution": RES, "origin": [0.0, 0.0],
            "update_rate": 20.0, "publish_rate": 10.0})

        # The obstacle 1 m ahead: cell (20, 5) lethal, the cells before it free; the echo-less
        # beam along +y clears to range_max (1.7 m: rows 5 to 21, its end cell 22 kept) and marks
        # nothing, although the clear range is 6 m.
        def first(w):
            g = w.grid
            return (g[5, 20] == LETHAL and all(g[5, x] == FREE for x in range(10, 20))
                    and all(g[y, 10] == FREE for y in range(6, 22)))

        watcher.wait(first, what="the obstacle 1 m ahead and the cleared beams")
        g = watcher.grid
        assert g[5, 21] == UNKNOWN, "marked beyond the echo"
        assert g[24, 10] == UNKNOWN, "a beam without echo cleared beyond range_max"
        assert (g == LETHAL).sum() == 1

        # It moves 0.6 m away: its old cell is cleared by the beam passing through, the new set.
        laser.ahead = 1.6
        watcher.wait(lambda w: w.grid[5, 20] == FREE and w.grid[5, 26] == LETHAL,
                     what="the moved obstacle")
        assert (watcher.grid == LETHAL).sum() == 1
        assert watcher.updates, "marks arrive as ~master_updates"
        assert all(u.width * u.height < W * H for u in watcher.updates[-3:]), \
            "a scan's cycle sends its window, not the grid"

        # A scan in a frame that tf does not know: dropped, with a warning naming the frame.
        lost = Laser("/ks_scan", frame="nowhere")
        try:
            node.wait_log(r"WARN.*/ks_scan: no transform map -> nowhere .*message dropped")
        finally:
            lost.stop()
        assert (watcher.grid == LETHAL).sum() == 1
    finally:
        laser.stop()
