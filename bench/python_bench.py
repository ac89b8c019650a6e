#!/usr/bin/python3
"""Benchmarks of the Python module, each against its anchor in the same run (see bench/run --python).

- grid.costs: the time of one view at 100, 1000 and 4000 cells on a side; O(1) means the spread
  (largest / smallest) stays near 1, whatever the size.
- world_to_map over 1 M points against the same arithmetic written in numpy alone: ratio <= 1.0.
- map_to_world over 1 M cells against origin + (cells + 0.5) * resolution in numpy: ratio <= 1.0.
- distance_field against the C++ call (kelgrid_bench's "distanceField hashed/<n>", the same grid
  built from the same formula) at 1000 and 4000 cells on a side: (Python - fixed cost) / C++ <=
  1.1, for a fresh result and for one written into out=.
- footprint_costs over 100,000 poses of a 0.7 x 0.5 m footprint at 0.05 m against the C++ loop of
  the calls it makes ("footprintMaxCost loop/100000", the same poses; and with counts=True
  "footprintCost loop/100000"): ratio <= 1.2; and against footprint_cost called once per pose
  from Python: at least 20 x faster.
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


def bench_map_to_world(reps):
    grid = kg.Kelgrid2D(4000, 4000, 0.05, -100.0, -100.0)
    cells = np.random.default_rng(2).integers(0, 4000, size=(1_000_000, 2))
    origin = np.array(grid.origin)
    formula = lambda: origin + (cells + 0.5) * grid.resolution
    assert (grid.map_to_world(cells) == formula()).all()
    ours = fastest(lambda: grid.map_to_world(cells), reps, 1)
    anchor = fastest(formula, reps, 1)
    r = ours / anchor
    return [("map_to_world/1M cells", "numpy formula/1M", fmt(ours), fmt(anchor), f"{r:.3g}",
             "<= 1.0", "met" if r <= 1.0 else "MISSED")]


def hashed_grid(n, resolution, percent):
    """python_anchor_bench.cpp's grid: cell i lethal when ((i * 2654435761) mod 2^32) >> 16,
    mod 100, lies below `percent`."""
    grid = kg.Kelgrid2D(n, n, resolution, 0.0, 0.0, kg.FREE_SPACE)
    i = np.arange(n * n, dtype=np.uint64)
    h = (i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)
    grid.costs.reshape(-1)[(h >> np.uint64(16)) % np.uint64(100) < percent] = kg.LETHAL_OBSTACLE
    return grid


def anchor_poses(count):
    """python_anchor_bench.cpp's poses: a 20 m x 20 m patch at fractional parts of i times three
    irrational constants."""
    k = np.arange(count, dtype=np.float64)
    frac = lambda v: v - np.floor(v)
    return np.stack([90.0 + 20.0 * frac(k * 0.6180339887498949),
                     90.0 + 20.0 * frac(k * 0.7548776662466927),
                     math.pi * (2.0 * frac(k * 0.5698402909980532) - 1.0)], axis=1)


def anchor_times(kelgrid_bench, pattern, reps, measure):
    """The C++ anchors run before and after `measure()` (the Python side), each at its fastest:
    a load that comes and goes on a shared machine then weighs on both sides alike."""
    before = cpp_times(kelgrid_bench, pattern, reps)
    rows = measure()
    after = cpp_times(kelgrid_bench, pattern, reps)
    return {k: min(v, after.get(k, v)) for k, v in before.items()}, rows


def bench_distance_field(reps, kelgrid_bench):
    cpp, times = anchor_times(kelgrid_bench, "^distanceField hashed/", reps,
                              lambda: distance_field_times(reps))
    rows = [("distance_field call overhead (1 x 1 grid)", "-", fmt(times["overhead"]), "-", "-",
             "-", "")]
    for (n, kind), py in times["calls"].items():
        name = f"distance_field/{n}/1% ({kind})"
        anchor = cpp.get(f"distanceField hashed/{n}")
        if anchor is None:
            rows.append((name, "C++ call", fmt(py), "-", "-", "", "skipped: no kelgrid_bench"))
            continue
        r = (py - times["overhead"]) / anchor
        rows.append((name, f"distanceField hashed/{n}", fmt(py), fmt(anchor), f"{r:.3g}",
                     "(py - overhead) / C++ <= 1.1", "met" if r <= 1.1 else "MISSED"))
    return rows


def distance_field_times(reps):
    tiny = kg.Kelgrid2D(1, 1, 0.05)
    times = {"overhead": fastest(lambda: kg.distance_field(tiny), reps, 2000), "calls": {}}
    for n in (1000, 4000):
        grid = hashed_grid(n, 0.05, 1)
        out = np.empty((n, n), np.float32)
        for kind, call in (("fresh", lambda: kg.distance_field(grid)),
                           ("out=", lambda: kg.distance_field(grid, out=out))):
            call()  # the first call's page faults are no part of the steady state
            times["calls"][n, kind] = fastest(call, reps, 5 if n == 1000 else 1)
    return times


FOOTPRINT = [(0.35, 0.25), (0.35, -0.25), (-0.35, -0.25), (-0.35, 0.25)]


def bench_footprint_costs(reps, kelgrid_bench):
    grid = hashed_grid(4000, 0.05, 5)
    poses = anchor_poses(100_000)
    footprint = np.array(FOOTPRINT)

    def measure():
        batch = {counts: fastest(lambda: kg.footprint_costs(grid, footprint, poses, counts=counts),
                                 2 * reps, 1) for counts in (False, True)}
        # The Python loop a planner would write, over the rows of the same array, on a tenth of
        # the poses and scaled: its time per pose does not depend on n.
        tenth = poses[:10_000]
        batch["loop"] = 10 * fastest(
            lambda: [kg.footprint_cost(grid, footprint, p) for p in tenth], max(2, reps // 3), 1)
        return batch

    cpp, batch = anchor_times(kelgrid_bench, "^footprint(Max)?Cost loop/", reps, measure)
    rows = []
    for counts, anchor_name in ((False, "footprintMaxCost loop/100000"),
                                (True, "footprintCost loop/100000")):
        py = batch[counts]
        name = "footprint_costs/100000" + (" (counts=True)" if counts else "")
        anchor = cpp.get(anchor_name)
        if anchor is None:
            rows.append((name, "C++ loop", fmt(py), "-", "-", "", "skipped: no kelgrid_bench"))
            continue
        r = py / anchor
        rows.append((name, anchor_name, fmt(py), fmt(anchor), f"{r:.3g}", "<= 1.2",
                     "met" if r <= 1.2 else "MISSED"))
    speedup = batch["loop"] / batch[False]
    rows.append(("footprint_costs/100000 speed-up", "footprint_cost per pose from Python",
                 fmt(batch[False]), fmt(batch["loop"]), f"{speedup:.3g} x", ">= 20 x",
                 "met" if speedup >= 20 else "MISSED"))
    return rows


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


def cpp_times(kelgrid_bench, pattern, reps):
    """kelgrid_bench's fastest times of the benchmarks matching `pattern`, in nanoseconds, by
    full name."""
    if not kelgrid_bench:
        return {}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "anchor.json")
        subprocess.run([kelgrid_bench, f"--benchmark_filter={pattern}",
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
        name = b.get("run_name", b["name"])
        t = b["real_time"] * scale[b.get("time_unit", "ns")]
        best[name] = min(best.get(name, math.inf), t)
    return best


def cpp_polygon_times(kelgrid_bench, reps):
    """kelgrid_bench's fastest times of setConvexPolygonCost/<shape>/<size>, by <shape>/<size>."""
    names = "|".join(f"{s}/{n}" for s in SHAPES for n in SIZES)
    times = cpp_times(kelgrid_bench, f"^setConvexPolygonCost/({names})$", reps)
    return {name.split("/", 1)[1]: t for name, t in times.items()}


def polygon_times(reps):
    """Python's times of every polygon, and the fixed cost of a call per shape."""
    grid = kg.Kelgrid2D(SIDE, SIDE, 1.0, 0.0, 0.0, 0)
    times = {}
    for k, name in enumerate(SHAPES):
        # The fixed cost of a call with this many vertices: the same polygon moved off the grid,
        # which the library refuses at its first vertex after the arguments were read.
        off_grid = [(x - SIDE, y) for x, y in shape(k, 10)]
        times[name, "overhead"] = (len(off_grid), fastest(
            lambda: grid.set_convex_polygon_cost(off_grid, 254), reps, 2000))
        for size in SIZES:
            as_list = [tuple(p) for p in shape(k, size)]
            inner = 2000 if size <= 100 else (20 if size == 1000 else 3)
            times[name, size] = fastest(lambda: grid.set_convex_polygon_cost(as_list, 254), reps,
                                        inner)
    off_grid_array = shape(0, 10) - (SIDE, 0)
    times["array overhead"] = fastest(lambda: grid.set_convex_polygon_cost(off_grid_array, 254),
                                      reps, 2000)
    return times


def bench_polygons(reps, kelgrid_bench):
    # The anchors run before and after the Python side, as in anchor_times.
    before = cpp_polygon_times(kelgrid_bench, reps) if kelgrid_bench else {}
    times = polygon_times(reps)
    after = cpp_polygon_times(kelgrid_bench, reps) if kelgrid_bench else {}
    cpp = {k: min(v, after.get(k, v)) for k, v in before.items()}
    rows = []
    for name in SHAPES:
        vertices, overhead = times[name, "overhead"]
        rows.append((f"call overhead ({name}, {vertices} vertices as a list)", "-",
                     fmt(overhead), "-", "-", "-", ""))
        for size in SIZES:
            case = f"{name}/{size}"
            py = times[name, size]
            if case not in cpp:
                rows.append((f"set_convex_polygon_cost/{case}", "C++ call", fmt(py), "-", "-",
                             "py <= 1.2 x C++ + overhead", "skipped: no kelgrid_bench"))
                continue
            r = (py - overhead) / cpp[case]
            rows.append((f"set_convex_polygon_cost/{case}", "C++ call", fmt(py), fmt(cpp[case]),
                         f"{r:.3g}", "(py - overhead) / C++ <= 1.2",
                         "met" if py <= 1.2 * cpp[case] + overhead else "MISSED"))
    rows.append(("call overhead (square, (4, 2) float64 array)", "-",
                 fmt(times["array overhead"]), "-", "-", "-", ""))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--kelgrid-bench", help="kelgrid_bench binary for the C++ polygon times")
    args = parser.parse_args()

    rows = bench_costs(args.repetitions)
    rows += bench_world_to_map(args.repetitions)
    rows += bench_map_to_world(args.repetitions)
    rows += bench_distance_field(args.repetitions, args.kelgrid_bench)
    rows += bench_footprint_costs(args.repetitions, args.kelgrid_bench)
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
