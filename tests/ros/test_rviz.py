"""The shipped rviz view with Debian's real rviz under Xvfb: `warehouse.launch rviz:=true` opens
it, rviz subscribes to ~master and ~footprint (as the master's getSystemState shows) and stays
up; the screen is kept as a PNG (KELGRID_RVIZ_SCREENSHOT names where, for docs/)."""
import os
import shutil
import signal
import struct
import subprocess
import time
import zlib

import numpy as np

from conftest import wait_for


def start_xvfb(fbdir):
    """Xvfb on a display it picks itself (-displayfd), its screen mirrored into fbdir."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1200x700x24",
                             "-fbdir", fbdir, "-nolisten", "tcp"], pass_fds=[write],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    assert display, "Xvfb gave no display"
    return proc, ":" + display


def read_xwd(path):
    """The screen of Xvfb's -fbdir file (XWD, 32 bits per pixel) as an RGB array."""
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], \
        header[19]
    assert bits_per_pixel == 32, bits_per_pixel
    start = header_size + 12 * ncolors
    pixels = np.frombuffer(data, np.uint8, height * bytes_per_line, start)
    pixels = pixels.reshape(height, bytes_per_line)[:, :width * 4].reshape(height, width, 4)
    return pixels[:, :, 2::-1] if byte_order == 0 else pixels[:, :, 1:]  # BGRX or XRGB


def write_png(path, rgb):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    h, w, _ = rgb.shape
    rows = b"".join(b"\0" + rgb[r].tobytes() for r in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def stop(proc, timeout=20):
    if proc.poll() is None:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def test_rviz_shows_master_and_footprint(ros_master, tmp_path):
    import xmlrpc.client

    import rosgraph

    fbdir = tmp_path / "screen"
    fbdir.mkdir()
    xvfb, display = start_xvfb(str(fbdir))
    env = dict(os.environ, DISPLAY=display, ROS_PACKAGE_PATH=os.environ["KELGRID_ROS_PACKAGE_PATH"],
               LIBGL_ALWAYS_SOFTWARE="1")
    log_path = tmp_path / "roslaunch.log"
    log = open(log_path, "w")
    launch = subprocess.Popen(["roslaunch", "kelgrid_2d", "warehouse.launch", "rviz:=true"],
                              env=env, stdout=log, stderr=subprocess.STDOUT)
    master = rosgraph.Master("/kelgrid_rviz_test")
    try:
        def subscribed():
            subscribers = dict((t, n) for t, n in master.getSystemState()[1])
            return all("/rviz" in subscribers.get(t, [])
                       for t in ("/kelgrid/master", "/kelgrid/footprint"))

        wait_for(subscribed, timeout=60,
                 what="rviz subscribing to ~master and ~footprint; roslaunch log:\n" +
                      open(log_path).read())
        rviz = xmlrpc.client.ServerProxy(master.lookupNode("/rviz"))
        pid = rviz.getPid("/kelgrid_rviz_test")[2]
        time.sleep(10.0)
        assert rviz.getPid("/kelgrid_rviz_test")[2] == pid, "rviz did not stay up"
        assert launch.poll() is None, open(log_path).read()

        # The map display's cost colours read the occupancy scale: walls (lethal, 100) in
        # magenta and the inscribed band (99) in cyan. The cost bytes (254, 253 read as -2, -3)
        # would show in its colours for illegal values instead. A loaded machine may draw late.
        def drawn():
            screen = read_xwd(str(fbdir / "Xvfb_screen0"))
            counts = [int((screen == rgb).all(axis=2).sum())
                      for rgb in ((255, 0, 255), (0, 255, 255))]
            return (screen, counts) if min(counts) > 10000 else None

        screen, _ = wait_for(drawn, what="walls in magenta and the inscribed band in cyan")
        png = tmp_path / "rviz.png"
        write_png(str(png), np.ascontiguousarray(screen[:640]))
        if os.environ.get("KELGRID_RVIZ_SCREENSHOT"):
            shutil.copy(png, os.environ["KELGRID_RVIZ_SCREENSHOT"])
    finally:
        stop(launch)
        log.close()
        stop(xvfb, 5)
