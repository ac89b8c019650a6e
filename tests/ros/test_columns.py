"""A column layer fed by a PointCloud2 on a real graph: the cloud, transformed through tf at its
stamp, with the camera's origin and height from tf, marks the height cell of a table top and
clears the floor before it, the master shows the table lethal, and ~columns carries the centres
of the marked height cells; a cloud without x, y and z fields is dropped with an error naming
its topic."""
import threading
import time

from conftest import wait_for

RES, W, H = 0.1, 40, 30  # a 4 m x 3 m master from (0, 0)
FREE, LETHAL, UNKNOWN = 60, 254, 255
CAMERA = (0.55, 1.55, 1.0)  # the camera in map: above floor cell (5, 15), 1 m high


class Camera:
    """map -> camera on tf and a cloud from it (in the camera's frame), both at 20 Hz with fresh
    stamps: a point on a table top 1 m ahead at 0.72 m, and floor points before it."""

    def __init__(self, topic, frame="camera", fields="xyz"):
        import rospy
        import tf2_ros
        from sensor_msgs.msg import PointCloud2

        self.frame, self.fields = frame, fields
        self.broadcaster = tf2_ros.TransformBroadcaster()
        self.pub = rospy.Publisher(topic, PointCloud2, queue_size=5)
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _cloud(self, stamp):
        from sensor_msgs import point_cloud2
        from sensor_msgs.msg import PointField
        from std_msgs.msg import Header

        header = Header(stamp=stamp, frame_id=self.frame)
        # Relative to the camera: the table top 1.0 m ahead, 0.28 m below; the floor 0.5 and
        # 0.8 m ahead, 1.02 m below (under the floor height: they clear, they do not mark).
        points = [(1.0, 0.0, -0.28), (0.5, 0.0, -1.02), (0.8, 0.0, -1.02)]
        if self.fields == "xyz":
            return point_cloud2.create_cloud_xyz32(header, points)
        fields = [PointField("x", 0, PointField.FLOAT32, 1),
                  PointField("y", 4, PointField.FLOAT32, 1)]
        return point_cloud2.create_cloud(header, fields, [p[:2] for p in points])

    def _run(self):
        import rospy
        from geometry_msgs.msg import TransformStamped

        while self.running:
            stamp = rospy.Time.now()
            t = TransformStamped()
            t.header.stamp = stamp
            t.header.frame_id = "map"
            t.child_frame_id = self.frame
            (t.transform.translation.x, t.transform.translation.y,
             t.transform.translation.z) = CAMERA
            t.transform.rotation.w = 1.0
            self.broadcaster.sendTransform(t)
            self.pub.publish(self._cloud(stamp))
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()


def test_a_cloud_marks_the_table_top_in_its_column(start_node, watch):
    import rospy
    from sensor_msgs import point_cloud2
    from sensor_msgs.msg import PointCloud2

    name = "kelgrid_columns"
    watcher = watch(name)
    camera = Camera("/kc_cloud")
    seen = {}
    sub = rospy.Subscriber(f"/{name}/columns", PointCloud2,
                           lambda m: seen.update(points=list(point_cloud2.read_points(m))))
    try:
        node = start_node(name, {
            "layers": [{"name": "camera", "plugin": "columns", "height_resolution": 0.1,
                        "floor_height": 0.05, "height_cells": 10, "mark_range": 5.0,
                        "clear_range": 6.0,
                        "sources": [{"topic": "/kc_cloud", "type": "PointCloud2"},
                                    {"topic": "/kc_flat", "type": "PointCloud2"}]}],
            "width": W * RES, "height": H * RES, "resolution": RES, "origin": [0.0, 0.0],
            "update_rate": 20.0, "publish_rate": 10.0})

        # The table top at (1.55, 1.55, 0.72): floor cell (15, 15) lethal; the floor cells the
        # beams crossed before it free.
        def table(w):
            g = w.grid
            return g[15, 15] == LETHAL and all(g[15, x] == FREE for x in range(5, 15))

        watcher.wait(table, what="the table top lethal and the floor before it free")
        assert (watcher.grid == LETHAL).sum() == 1, "a floor return marked"
        # ~columns: the centre of the table's height cell 6 (0.65 to 0.75 m), in map.
        wait_for(lambda: seen.get("points"), what="a ~columns cloud")
        assert len(seen["points"]) == 1
        x, y, z = seen["points"][0]
        assert abs(x - 1.55) < 1e-5 and abs(y - 1.55) < 1e-5 and abs(z - 0.70) < 1e-5

        # A cloud without z: dropped, with an error naming the topic and the field; the
        # diagnostics count it.
        flat = Camera("/kc_flat", frame="camera_flat", fields="xy")
        try:
            node.wait_log(r"ERROR.*/kc_flat: cloud dropped: the cloud has no field z")
        finally:
            flat.stop()
        assert (watcher.grid == LETHAL).sum() == 1
    finally:
        sub.unregister()
        camera.stop()


def test_a_column_layer_refuses_laser_scans(start_node):
    node = start_node("kelgrid_columns_scan", {
        "layers": [{"name": "camera", "plugin": "columns",
                    "sources": [{"topic": "/kc_scan", "type": "LaserScan"}]}],
        "width": 1.0, "height": 1.0, "resolution": 0.1, "origin": [0.0, 0.0]})
    assert node.wait_exit() == 2
    assert "layers[0].sources[0].type: layer 'camera' is a column layer" in node.log()
