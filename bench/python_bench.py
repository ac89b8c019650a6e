#!/usr/bin/python3
"""Benchmarks of the Python module, each against its anchor in the same run (see bench/run --python).

- grid.costs: the time of one view at 100, 1000 and 4000 cells on a side; O(1) means the spread
  (largest / smallest) stays near 1, whatever the size.
- world_to_map over 1 M points against the same arithmetic written in numpy alone: ratio <= 1.0.
- DistanceMap.distances at 1 M points against the same bilinear interpolation of the field's
  cell centres written in numpy alone: ratio <= 1.5.
- set_convex_polygon_cost from Python against the C++ call (kelgrid_bench's
  setConvexPolygonCost/<shape>/<size>, run here on the same polygons): Python <= 1.2 x C++ plus the
  fixed cost of a call, measured with the same polygon moved off the grid (refused at once).

Every figure is the fastest of the repetitions: the machines are shared and noisy.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import kelgrid_2d as kg


def fastest(call, repetitions, inner):
    """The fastest time of one call, in nanoseconds, over `repetitions` runs of `inner` calls."""
    best = math.inf
    for _ in range(repetitions):
        start = time.perf_counter_ns()
        for _ in range(inner):
            call()
        best = min(best, (time.perf_counter_ns() - start) / inner)
    return best


def fmt(ns):
    for unit, div in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= div:
            return f"{ns / div:.3g} {unit}"
    return f"{ns:.3g} ns"


def bench_costs(reps):
    rows = []
    times = {}
    for side in (100, 1000, 4000):
        grid = kg.Kelgrid2D(side, side, 0.05)
        times[side] = fastest(lambda: grid.costs, reps, 2000)
        rows.append((f"grid.costs/{side}", "-", fmt(times[side]), "-", "-", "-", ""))
    spread = max(times.values()) / min(times.values())
    rows.append(("grid.costs, 4000 vs 100", "grid.costs/100", fmt(times[4000]), fmt(times[100]),
                 f"{spread:.2f}", "<= 1.5 (O(1))", "met" if spread <= 1.5 else "MISSED"))
    return rows


def numpy_world_to_map(points, origin, resolution, size):
    """worldToMap's arithmetic in numpy: quotient, in-grid test, truncation, outside -> 0."""
    q = (points - origin) / resolution
    inside = ((points >= origin) & (q < size)).all(axis=1)
    cells = q.astype(np.int64).astype(np.uint32)
    cells[~inside] = 0
    return cells, inside


def bench_world_to_map(reps):
    grid = kg.Kelgrid2D(4000, 4000, 0.05, -100.0, -100.0)
    rng = np.random.default_rng(1)
    points = rng.uniform(-110.0, 110.0, size=(1_000_000, 2))  # about 3 in 4 inside
    origin = np.array(grid.origin)
    size = np.array([grid.size_x, grid.size_y])
    ours_cells, ours_inside = grid.world_to_map(points)
    np_cells, np_inside = numpy_world_to_map(points, origin, grid.resolution, size)
    assert (ours_inside == np_inside).all() and (ours_cells == np_cells).all()
    ours = fastest(lambda: grid.world_to_map(points), reps, 1)
    anchor = fastest(lambda: numpy_world_to_map(points, origin, grid.resolution, size), reps, 1)
    r = ours / anchor
    return [("world_to_map/1M points", "numpy arithmetic/1M", fmt(ours), fmt(anchor), f"{r:.3g}",
             "<= 1.0", "met" if r <= 1.0 else "MISSED")]


def numpy_bilinear(field, points, origin, resolution):
    """The bilinear interpolation of the cell centres' values (clamped at the border), in numpy."""
    sy, sx = field.shape
    u = np.clip((points[:, 0] - origin[0]) / resolution - 0.5, 0.0, sx - 1)
    v = np.clip((points[:, 1] - origin[1]) / resolution - 0.5, 0.0, sy - 1)
    x0 = u.astype(np.int64)
    y0 = v.astype(np.int64)
    x1 = np.minimum(x0 + 1, sx - 1)
    y1 = np.minimum(y0 + 1, sy - 1)
    fx, fy = u - x0, v - y0
    bottom = field[y0, x0] + fx * (field[y0, x1] - field[y0, x0])
    top = field[y1, x0] + fx * (field[y1, x1] - field[y1, x0])
    return bottom + fy * (top - bottom)


def bench_distance(reps):
    grid = kg.Kelgrid2D(1000, 1000, 0.05)
    grid.costs[:] = kg.FREE_SPACE
    rng = np.random.default_rng(5)
    grid.costs[rng.integers(0, 1000, 2000), rng.integers(0, 1000, 2000)] = kg.LETHAL_OBSTACLE
    dm = kg.DistanceMap(grid)
    points = rng.uniform(0.0, 50.0, size=(1_000_000, 2))
    # The field in metres, as the map holds it: the distance at every cell centre.
    centres = (np.stack(np.meshgrid(np.arange(1000), np.arange(1000)), axis=-1).reshape(-1, 2)
               + 0.5) * 0.05
    field = dm.distances(centres).astype(np.float32).reshape(1000, 1000)
    ours_values = dm.distances(points)
    np_values = numpy_bilinear(field, points, (0.0, 0.0), 0.05)
    assert np.allclose(ours_values, np_values, atol=1e-6)
    ours = fastest(lambda: dm.distances(points), reps, 1)
    anchor = fastest(lambda: numpy_bilinear(field, points, (0.0, 0.0), 0.05), reps, 1)
    r = ours / anchor
    return [("DistanceMap.distances/1M points", "numpy bilinear/1M", fmt(ours), fmt(anchor),
             f"{r:.3g}", "<= 1.5", "met" if r <= 1.5 else "MISSED")]


SIDE = 4000
SHAPES = ("square", "rotated", "12-gon")
SIZES = (10, 100, 1000, 3000)


def shape(kind, across):
    """The polygons of bench/polygon_bench.cpp: centred in a 4000 x 4000 grid at 1 m per cell."""
    c = SIDE / 2.0 + 0.5
    if kind == 0:
        h = (across - 1) / 2
        return np.array([(-h, -h), (h, -h), (h, h), (-h, h)]) + c
    n = 4 if kind == 1 else 12
    turn = math.pi / 6 if kind == 1 else 0.0
    r = ((across - 1) / (math.cos(turn) + math.sin(turn)) / math.sqrt(2.0) if kind == 1
         else (across - 1) / 2)
    a = turn + (math.pi / 4 if kind == 1 else 0.0) + 2 * math.pi * np.arange(n) / n
    return np.stack([c + r * np.cos(a), c + r * np.sin(a)], axis=1)


def cpp_polygon_times(kelgrid_bench, reps):
    """kelgrid_bench's fastest times of setConvexPolygonCost/<shape>/<size>, in nanoseconds."""
    names = "|".join(f"{s}/{n}" for s in SHAPES for n in SIZES)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "polygon.json")
        subprocess.run([kelgrid_bench, f"--benchmark_filter=^setConvexPolygonCost/({names})$",
                        f"--benchmark_repetitions={reps}", "--benchmark_min_time=0.05",
                        f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            data = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    best = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b.get("run_name", b["name"]).split("/", 1)[1]
        t = b["real_time"] * scale[b.get("time_unit", "ns")]
        best[name] = min(best.get(name, math.inf), t)
    return best


def bench_polygons(reps, kelgrid_bench):
    grid = kg.Kelgrid2D(SIDE, SIDE, 1.0, 0.0, 0.0, 0)
    cpp = cpp_polygon_times(kelgrid_bench, reps) if kelgrid_bench else {}
    rows = []
    for k, name in enumerate(SHAPES):
        # The fixed cost of a call with this many vertices: the same polygon moved off the grid,
        # which the library refuses at its first vertex after the arguments were read.
        off_grid = [(x - SIDE, y) for x, y in shape(k, 10)]
        overhead = fastest(lambda: grid.set_convex_polygon_cost(off_grid, 254), reps, 2000)
        rows.append((f"call overhead ({name}, {len(off_grid)} vertices as a list)", "-",
                     fmt(overhead), "-", "-", "-", ""))
        for size in SIZES:
            case = f"{name}/{size}"
            as_list = [tuple(p) for p in shape(k, size)]
            inner = 2000 if size <= 100 else (20 if size == 1000 else 3)
            py = fastest(lambda: grid.set_convex_polygon_cost(as_list, 254), reps, inner)
            if case not in cpp:
                rows.append((f"set_convex_polygon_cost/{case}", "C++ call", fmt(py), "-", "-",
                             "py <= 1.2 x C++ + overhead", "skipped: no kelgrid_bench"))
                continue
            r = (py - overhead) / cpp[case]
            rows.append((f"set_convex_polygon_cost/{case}", "C++ call", fmt(py), fmt(cpp[case]),
                         f"{r:.3g}", "(py - overhead) / C++ <= 1.2",
                         "met" if py <= 1.2 * cpp[case] + overhead else "MISSED"))
    off_grid_array = shape(0, 10) - (SIDE, 0)
    rows.append(("call overhead (square, (4, 2) float64 array)", "-",
                 fmt(fastest(lambda: grid.set_convex_polygon_cost(off_grid_array, 254), reps,
                             2000)), "-", "-", "-", ""))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--kelgrid-bench", help="kelgrid_bench binary for the C++ polygon times")
    args = parser.parse_args()

    rows = bench_costs(args.repetitions)
    rows += bench_world_to_map(args.repetitions)
    rows += bench_distance(args.repetitions)
    rows += bench_polygons(args.repetitions, args.kelgrid_bench)
    head = ("ours", "anchor", "ours", "anchor", "ratio", "target", "")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    line = lambda r: "| " + " | ".join(str(v).ljust(w) for v, w in zip(r, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    print(f"\nFastest of {args.repetitions} repetitions; {os.cpu_count()} CPUs, "
          f"{time.strftime('%Y-%m-%d %H:%M')}, Python {sys.version.split()[0]}, "
          f"numpy {np.__version__}, kelgrid_2d {kg.__version__}.")


if __name__ == "__main__":
    main()
