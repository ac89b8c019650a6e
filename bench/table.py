#!/usr/bin/env python3
"""Prints the benchmark table from kelgrid_bench's JSON output (see bench/run).

Each benchmark counts with its fastest repetition; the ratio of the medians is shown beside the
ratio of the fastest. A ratio row divides our time by the anchor's; a growth row compares
nanoseconds per cell at 1000, 2000 and 4000 cells on a side; a memory row compares the bytes one
call allocates with its limit.
"""
import json
import re
import statistics
import sys

MB = 1 << 20


def ratio_rows():
    rows = []

    def add(ours, anchor, limit):
        rows.append((ours, anchor, limit))

    add("resetMaps/4000", "memset/4000", 1.1)
    add("operator=/4000", "memcpy/4000", 1.15)
    for case in ("200/200", "1/1", "3/7", "399/1"):
        add(f"copyKelgridWindow/4000/{case}", f"row memcpy/4000/{case}", 1.15)
    add("resetMap/4000", "row memset/4000", 1.15)
    for case in ("400/400", "-400/-400", "400/-400", "1/1", "-1/0", "0/1", "32/43", "-32/-43"):
        add(f"updateOrigin/4000/{case}", "memcpy/4000", 2.5)
    for deg in (0, 30, 45, 80):
        for length in (10, 100, 1000, 3000):
            case = f"{deg}/{length}"
            add(f"raytraceLine/{case}", f"cv::LineIterator/{case}", 0.6)
            add(f"raytraceLine/{case}", f"plain Bresenham/{case}", 1.3)
    for shape in ("square", "rotated", "12-gon"):
        for size in (10, 100, 1000, 3000):
            case = f"{shape}/{size}"
            add(f"setConvexPolygonCost/{case}", f"cv::fillConvexPoly/{case}",
                3.0 if size == 10 else 2.0)
        # "at least 20 x faster" than the cell-list fill
        add(f"setConvexPolygonCost/{shape}/1000", f"list fill/{shape}/1000", 1 / 20)
    for vertices in (4, 20, 100):
        add(f"intersects/{vertices}", f"boost::geometry::within/{vertices}", 0.5)
        add(f"intersects/{vertices}", f"even-odd loop/{vertices}", 1.2)
    add("parseVVF/1MB", "from_chars loop/1MB", 1.3)
    add("saveMap/4000", "fwrite/4000", 2.0)
    add("StaticLayer::incomingMap/4000", "memcpy/4000", 2.0)
    add("updateWithMax/4000", "memcpy/4000", 1.5)
    add("updateWithOverwrite/4000", "memcpy/4000", 1.5)
    add("updateWithZone/4000", "memcpy/4000", 1.5)
    # No target: the plainest two-grid read-modify-write, what memory allows a merge.
    add("updateWithMax/4000", "plain max loop/4000", None)
    add("updateWithOverwrite/4000", "plain max loop/4000", None)
    add("updateWithZone/4000", "plain max loop/4000", None)
    add("getCost scan/4000", "raw pointer scan/4000", 1.2)
    # The scan at most half the OpenCV clear-and-mark loop.
    add("SensorLayer::addObservation/4000", "cv::LineIterator scan/4000", 0.5)
    add("SensorLayer::addObservation/4000", "plain Bresenham scan/4000", 1.3)
    # kelgrid_node: a cycle with only the robot moving "at least 20 x cheaper" than composing
    # afresh; the cycle with its update message within 1.3 x of LayerStack::update alone.
    add("kelgrid_node cycle/4000", "full composition/4000", 1 / 20)
    add("kelgrid_node cycle + update/4000", "LayerStack::update/4000", 1.3)
    add("~master message/4000", "memcpy/4000", None)
    # No target: what one LayerStack cycle of a 400 x 400 master with two map layers, a zone and
    # a footprint costs, beside a copy of its bytes.
    for case in ("after a move", "after a turn", "idle"):
        add(f"LayerStack::update {case}/400", "master memcpy/400", None)
    # A moving window (bench/window_shift_bench.cpp): a cycle after a one-cell move composes the
    # opened strip (widened by the apron), not the whole 2000 x 2000 window.
    add("LayerStack::update after a one-cell shift/2000x3", "full composition/2000x3", 0.25)
    add("LayerStack::update after a one-cell shift/2000x3+clearance",
        "full composition/2000x3+clearance", 0.35)
    # Planner queries (bench/distance_field_bench.cpp).
    for side in (1000, 4000):
        for share in ("1%", "20%"):
            add(f"distanceField/{side}/{share}", f"cv::distanceTransform/{side}/{share}", 1.0)
    add("clearance layer/4000", "distanceField+memcpy/4000", 1.5)
    # Footprint queries (bench/footprint_bench.cpp): the max-only form at most 0.2 of the mask
    # anchor, the full form with its histogram 0.35; the swept query at most half the per-pose loop.
    for grid in ("floor", "mixed"):
        add(f"footprintMaxCost/0.7x0.5/{grid}", f"cv::fillConvexPoly+minMaxLoc/0.7x0.5/{grid}", 0.2)
        add(f"footprintCost/0.7x0.5/{grid}", f"cv::fillConvexPoly+minMaxLoc/0.7x0.5/{grid}", 0.35)
        add(f"sweptFootprintCost/2m/{grid}", f"footprintCost per pose/2m/{grid}", 0.5)
        add(f"sweptMaxCost/2m/{grid}", f"footprintCost per pose/2m/{grid}", None)
    add("lineMaxCost/0.2-8m", "cv::LineIterator max/0.2-8m", 0.6)
    add("lineCost/0.2-8m", "cv::LineIterator max/0.2-8m", None)
    # The column layer (bench/column_bench.cpp): "at least 10 x faster" than OctoMap, at most
    # 1.5 x the 2-D sensor layer on the same points, costs within 2 x a memcpy.
    add("ColumnLayer::addObservation/30000", "OcTree::insertPointCloud/30000", 1 / 10)
    add("ColumnLayer::addObservation/30000", "SensorLayer same points/30000", 1.5)
    add("columnsToCosts/4000", "floor memcpy/4000", 2.0)
    # Planning (bench/planning_bench.cpp): distance at points, snapshots, the OMPL adapter.
    add("DistanceMap::distances/1M", "plain bilinear loop/1M", 2.0)
    add("LayerStack::snapshot/4000", "memcpy/4000", 1.5)
    add("GridValidityChecker/0.7x1.1", "cv::fillConvexPoly+minMaxLoc checker/0.7x1.1", 1 / 5)
    for site in ("warehouse", "site"):
        add(f"RRTConnect median/{site}", f"RRTConnect median, cv checker/{site}", 0.3)
    return rows


# Operations whose cost should grow with the cells they touch, each with the anchor doing the
# same work at the same sizes ("{n}" is the side, "{o}" a 5 % and "{s}" a 10 % offset).
GROWTH = [
    ("resetMaps/{n}", "memset/{n}"),
    ("operator=/{n}", "memcpy/{n}"),
    ("getCost scan/{n}", "raw pointer scan/{n}"),
    ("resetMap/{n}", "row memset/{n}"),
    ("copyKelgridWindow/{n}/{o}/{o}", "row memcpy/{n}/{o}/{o}"),
    ("updateOrigin/{n}/{s}/{s}", "memcpy/{n}"),
    ("setConvexPolygonCost/grid/{n}", None),
    ("saveMap/{n}", "fwrite/{n}"),
    ("StaticLayer::incomingMap/{n}", "memcpy/{n}"),
    ("updateWithMax/{n}", "memcpy/{n}"),
    ("updateWithOverwrite/{n}", "memcpy/{n}"),
    ("updateWithZone/{n}", "memcpy/{n}"),
    # A scan's cycle touches the scan's window only: flat per window cell at every grid size.
    ("SensorLayer cycle/{n}", None),
]
SIDES = (1000, 2000, 4000)


def load(path):
    with open(path) as f:
        data = json.load(f)
    best, counters, errors, times = {}, {}, {}, {}
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        # Google Benchmark names a benchmark with a fixed iteration count or manual timing
        # "<name>/iterations:N/manual_time"; the table knows it by <name>.
        name = re.sub(r"/(iterations:\d+|manual_time|real_time)", "", b.get("run_name", b["name"]))
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        t = b["real_time"] * scale[b.get("time_unit", "ns")]
        times.setdefault(name, []).append(t)
        if name not in best or t < best[name]:
            best[name] = t
            counters[name] = {k: v for k, v in b.items() if isinstance(v, (int, float))}
    medians = {n: statistics.median(ts) for n, ts in times.items()}
    return data.get("context", {}), best, medians, counters, errors


def fmt_time(ns):
    for unit, div in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= div * 0.9995:  # so that 999.96 us reads 1 ms, not 1e+03 us
            return f"{ns / div:.3g} {unit}"
    return f"{ns:.3g} ns"


def fmt_bytes(b):
    if b >= MB:
        return f"{b / MB:.3g} MB"
    if b >= 1024:
        return f"{b / 1024:.3g} KB"
    return f"{b:.0f} B"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: table.py BENCH.json")
    context, best, medians, counters, errors = load(sys.argv[1])
    out = []  # (ours, anchor, ours value, anchor value, ratio, median ratio, target, verdict)

    def status(name):
        return errors.get(name, "absent")

    for ours, anchor, limit in ratio_rows():
        if limit is None:
            target = "(reference)"
        else:
            target = f"<= {limit:g}" if limit >= 0.1 else f">= {1 / limit:g}x faster"
        if ours in best and anchor in best:
            r = best[ours] / best[anchor]
            verdict = "-" if limit is None else ("met" if r <= limit else "MISSED")
            m = medians[ours] / medians[anchor]
            out.append((ours, anchor, fmt_time(best[ours]), fmt_time(best[anchor]), f"{r:.3g}",
                        f"{m:.3g}", target, verdict))
        elif ours in best:
            out.append((ours, anchor, fmt_time(best[ours]), "-", "-", "-", target,
                        f"skipped: anchor {status(anchor)}"))
        else:
            out.append((ours, anchor, "-", "-", "-", "-", target, f"skipped: ours {status(ours)}"))

    def per_cell(pattern):
        names = [pattern.format(n=n, o=n // 20, s=n // 10) for n in SIDES]
        if not all(n in best and "cells" in counters[n] for n in names):
            return None
        return [best[n] / counters[n]["cells"] for n in names]

    for pattern, anchor in GROWTH:
        ours = per_cell(pattern)
        if ours is None:
            continue
        spread = max(ours) / min(ours)
        theirs = per_cell(anchor) if anchor else None
        label = pattern.format(n="n", o="n/20", s="n/10") + ", ns per cell"
        anchor_text = "-"
        if theirs:
            anchor_text = (" / ".join(f"{p:.3g}" for p in theirs) +
                           f" (spread {max(theirs) / min(theirs):.2f})")
        out.append((label, (anchor.format(n="n", o="n/20", s="n/10") if anchor else "-"),
                    " / ".join(f"{p:.3g}" for p in ours), anchor_text, f"{spread:.2f}", "-",
                    "spread <= 2 (n = 1000, 2000, 4000)", "met" if spread <= 2 else "MISSED"))

    # The distance field's nanoseconds per cell at 1000 and 4000 cells on a side, and the footprint
    # query's rate, each against its own limit.
    for share in ("1%", "20%"):
        names = [f"distanceField/{n}/{share}" for n in (1000, 4000)]
        if all(n in best and "cells" in counters[n] for n in names):
            small, large = (best[n] / counters[n]["cells"] for n in names)
            spread = max(small, large) / min(small, large)
            out.append((f"distanceField/n/{share}, ns per cell", "-", f"{small:.3g} / {large:.3g}",
                        "-", f"{spread:.2f}", "-", "spread <= 1.5 (n = 1000, 4000)",
                        "met" if spread <= 1.5 else "MISSED"))
    for grid in ("floor", "mixed"):
        name = f"footprintCost/0.7x0.5/{grid}"
        if name in best:
            rate = 1e9 / best[name]
            out.append((name + ", queries per second", "-", f"{rate / 1e6:.3g} M/s", "-", "-",
                        "-", ">= 5 M/s", "met" if rate >= 5e6 else "MISSED"))

    for name in sorted(best):
        c = counters[name]
        if name.startswith("setConvexPolygonCost/grid/") and "alloc_bytes" in c:
            alloc = c["alloc_bytes"]
            out.append((name + ", bytes allocated", "limit", fmt_bytes(alloc), "1 MB",
                        f"{alloc / MB:.2f}", "-", "<= 1", "met" if alloc <= MB else "MISSED"))
        elif name.startswith("updateOrigin/") and "alloc_bytes" in c and "kept_bytes" in c:
            alloc, kept = c["alloc_bytes"], c["kept_bytes"]
            r = alloc / kept if kept else (0.0 if alloc == 0 else float("inf"))
            out.append((name + ", bytes allocated", "kept rows", fmt_bytes(alloc),
                        fmt_bytes(kept), f"{r:.2f}", "-", "<= 1",
                        "met" if alloc <= kept else "MISSED"))

    # The column layer's memory: 2 bytes of columns per floor cell, and no allocation by an
    # observation after the first of its size.
    name = "ColumnLayer memory/4000/iterations:3"
    if name in best and "column_bytes_per_floor_cell" in counters[name]:
        c = counters[name]
        per = c["column_bytes_per_floor_cell"]
        out.append(("ColumnLayer columns, bytes per floor cell", "limit", f"{per:.3g}", "2",
                    f"{per / 2:.2f}", "-", "<= 2 (and 1 for the costs)",
                    "met" if per <= 2 else "MISSED"))
    name = "ColumnLayer::addObservation/30000"
    if name in best and "alloc_calls_after_first" in counters[name]:
        calls = counters[name]["alloc_calls_after_first"]
        out.append((name + ", allocations after the first", "limit", f"{calls:.0f}", "0", "-",
                    "-", "0", "met" if calls == 0 else "MISSED"))

    head = ("ours", "anchor", "ours", "anchor", "ours / anchor", "of medians", "target", "")
    widths = [max(len(str(r[i])) for r in out + [head]) for i in range(len(head))]
    line = lambda r: "| " + " | ".join(str(v).ljust(w) for v, w in zip(r, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in out:
        print(line(r))
    reps = context.get("benchmark_repetitions") or "?"
    print(f"\nTimes and the ratio: fastest of the repetitions per benchmark; the ratio of the "
          f"medians beside it shows how steady that was. Read every ratio as +-15 %. "
          f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"{context.get('date', '')}.")


if __name__ == "__main__":
    main()
