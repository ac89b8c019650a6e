#!/usr/bin/python3
"""kelgrid_node under a robot's load, on a real graph of its own (bench/run --node-load).

A 200 m x 200 m master at 0.05 m (4000 x 4000 cells) from three map files (floor, unpreferred,
preferred) and a clearance layer; a sensor layer fed by four LaserScan sources at 40 Hz of 1081
beams and two PointCloud2 sources at 15 Hz of 30,000 points; the robot driving at 1 m/s on tf;
update_rate 10 Hz, publish_rate 10 Hz; ten subscribers of ~master_updates, nine that read (in a
process of their own, taking the raw bytes) and one raw connection that never reads.

The figures come from the node itself (/diagnostics: cycle times, time per scan and per cloud,
drops and their reasons) and from /proc (CPU, RSS). Prints a report; --json writes the figures.
"""
import argparse
import json
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

RES = 0.05
SIDE = 4000  # cells
SCANS, SCAN_HZ, BEAMS = 4, 40.0, 1081
CLOUDS, CLOUD_HZ, POINTS = 2, 15.0, 30000
SPEED = 1.0  # m/s
LOOP = (60.0, 60.0, 140.0, 140.0)  # the robot's rectangle, metres
READERS = 9


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_map(folder, name, values):
    """A raw-mode map: each grey level is the occupancy value (the layers read 255 as unknown)."""
    h, w = values.shape
    with open(os.path.join(folder, name + ".pgm"), "wb") as f:
        f.write(f"P5\n{w} {h}\n255\n".encode() + values[::-1].astype(np.uint8).tobytes())
    path = os.path.join(folder, name + ".yaml")
    with open(path, "w") as f:
        f.write(f"image: {name}.pgm\nresolution: {RES}\norigin: [0.0, 0.0, 0.0]\nmode: raw\n")
    return path


def warehouse_maps(folder):
    """A 200 m hall: outer walls, rows of racks, aisles to prefer and strips to avoid."""
    yy, xx = np.mgrid[0:SIDE, 0:SIDE]
    floor = np.zeros((SIDE, SIDE), np.uint8)
    floor[:10], floor[-10:], floor[:, :10], floor[:, -10:] = 100, 100, 100, 100
    racks = ((xx // 20) % 8 == 3) & ((yy // 400) % 2 == 0) & (xx > 100) & (xx < SIDE - 100)
    floor[racks] = 100
    unpreferred = np.where((yy // 200) % 5 == 2, 100, 0).astype(np.uint8)
    preferred = np.where((xx // 160) % 6 == 0, 100, 0).astype(np.uint8)
    return [write_map(folder, "floor", floor), write_map(folder, "unpreferred", unpreferred),
            write_map(folder, "preferred", preferred)]


def pose_at(t):
    """On the loop at 1 m/s: x, y, yaw."""
    x0, y0, x1, y1 = LOOP
    w, h = x1 - x0, y1 - y0
    s = (t * SPEED) % (2 * (w + h))
    if s < w:
        return x0 + s, y0, 0.0
    if s < w + h:
        return x1, y0 + s - w, math.pi / 2
    if s < 2 * w + h:
        return x1 - (s - w - h), y1, math.pi
    return x0, y1 - (s - 2 * w - h), -math.pi / 2


def transform(parent, child, stamp, x, y, yaw, z=0.0):
    from geometry_msgs.msg import TransformStamped

    t = TransformStamped()
    t.header.stamp = stamp
    t.header.frame_id, t.child_frame_id = parent, child
    t.transform.translation.x, t.transform.translation.y, t.transform.translation.z = x, y, z
    t.transform.rotation.z, t.transform.rotation.w = math.sin(yaw / 2), math.cos(yaw / 2)
    return t


class Load:
    """tf, scans and clouds, each on a thread at its rate, counting what it published."""

    def __init__(self, start):
        import rospy
        import tf2_ros
        from sensor_msgs.msg import LaserScan, PointCloud2, PointField

        self.start = start
        self.running = True
        self.published = {}
        rng = np.random.default_rng(7)
        self.tf = tf2_ros.TransformBroadcaster()
        self.static = tf2_ros.StaticTransformBroadcaster()
        now = rospy.Time.now()
        mounts = [transform("base_link", f"laser_{i}", now, 0.3 * math.cos(i * math.pi / 2),
                            0.3 * math.sin(i * math.pi / 2), i * math.pi / 2, 0.2)
                  for i in range(SCANS)]
        mounts += [transform("base_link", f"camera_{i}", now, 0.25, 0.1 - 0.2 * i, 0.0, 0.5)
                   for i in range(CLOUDS)]
        self.static.sendTransform(mounts)

        self.scan_pubs, self.scans = [], []
        for i in range(SCANS):
            scan = LaserScan()
            scan.header.frame_id = f"laser_{i}"
            scan.angle_min, scan.angle_max = -3 * math.pi / 4, 3 * math.pi / 4
            scan.angle_increment = (scan.angle_max - scan.angle_min) / (BEAMS - 1)
            scan.range_min, scan.range_max = 0.05, 30.0
            ranges = rng.uniform(0.5, 12.0, BEAMS)
            ranges[rng.random(BEAMS) < 0.05] = math.inf  # no echo
            scan.ranges = ranges.tolist()
            self.scans.append(scan)
            self.scan_pubs.append(rospy.Publisher(f"/scan_{i}", LaserScan, queue_size=10))
        self.cloud_pubs, self.clouds = [], []
        for i in range(CLOUDS):
            cloud = PointCloud2()
            cloud.header.frame_id = f"camera_{i}"
            cloud.height, cloud.width = 1, POINTS
            cloud.fields = [PointField(name=n, offset=4 * k, datatype=PointField.FLOAT32, count=1)
                            for k, n in enumerate("xyz")]
            cloud.point_step, cloud.row_step = 16, 16 * POINTS
            pts = np.zeros((POINTS, 4), np.float32)
            pts[:, 0] = rng.uniform(0.3, 6.0, POINTS)
            pts[:, 1] = pts[:, 0] * rng.uniform(-0.6, 0.6, POINTS)
            pts[:, 2] = rng.uniform(-0.5, 1.5, POINTS)  # some below the floor, skipped
            cloud.data = pts.tobytes()
            self.clouds.append(cloud)
            self.cloud_pubs.append(rospy.Publisher(f"/cloud_{i}", PointCloud2, queue_size=5))
        self.threads = [threading.Thread(target=f, daemon=True)
                        for f in (self._tf, self._scans, self._clouds)]

    def begin(self):
        for t in self.threads:
            t.start()

    def _every(self, period, act):
        due = time.monotonic()
        while self.running:
            act()
            due += period
            time.sleep(max(0.0, due - time.monotonic()))

    def _tf(self):
        import rospy

        def send():
            x, y, yaw = pose_at(time.monotonic() - self.start)
            self.tf.sendTransform(transform("map", "base_link", rospy.Time.now(), x, y, yaw))
        self._every(0.02, send)

    def _count(self, topic):
        self.published[topic] = self.published.get(topic, 0) + 1

    def _scans(self):
        import rospy

        def send():
            stamp = rospy.Time.now()
            for i, (pub, scan) in enumerate(zip(self.scan_pubs, self.scans)):
                scan.header.stamp = stamp
                pub.publish(scan)
                self._count(f"/scan_{i}")
        self._every(1.0 / SCAN_HZ, send)

    def _clouds(self):
        import rospy

        def send():
            stamp = rospy.Time.now()
            for i, (pub, cloud) in enumerate(zip(self.cloud_pubs, self.clouds)):
                cloud.header.stamp = stamp
                pub.publish(cloud)
                self._count(f"/cloud_{i}")
        self._every(1.0 / CLOUD_HZ, send)

    def stop(self):
        self.running = False
        for t in self.threads:
            t.join()


def stalled_reader(node_uri, topic):
    """A TCPROS subscriber that connects and never reads."""
    import xmlrpc.client

    from map_msgs.msg import OccupancyGridUpdate

    caller = "/kelgrid_load_stalled"
    code, _, protocol = xmlrpc.client.ServerProxy(node_uri).requestTopic(caller, topic,
                                                                        [["TCPROS"]])
    assert code == 1, protocol
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.connect((protocol[1], protocol[2]))
    fields = [f"callerid={caller}", f"topic={topic}", f"type={OccupancyGridUpdate._type}",
              f"md5sum={OccupancyGridUpdate._md5sum}", "tcp_nodelay=0"]
    body = b"".join(struct.pack("<I", len(f)) + f.encode() for f in fields)
    sock.sendall(struct.pack("<I", len(body)) + body)
    return sock


def readers_main(topic, count):
    """The reading subscribers: raw bytes (rospy.AnyMsg), counted, until SIGINT."""
    import rospy

    rospy.init_node("kelgrid_load_readers", anonymous=True, disable_signals=True)
    got = [0] * count
    subs = [rospy.Subscriber(topic, rospy.AnyMsg,
                             lambda m, i=i: got.__setitem__(i, got[i] + 1), queue_size=10)
            for i in range(count)]
    stop = threading.Event()
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    print(json.dumps(got), flush=True)
    for s in subs:
        s.unregister()


def proc_figures(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks  # utime, stime
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])  # kB
    return cpu, rss


class Diagnostics:
    def __init__(self, node):
        import rospy
        from diagnostic_msgs.msg import DiagnosticArray

        self.prefix = f"/{node}: "
        self.arrays = []
        self.lock = threading.Lock()
        self.sub = rospy.Subscriber("/diagnostics", DiagnosticArray, self._on, queue_size=50)

    def _on(self, msg):
        mine = {s.name[len(self.prefix):]: {kv.key: kv.value for kv in s.values}
                for s in msg.status if s.name.startswith(self.prefix)}
        if mine:
            with self.lock:
                self.arrays.append((time.monotonic(), mine))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--node", help="the kelgrid_node executable")
    parser.add_argument("--seconds", type=float, default=600.0, help="measured run (default 600)")
    parser.add_argument("--warmup", type=float, default=30.0, help="seconds before measuring")
    parser.add_argument("--json", help="write the figures here")
    parser.add_argument("--readers", nargs=2, metavar=("TOPIC", "COUNT"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.readers:
        return readers_main(args.readers[0], int(args.readers[1]))

    home = tempfile.mkdtemp(prefix="kelgrid_load_")
    port = free_port()
    os.environ.update(ROS_MASTER_URI=f"http://127.0.0.1:{port}", ROS_IP="127.0.0.1", ROS_HOME=home)
    os.environ.pop("ROS_HOSTNAME", None)
    procs = []
    log = open(os.path.join(home, "node.log"), "w")
    try:
        master = subprocess.Popen(["rosmaster", "--core", "-p", str(port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(master)
        import rosgraph
        import rospy

        while not rosgraph.is_master_online():
            time.sleep(0.05)
        rospy.init_node("kelgrid_load", disable_signals=True)
        floor, unpreferred, preferred = warehouse_maps(home)
        name = "kelgrid"
        sources = ([{"topic": f"/scan_{i}", "type": "LaserScan", "expected_rate": SCAN_HZ}
                    for i in range(SCANS)] +
                   [{"topic": f"/cloud_{i}", "type": "PointCloud2", "expected_rate": CLOUD_HZ}
                    for i in range(CLOUDS)])
        rospy.set_param(f"/{name}", {
            "layers": [
                {"name": "floor", "plugin": "static", "map": floor},
                {"name": "unpreferred", "plugin": "umbrey", "map": unpreferred},
                {"name": "preferred", "plugin": "pemmet", "map": preferred, "merge": "zone"},
                {"name": "sensors", "plugin": "sensor", "mark_range": 8.0, "clear_range": 10.0,
                 "min_obstacle_height": 0.05, "max_obstacle_height": 1.8, "sources": sources},
                {"name": "clearance", "plugin": "clearance", "reach": 0.6, "decay": 4.0,
                 "inscribed_radius": 0.3}],
            "footprint": "[[0.4, 0.3], [0.4, -0.3], [-0.4, -0.3], [-0.4, 0.3]]",
            "update_rate": 10.0, "publish_rate": 10.0})
        start = time.monotonic()
        load = Load(start)
        load.begin()
        node = subprocess.Popen([args.node, f"__name:={name}"], stdout=log,
                                stderr=subprocess.STDOUT)
        procs.append(node)
        diag = Diagnostics(name)
        updates = f"/{name}/master_updates"
        readers = subprocess.Popen([sys.executable, __file__, "--readers", updates, str(READERS)],
                                   stdout=subprocess.PIPE, text=True)
        procs.append(readers)
        while True:
            try:
                node_uri = rosgraph.Master("/kelgrid_load").lookupNode(f"/{name}")
                break
            except Exception:
                time.sleep(0.1)
        stalled = stalled_reader(node_uri, updates)

        time.sleep(args.warmup)
        with diag.lock:
            warm_arrays = len(diag.arrays)
        cpu0, rss0 = proc_figures(node.pid)
        t0 = time.monotonic()
        published0 = dict(load.published)
        rss_trace = []
        while time.monotonic() - t0 < args.seconds:
            time.sleep(min(10.0, args.seconds - (time.monotonic() - t0)))
            rss_trace.append((round(time.monotonic() - t0), proc_figures(node.pid)[1]))
        cpu1, rss1 = proc_figures(node.pid)
        wall = time.monotonic() - t0
        time.sleep(1.5)  # one more report covering the end
        load.stop()
        published = {k: v - published0.get(k, 0) for k, v in load.published.items()}
        readers.send_signal(signal.SIGINT)
        read_counts = json.loads(readers.communicate(timeout=30)[0] or "[]")
        stalled.close()

        with diag.lock:
            arrays = list(diag.arrays)
        last = arrays[-1][1]
        cycle = last["cycle"]
        steady = arrays[warm_arrays:]
        figures = {
            "seconds": wall,
            "cycles": int(cycle["cycles since start"]),
            "cycle_p50_ms": float(cycle["cycle time p50 since start (ms)"]),
            "cycle_p99_ms": float(cycle["cycle time p99 since start (ms)"]),
            "cycle_max_ms": float(cycle["cycle time max since start (ms)"]),
            "cycle_max_after_warmup_ms": max(float(a["cycle"]["cycle time max (ms)"])
                                             for _, a in steady),
            "cycle_mean_after_warmup_ms": float(np.mean(
                [float(a["cycle"]["cycle time mean (ms)"]) for _, a in steady])),
            "skipped": {k: int(v) for k, v in cycle.items()
                        if k.startswith(("skipped", "failed")) and k.endswith("since start")},
            "cpu_percent_of_one_core": 100.0 * (cpu1 - cpu0) / wall,
            "rss_start_kb": rss0, "rss_end_kb": rss1, "rss_trace_kb": rss_trace,
            "update_reads": read_counts,
            "sources": {},
        }
        # Counts over the measured run: the last report less the one at its start.
        begin = steady[0][1]
        for topic in [f"/scan_{i}" for i in range(SCANS)] + [f"/cloud_{i}" for i in range(CLOUDS)]:
            s, s0 = last[f"source {topic}"], begin[f"source {topic}"]

            def delta(key):
                return int(s[key]) - int(s0[key])
            figures["sources"][topic] = {
                "published_in_run": published.get(topic, 0),
                "received": delta("received"), "taken": delta("taken"),
                "no_transform": delta("dropped: no transform"),
                "refused": delta("dropped: refused"),
                "lost_before_node": delta("dropped before the node (header.seq gaps)"),
                "lost_during_warmup": int(s0["dropped before the node (header.seq gaps)"]),
                "mean_ms": float(s["time per message mean (ms)"]),
                "max_ms": float(s["time per message max (ms)"]),
            }
        report(figures)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(figures, f, indent=1)
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGINT)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        log.close()
        if os.environ.get("KELGRID_LOAD_KEEP"):
            print("logs kept in", home)
        else:
            shutil.rmtree(home, ignore_errors=True)


def report(f):
    print(f"kelgrid_node under load for {f['seconds']:.0f} s, {f['cycles']} cycles at 10 Hz")
    print(f"  cycle p50 {f['cycle_p50_ms']:.2f} ms, p99 {f['cycle_p99_ms']:.2f} ms, max "
          f"{f['cycle_max_ms']:.2f} ms (after warm-up {f['cycle_max_after_warmup_ms']:.2f} ms) "
          f"of the 100 ms period; mean after warm-up {f['cycle_mean_after_warmup_ms']:.2f} ms")
    print(f"  skipped cycles since start: {f['skipped']}")
    print(f"  RSS every 10 s: {f['rss_trace_kb']}")
    print(f"  CPU {f['cpu_percent_of_one_core']:.0f} % of one core; RSS {f['rss_start_kb']} kB "
          f"-> {f['rss_end_kb']} kB ({f['rss_end_kb'] - f['rss_start_kb']:+d} kB)")
    print(f"  ~master_updates read by the 9 readers: {f['update_reads']}")
    for topic, s in f["sources"].items():
        print(f"  {topic}: {s['mean_ms']:.2f} ms mean, {s['max_ms']:.2f} ms max per message; "
              f"received {s['received']}, taken {s['taken']}, no transform {s['no_transform']}, "
              f"refused {s['refused']}, lost before the node {s['lost_before_node']} "
              f"(in the warm-up {s['lost_during_warmup']}); published {s['published_in_run']}")


if __name__ == "__main__":
    main()
