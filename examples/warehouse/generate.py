#!/usr/bin/env python3
"""Draws the warehouse example's maps: a 10 m x 6 m floor at 0.05 m per cell (200 x 120) and one
map per zone kind. Run from anywhere; writes the PNG files beside this script. Needs only the
Python standard library.

Coordinates below are world metres, origin at the lower-left corner; image row 0 is the top."""
import os
import struct
import zlib

RES = 0.05
W, H = 200, 120
HERE = os.path.dirname(os.path.abspath(__file__))

WHITE, BLACK, UNKNOWN = 255, 0, 205


def blank(value=WHITE):
    return [[value] * W for _ in range(H)]


def cells(x0, x1):
    return range(max(0, round(x0 / RES)), min(W, round(x1 / RES)))


def rect(img, x0, y0, x1, y1, value):
    """Fills the world rectangle [x0, x1) x [y0, y1)."""
    for cy in cells(y0, y1):
        row = img[H - 1 - cy]
        for cx in cells(x0, x1):
            row[cx] = value


def ramp_x(img, x0, y0, x1, y1, dark_at_right):
    """Grey ramp across [x0, x1): white-ish at one end to nearly black at the other."""
    xs = list(cells(x0, x1))
    for cy in cells(y0, y1):
        row = img[H - 1 - cy]
        for i, cx in enumerate(xs):
            t = (i + 0.5) / len(xs)
            if not dark_at_right:
                t = 1.0 - t
            row[cx] = round(250 - 245 * t)


def write_png(name, img):
    raw = b"".join(b"\x00" + bytes(row) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


# Floor: walls, two racks, a pillar, and an office nobody mapped (unknown).
floor = blank()
rect(floor, 0, 0, 10, 0.1, BLACK)
rect(floor, 0, 5.9, 10, 6, BLACK)
rect(floor, 0, 0, 0.1, 6, BLACK)
rect(floor, 9.9, 0, 10, 6, BLACK)
rect(floor, 1.0, 2.6, 6.0, 3.0, BLACK)
rect(floor, 1.0, 4.0, 6.0, 4.4, BLACK)
rect(floor, 7.9, 3.0, 8.2, 3.3, BLACK)
rect(floor, 7.5, 4.5, 9.9, 5.9, UNKNOWN)
rect(floor, 7.4, 4.4, 9.9, 4.5, BLACK)
rect(floor, 7.4, 4.5, 7.5, 5.9, BLACK)
write_png("floor.png", floor)

# Critical: the charging dock in the lower right corner.
critical = blank()
rect(critical, 8.6, 1.6, 9.8, 2.6, BLACK)
write_png("critical.png", critical)

# Preferred: the main aisle along the bottom wall.
preferred = blank()
rect(preferred, 0.5, 0.5, 9.5, 1.4, BLACK)
write_png("preferred.png", preferred)

# Unpreferred: the narrow aisle between the racks (solid), and a graded strip before the office
# door that gets worse toward the door (read in scale mode).
unpreferred = blank()
rect(unpreferred, 1.0, 3.0, 6.0, 4.0, BLACK)
ramp_x(unpreferred, 6.3, 3.6, 7.4, 4.3, dark_at_right=True)
write_png("unpreferred.png", unpreferred)
