"""The planner queries from Python against independent oracles: SciPy's exact Euclidean distance
transform, the cells a polygon stamp writes, the cells a traced line visits; the batch forms
against the single calls on random poses, partly outside included; the interpreter lock released
by the batch loop while the grid's cells stay pinned; bad arrays refused."""
import math
import threading

import numpy as np
import pytest
from scipy import ndimage

import kelgrid_2d as kg

FOOTPRINT = [(0.35, 0.25), (0.35, -0.25), (-0.35, -0.25), (-0.35, 0.25)]


def random_grid(rng, size_x, size_y, lethal=0.03, unknown=0.01, resolution=0.05):
    grid = kg.Kelgrid2D(size_x, size_y, resolution, -1.0, 2.0)
    r = rng.random((size_y, size_x))
    costs = rng.integers(0, kg.INSCRIBED_INFLATED_OBSTACLE, (size_y, size_x), dtype=np.uint8)
    costs[r < lethal + unknown] = kg.NO_INFORMATION
    costs[r < lethal] = kg.LETHAL_OBSTACLE
    grid.costs[:] = costs
    return grid


def scipy_field(costs, threshold, highest):
    """float32 distances and exact uint32 squared distances to the nearest cost in [threshold,
    highest]."""
    free = (costs < threshold) | (costs > highest)
    if free.all():
        return np.full(costs.shape, np.inf, np.float32), np.full(costs.shape, 2**32 - 1, np.uint32)
    distances, (iy, ix) = ndimage.distance_transform_edt(free, return_indices=True)
    y, x = np.indices(costs.shape)
    squared = ((iy - y).astype(np.int64) ** 2 + (ix - x).astype(np.int64) ** 2).astype(np.uint32)
    return distances.astype(np.float32), squared


# (columns, rows, lethal share, unknown share, threshold, highest): sparse and dense obstacles,
# strips one cell wide, only unknown cells, unknown cells left out, a threshold below lethal, and
# no obstacle at all.
FIELD_CASES = [
    (120, 80, 0.02, 0.01, 254, 255),
    (1, 300, 0.01, 0.0, 254, 255),
    (250, 2, 0.04, 0.0, 254, 255),
    (64, 64, 0.0, 0.3, 254, 255),
    (64, 64, 0.02, 0.3, 254, 254),
    (90, 70, 0.05, 0.0, 100, 255),
    (30, 20, 0.0, 0.0, 254, 255),
]


@pytest.mark.parametrize("size_x, size_y, lethal, unknown, threshold, highest", FIELD_CASES)
def test_distance_field_equals_scipy(size_x, size_y, lethal, unknown, threshold, highest):
    grid = random_grid(np.random.default_rng(size_x * size_y), size_x, size_y, lethal, unknown)
    if lethal == 0 and unknown == 0:
        grid.costs[:] = kg.FREE_SPACE
    distances, squared = scipy_field(grid.costs, threshold, highest)
    ours = kg.distance_field(grid, threshold=threshold, highest=highest)
    assert ours.dtype == np.float32 and ours.shape == (size_y, size_x)
    np.testing.assert_array_equal(ours, distances)
    ours_squared = kg.distance_field(grid, threshold=threshold, squared=True, highest=highest)
    assert ours_squared.dtype == np.uint32
    np.testing.assert_array_equal(ours_squared, squared)


@pytest.mark.parametrize("window, margin", [
    ((10, 5, 40, 30), None),       # a window: obstacles outside it count
    ((0, 0, 120, 80), 3),          # the whole grid, distances above 3 cells +inf
    ((100, 70, 20, 10), 5),        # a window at the far corner with a margin
    ((7, 9, 0, 4), None),          # an empty window
])
def test_a_window_is_the_whole_field_cut_at_its_margin(window, margin):
    grid = random_grid(np.random.default_rng(3), 120, 80, lethal=0.01, unknown=0.0)
    whole = kg.distance_field(grid)
    x, y, w, h = window
    expected = whole[y:y + h, x:x + w].copy()
    if margin is not None:
        expected[expected > margin] = np.inf
    ours = kg.distance_field(grid, window=window, margin=margin)
    np.testing.assert_array_equal(ours, expected)


def test_out_receives_the_field_and_is_returned():
    rng = np.random.default_rng(5)
    out = np.full((40, 50), -1.0, np.float32)
    squared_out = np.zeros((40, 50), np.uint32)
    for _ in range(2):  # the second call reuses the buffers of the first
        grid = random_grid(rng, 50, 40)
        assert kg.distance_field(grid, out=out) is out
        np.testing.assert_array_equal(out, kg.distance_field(grid))
        assert kg.distance_field(grid, squared=True, out=squared_out) is squared_out
        np.testing.assert_array_equal(squared_out, kg.distance_field(grid, squared=True))
    assert kg.distance_field(kg.Kelgrid2D()).shape == (0, 0)


def test_fresh_results_reuse_released_memory_but_never_share_it():
    # A released result's memory serves the next call; a live result's never does.
    rng = np.random.default_rng(6)
    grids = [random_grid(rng, 120, 80), random_grid(rng, 30, 20), random_grid(rng, 50, 40)]
    for squared in (False, True):
        first = kg.distance_field(grids[0], squared=squared)
        address = first.ctypes.data
        del first
        second = kg.distance_field(grids[1], squared=squared)   # smaller: in the same memory
        third = kg.distance_field(grids[2], squared=squared)
        assert second.ctypes.data == address != third.ctypes.data
        del second                                              # the spare again, third lives
        fourth = kg.distance_field(grids[1], squared=squared)
        for grid, field in ((grids[2], third), (grids[1], fourth)):
            np.testing.assert_array_equal(field, scipy_field(grid.costs, 254, 255)[int(squared)])


def stamped(grid, polygon):
    """The cells set_convex_polygon_cost writes for `polygon`, as a mask; None if refused."""
    marker = kg.Kelgrid2D(grid.size_x, grid.size_y, grid.resolution, grid.origin_x,
                          grid.origin_y, 0)
    return marker.costs == 1 if marker.set_convex_polygon_cost(polygon, 1) else None


def traced(grid, x0, y0, x1, y1):
    """The cells raytrace_line visits between the cells holding both ends, as a mask."""
    a, b = grid.world_to_map(x0, y0), grid.world_to_map(x1, y1)
    if a is None or b is None:
        return None
    mask = np.zeros((grid.size_y, grid.size_x), bool)
    cells = grid.raytrace_line(*a, *b)
    mask[cells[:, 1], cells[:, 0]] = True
    return mask


def expected_summary(grid, mask):
    """(inside, max_cost, cells, counts) of reading the cells of `mask`."""
    if mask is None:
        return False, 0, 0, np.zeros(256, np.int64)
    read = grid.costs[mask]
    return True, int(read.max()) if read.size else 0, read.size, np.bincount(read, minlength=256)


def assert_summary(result, expected):
    inside, max_cost, cells, counts = expected
    assert (result.inside, result.max_cost, result.cells) == (inside, max_cost, cells)
    np.testing.assert_array_equal(result.counts, counts)
    assert result.any_lethal == bool(counts[kg.LETHAL_OBSTACLE])
    assert result.any_unknown == bool(counts[kg.NO_INFORMATION])
    assert result.count_between(253, 255) == counts[253:].sum()


def random_poses(rng, grid, n):
    """Poses over the grid and up to a metre beyond it on every side, so some lie partly
    outside; yaw all round."""
    x = rng.uniform(grid.origin_x - 1.0, grid.origin_x + grid.size_x * grid.resolution + 1.0, n)
    y = rng.uniform(grid.origin_y - 1.0, grid.origin_y + grid.size_y * grid.resolution + 1.0, n)
    return np.stack([x, y, rng.uniform(-math.pi, math.pi, n)], axis=1)


def test_footprint_cost_reads_the_cells_a_stamp_writes():
    rng = np.random.default_rng(7)
    grid = random_grid(rng, 90, 70)
    poses = random_poses(rng, grid, 150)
    outside = 0
    for pose in poses:
        placed = kg.place_footprint(FOOTPRINT, *pose)
        expected = expected_summary(grid, stamped(grid, placed))
        outside += not expected[0]
        assert_summary(kg.footprint_cost(grid, FOOTPRINT, tuple(pose)), expected)
    assert 10 < outside < 140  # both kinds of pose were tried


def test_line_cost_reads_the_cells_a_trace_visits():
    rng = np.random.default_rng(8)
    grid = random_grid(rng, 90, 70)
    ends = np.concatenate([random_poses(rng, grid, 120)[:, :2],
                           random_poses(rng, grid, 120)[:, :2]], axis=1)
    for x0, y0, x1, y1 in ends:
        expected = expected_summary(grid, traced(grid, x0, y0, x1, y1))
        assert_summary(kg.line_cost(grid, x0, y0, x1, y1), expected)


def test_batches_equal_the_single_calls():
    rng = np.random.default_rng(9)
    grid = random_grid(rng, 90, 70)
    poses = random_poses(rng, grid, 400)
    poses[:3] = [[math.nan, 1.0, 0.0], [1.0, math.inf, 0.0], [1e300, 1.0, 0.0]]
    max_cost, inside, counts = kg.footprint_costs(grid, FOOTPRINT, poses, counts=True)
    assert (max_cost.dtype, inside.dtype, counts.dtype) == (np.uint8, np.bool_, np.uint32)
    assert counts.shape == (400, 256)
    for i, pose in enumerate(poses):
        single = kg.footprint_cost(grid, FOOTPRINT, tuple(pose))
        assert (max_cost[i], inside[i]) == (single.max_cost, single.inside)
        np.testing.assert_array_equal(counts[i], single.counts)
    assert not inside[:3].any() and inside.any() and not inside.all()
    short = kg.footprint_costs(grid, FOOTPRINT, poses.tolist())
    assert len(short) == 2
    np.testing.assert_array_equal(short[0], max_cost)
    np.testing.assert_array_equal(short[1], inside)

    segments = np.concatenate([poses[:, :2], random_poses(rng, grid, 400)[:, :2]], axis=1)
    max_cost, inside, counts = kg.line_costs(grid, segments, counts=True)
    for i, s in enumerate(segments):
        single = kg.line_cost(grid, *s)
        assert (max_cost[i], inside[i]) == (single.max_cost, single.inside)
        np.testing.assert_array_equal(counts[i], single.counts)
    # Without counts the max-only queries, stopping at a threshold if one is given.
    footprint_inside = kg.footprint_costs(grid, FOOTPRINT, poses, counts=True)[1]
    for threshold in (255, kg.LETHAL_OBSTACLE, 100):
        max_only, inside_only = kg.footprint_costs(grid, FOOTPRINT, poses, threshold=threshold)
        np.testing.assert_array_equal(inside_only, footprint_inside)
        singles = [kg.footprint_max_cost(grid, FOOTPRINT, tuple(p), threshold) for p in poses]
        np.testing.assert_array_equal(max_only, [c.max_cost for c in singles])
        lines_only, _ = kg.line_costs(grid, segments, threshold=threshold)
        np.testing.assert_array_equal(
            lines_only, [kg.line_max_cost(grid, *s, threshold=threshold).max_cost for s in segments])
    np.testing.assert_array_equal(kg.line_costs(grid, segments)[0], max_cost)
    empty = kg.footprint_costs(grid, FOOTPRINT, np.zeros((0, 3)))
    assert empty[0].shape == (0,) and empty[1].shape == (0,)


def test_a_batch_releases_the_lock_and_pins_the_cells():
    # While the loop runs without the interpreter lock, this thread keeps running Python: every
    # attempt to release the cells meanwhile is refused with BufferError, and once the batch has
    # returned the same call works.
    grid = kg.Kelgrid2D(200, 200, 0.05, 0.0, 0.0, kg.FREE_SPACE)
    poses = np.tile([[5.0, 5.0, 0.3]], (2_000_000, 1))
    done = []
    worker = threading.Thread(target=lambda: done.append(kg.footprint_costs(grid, FOOTPRINT, poses)))
    worker.start()
    refused = 0
    while worker.is_alive():
        try:
            grid.resize_map(200, 200, 0.05, 0.0, 0.0)
        except BufferError as e:
            assert "a query is reading the grid's cells in another thread" in str(e)
            refused += 1
    worker.join()
    assert refused > 0
    assert done[0][1].all()
    grid.resize_map(200, 200, 0.05, 0.0, 0.0)


def union_of_stamps(grid, poses):
    masks = [stamped(grid, kg.place_footprint(FOOTPRINT, *pose)) for pose in poses]
    if any(m is None for m in masks):
        return None
    return np.logical_or.reduce(masks)


def random_path(rng, grid, n):
    """A path wandering by up to 0.3 m and 1 radian per pose, turns on the spot included."""
    start = random_poses(rng, grid, 1)[0]
    steps = rng.uniform(-1.0, 1.0, (n - 1, 3)) * (0.3, 0.3, 1.0)
    steps[::4, :2] = 0.0
    return np.concatenate([[start], start + np.cumsum(steps, axis=0)])


def test_swept_cost_is_the_union_of_the_stamps_along_the_path():
    rng = np.random.default_rng(10)
    grid = random_grid(rng, 90, 70)
    inside = 0
    for _ in range(40):
        path = random_path(rng, grid, 6)
        expected = expected_summary(grid, union_of_stamps(grid, path))
        inside += expected[0]
        assert_summary(kg.swept_footprint_cost(grid, FOOTPRINT, path), expected)
    assert 5 < inside < 35
    # With a step, each move is filled in by swept_poses first.
    path = [(0.5, 3.0, 0.0), (2.0, 4.0, 1.2), (2.0, 4.0, -1.0)]
    filled = np.concatenate([kg.swept_poses(FOOTPRINT, path[0], path[1], 0.05),
                             kg.swept_poses(FOOTPRINT, path[1], path[2], 0.05)[1:]])
    assert_summary(kg.swept_footprint_cost(grid, FOOTPRINT, path, step=0.05),
                   expected_summary(grid, union_of_stamps(grid, filled)))
    np.testing.assert_array_equal(filled[0], path[0])
    np.testing.assert_array_equal(filled[-1], path[-1])


def first_blocked(grid, poses, threshold):
    """(first blocked pose, outside, reached) by stamping each pose in turn."""
    for i, pose in enumerate(poses):
        mask = stamped(grid, kg.place_footprint(FOOTPRINT, *pose))
        if mask is None:
            return i, True, False
        if (grid.costs[mask] >= threshold).any():
            return i, False, True
    return len(poses), False, False


def test_max_only_queries_stop_at_the_first_cell_in_reading_order():
    rng = np.random.default_rng(11)
    grid = random_grid(rng, 90, 70, lethal=0.002, unknown=0.0)
    costs = grid.costs
    for pose in random_poses(rng, grid, 100):
        mask = stamped(grid, kg.place_footprint(FOOTPRINT, *pose))
        full = kg.footprint_max_cost(grid, FOOTPRINT, tuple(pose))
        assert (full.inside, full.max_cost, full.reached) == expected_summary(grid, mask)[:2] + (
            mask is not None and bool((costs[mask] == 255).any()),)
        if mask is None:
            continue
        # Rows from the lowest up, each from left to right: numpy's row-major order of the mask.
        read = costs[mask]
        hits = np.flatnonzero(read >= kg.LETHAL_OBSTACLE)
        stop = kg.footprint_max_cost(grid, FOOTPRINT, tuple(pose), threshold=kg.LETHAL_OBSTACLE)
        assert stop.reached == bool(hits.size)
        if hits.size:
            y, x = np.argwhere(mask)[hits[0]]
            assert stop.cell == (x, y) and stop.max_cost == read[:hits[0] + 1].max()
        else:
            assert stop.cell is None and stop.max_cost == read.max()

    for x0, y0, x1, y1 in rng.uniform(0.0, 3.0, (60, 4)) + (-1.0, 2.0, -1.0, 2.0):
        cells = grid.raytrace_line(*grid.world_to_map(x0, y0), *grid.world_to_map(x1, y1))
        read = costs[cells[:, 1], cells[:, 0]]
        hits = np.flatnonzero(read >= 150)
        stop = kg.line_max_cost(grid, x0, y0, x1, y1, threshold=150)
        assert stop.inside and stop.reached == bool(hits.size)
        end = hits[0] + 1 if hits.size else read.size
        assert stop.max_cost == read[:end].max()
        assert stop.cell == (tuple(cells[hits[0]]) if hits.size else None)

    for threshold in (255, kg.LETHAL_OBSTACLE, 200):
        for _ in range(25):
            path = random_path(rng, grid, 8)
            check = kg.swept_max_cost(grid, FOOTPRINT, path, threshold=threshold)
            assert (check.first_blocked, check.outside, check.reached) == \
                first_blocked(grid, path, threshold)
            if threshold == 255 and check.first_blocked:
                union = union_of_stamps(grid, path[:check.first_blocked])
                assert check.max_cost == costs[union].max()


def test_inscribed_radius():
    assert kg.inscribed_radius(FOOTPRINT) == pytest.approx(0.25)
    assert kg.inscribed_radius(np.array(FOOTPRINT) + (1.0, 0.0)) == 0.0  # origin outside
    assert kg.inscribed_radius(FOOTPRINT[:2]) == 0.0


def grid():
    return kg.Kelgrid2D(5, 4, 1.0)


POSES = np.zeros((2, 3))
HUGE = np.lib.stride_tricks.as_strided(np.zeros(3), shape=(2**40, 3), strides=(0, 8))

BAD = [
    (lambda: kg.distance_field(grid(), threshold=256), ValueError, "threshold must be a cost"),
    (lambda: kg.distance_field(grid(), highest=-1), ValueError, "highest must be a cost"),
    (lambda: kg.distance_field(grid(), window=(0, 0, 6, 1)), ValueError,
     r"window: the cells \[0, 6\) x \[0, 1\) do not lie in the grid's 5 x 4"),
    (lambda: kg.distance_field(grid(), window=(-1, 0, 1, 1)), ValueError, "window x"),
    (lambda: kg.distance_field(grid(), margin=-1), ValueError, "margin"),
    (lambda: kg.distance_field(grid(), out=np.zeros((4, 5))), TypeError,
     "out: expected dtype float32, got float64"),
    (lambda: kg.distance_field(grid(), squared=True, out=np.zeros((4, 5), np.float32)),
     TypeError, "out: expected dtype uint32"),
    (lambda: kg.distance_field(grid(), out=np.zeros((5, 4), np.float32)), ValueError,
     r"out: expected shape \(4, 5\), got \(5, 4\)"),
    (lambda: kg.distance_field(grid(), out=np.zeros((5, 4), np.float32).T), ValueError,
     "writeable C-contiguous"),
    (lambda: kg.distance_field(grid(), out=np.broadcast_to(np.float32(0), (4, 5))), ValueError,
     "writeable C-contiguous"),
    (lambda: kg.distance_field(grid(), out=[[0.0] * 5] * 4), TypeError, "numpy array"),
    (lambda: kg.footprint_cost(grid(), FOOTPRINT, (1.0, 2.0)), ValueError, "pose: expected a pose"),
    (lambda: kg.footprint_cost(grid(), FOOTPRINT, (1.0, 2.0, "x")), TypeError, "real numbers"),
    (lambda: kg.footprint_cost(grid(), FOOTPRINT, "abc"), ValueError, "pose"),
    (lambda: kg.footprint_cost(grid(), [(0, 0), (1, "x")], (1, 1, 0)), TypeError, "footprint"),
    (lambda: kg.footprint_costs(grid(), FOOTPRINT, np.ones((3, 3), bool)), TypeError,
     "poses: expected real numbers, got dtype bool"),
    (lambda: kg.footprint_costs(grid(), FOOTPRINT, np.zeros((3, 2))), ValueError,
     r"poses: expected an \(n, 3\) array of x, y, yaw poses, got shape \(3, 2\)"),
    (lambda: kg.footprint_costs(grid(), FOOTPRINT, [[1, 2, "x"]]), TypeError, "dtype <U"),
    (lambda: kg.footprint_costs(grid(), FOOTPRINT, [[1, 2, 3], [1]]), ValueError, "poses"),
    (lambda: kg.footprint_costs(grid(), FOOTPRINT, HUGE), MemoryError, ""),
    (lambda: kg.line_costs(grid(), np.zeros((2, 3))), ValueError, r"segments: expected an \(n, 4\)"),
    (lambda: kg.line_costs(grid(), np.zeros((2, 4), complex)), TypeError, "complex"),
    (lambda: kg.line_cost(grid(), 0, 0, "x", 1), TypeError, "incompatible"),
    (lambda: kg.swept_footprint_cost(grid(), FOOTPRINT, POSES, 0.0), ValueError,
     "step must be a positive"),
    (lambda: kg.swept_footprint_cost(grid(), FOOTPRINT, POSES[:1], math.nan), ValueError, "step"),
    (lambda: kg.swept_footprint_cost(grid(), FOOTPRINT, [(0, 0, 0), (1e300, 0, 0)], 0.05),
     ValueError, "more than a million poses"),
    (lambda: kg.swept_footprint_cost(grid(), FOOTPRINT, np.zeros((2, 2))), ValueError,
     r"path: expected an \(n, 3\)"),
    (lambda: kg.swept_max_cost(grid(), FOOTPRINT, np.ones((2, 3), bool)), TypeError, "bool"),
    (lambda: kg.swept_max_cost(grid(), FOOTPRINT, POSES, threshold=-1), ValueError, "threshold"),
    (lambda: kg.swept_poses(FOOTPRINT, (0, 0, 0), (1, 1), 0.1), ValueError, "pose_b"),
    (lambda: kg.footprint_costs(grid(), FOOTPRINT, POSES, counts=True, threshold=254),
     ValueError, "the counts need every cell read"),
    (lambda: kg.footprint_max_cost(grid(), FOOTPRINT, (0, 0, 0), threshold=256), ValueError,
     "threshold"),
    (lambda: kg.inscribed_radius(np.ones((3, 2), bool)), TypeError, "bool"),
    (lambda: kg.FootprintCost().count_between(0, 256), TypeError, "No constructor"),
]


def released():
    g = grid()
    g.delete_maps()
    return g


BAD += [(lambda call=call: call(released()), RuntimeError, "holds no cell array") for call in (
    kg.distance_field,
    lambda g: kg.footprint_cost(g, FOOTPRINT, (1, 1, 0)),
    lambda g: kg.footprint_costs(g, FOOTPRINT, POSES),
    lambda g: kg.line_costs(g, np.zeros((1, 4))),
    lambda g: kg.footprint_max_cost(g, FOOTPRINT, (1, 1, 0)),
    lambda g: kg.swept_max_cost(g, FOOTPRINT, POSES),
)]


@pytest.mark.parametrize("call, error, message", BAD,
                         ids=[f"{i}-{c[1].__name__}" for i, c in enumerate(BAD)])
def test_bad_arguments_are_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()
