"""Planning from Python: distance and gradient over arrays, motion checks, snapshots."""
import math

import numpy as np
import pytest

import kelgrid_2d as kg

BOX = [(0.2, 0.1), (0.2, -0.1), (-0.2, -0.1), (-0.2, 0.1)]


def walled_grid():
    """40 x 30 cells at 0.1 m from (-1, 0.5), free, with a few lethal cells."""
    grid = kg.Kelgrid2D(40, 30, 0.1, -1.0, 0.5)
    grid.costs[:] = kg.FREE_SPACE
    for x, y in ((5, 5), (20, 12), (33, 27), (21, 12)):
        grid.costs[y, x] = kg.LETHAL_OBSTACLE
    return grid


def test_distances_are_within_the_bound_of_brute_force_and_match_the_single_form():
    grid = walled_grid()
    dm = kg.DistanceMap(grid)
    rng = np.random.default_rng(3)
    points = np.column_stack([rng.uniform(-1.0, 3.0, 2000), rng.uniform(0.5, 3.5, 2000)])
    got = dm.distances(points)
    ys, xs = np.nonzero(grid.costs == kg.LETHAL_OBSTACLE)
    centres = np.column_stack([-1.0 + (xs + 0.5) * 0.1, 0.5 + (ys + 0.5) * 0.1])
    exact = np.min(np.hypot(points[:, None, 0] - centres[None, :, 0],
                            points[:, None, 1] - centres[None, :, 1]), axis=1)
    assert np.all(np.abs(got - exact) <= 0.1 / math.sqrt(2) + 1e-6)
    distance, gradient = dm.samples(points)
    assert gradient.shape == (2000, 2)
    assert np.array_equal(distance, got)
    for i in range(0, 2000, 97):
        d, gx, gy = dm.sample(*points[i])
        assert (d, gx, gy) == (got[i], gradient[i, 0], gradient[i, 1])
        assert dm.distance(*points[i]) == got[i]


def test_distance_outside_no_obstacle_and_the_band():
    grid = walled_grid()
    dm = kg.DistanceMap(grid)
    assert np.all(np.isnan(dm.distances([(-1.01, 1.0), (3.0, 1.0), (math.nan, 1.0)])))
    assert (dm.size_x, dm.size_y, dm.resolution, dm.origin) == (40, 30, 0.1, (-1.0, 0.5))
    empty = kg.Kelgrid2D(5, 5, 0.1)
    empty.costs[:] = kg.FREE_SPACE
    assert kg.DistanceMap(empty).sample(0.25, 0.25) == (math.inf, 0.0, 0.0)
    grid.costs[0, 0] = kg.NO_INFORMATION
    corner = (-0.95, 0.55)
    assert kg.DistanceMap(grid).distance(*corner) == pytest.approx(0.0, abs=1e-9)
    assert kg.DistanceMap(grid, highest=kg.LETHAL_OBSTACLE).distance(*corner) > 0.5
    with pytest.raises(ValueError, match="lowest"):
        kg.DistanceMap(grid, lowest=255, highest=254)


def test_motion_checks_single_and_batched():
    grid = kg.Kelgrid2D(50, 20, 0.1)
    grid.costs[:] = kg.FREE_SPACE
    grid.costs[10, 30] = kg.NO_INFORMATION  # x 3.0-3.1, y 1.0-1.1
    check = kg.check_motion(grid, BOX, (0.5, 1.0, 0.0), (4.5, 1.0, 0.0))
    assert not check.free and not check.outside
    assert check.collision == pytest.approx(2.3 / 4.0)
    assert check.last_valid < check.collision
    assert kg.footprint_free(grid, BOX, (0.5 + 4.0 * check.last_valid, 1.0, 0.0))
    assert kg.check_motion(grid, BOX, (0.5, 1.0, 0.0), (4.5, 1.0, 0.0),
                           highest=kg.LETHAL_OBSTACLE).free
    starts = np.array([(0.5, 1.0, 0.0), (0.5, 0.5, 0.0), (3.05, 1.05, 0.3), (0.5, 1.5, 0.0)])
    ends = np.array([(4.5, 1.0, 0.0), (4.5, 0.5, 1.0), (4.5, 1.5, 0.0), (0.5, 2.5, 0.0)])
    free, collision, last_valid = kg.check_motions(grid, BOX, starts, ends)
    for i in range(len(starts)):
        single = kg.check_motion(grid, BOX, starts[i], ends[i])
        assert (free[i], collision[i], last_valid[i]) == (single.free, single.collision,
                                                          single.last_valid)
    assert list(free) == [False, True, False, False]  # the last leaves the grid
    assert kg.check_motion(grid, BOX, starts[3], ends[3]).outside
    with pytest.raises(ValueError, match="starts has 4 poses, ends 3"):
        kg.check_motions(grid, BOX, starts, ends[:3])
    with pytest.raises(ValueError, match="pose_a"):
        kg.check_motion(grid, BOX, (1.0, 2.0), (1.0, 1.0, 0.0))


def test_a_snapshot_keeps_its_moment_and_refuses_writes():
    stack = kg.LayerStack()
    stack.resize(8, 6, 0.5, 0.0, 0.0)
    stack.update()
    snapshot = stack.snapshot()
    stack.set_zone("block", [(0.1, 0.1), (3.9, 0.1), (3.9, 2.9), (0.1, 2.9)], kg.LETHAL_OBSTACLE)
    stack.update()
    assert np.all(stack.master.costs == kg.LETHAL_OBSTACLE)
    assert np.all(snapshot.costs == kg.NO_INFORMATION)
    with pytest.raises(ValueError):
        snapshot.costs[0, 0] = 1
    # Queries take it.
    assert not kg.footprint_free(snapshot.grid, BOX, (2.0, 1.5, 0.0))
    assert kg.footprint_free(snapshot.grid, BOX, (2.0, 1.5, 0.0), highest=kg.LETHAL_OBSTACLE)
    grid = snapshot.grid
    del snapshot
    assert grid.costs.shape == (6, 8)  # the grid keeps the snapshot alive
    with pytest.raises(ValueError, match="not one of this stack"):
        stack.snapshot(kg.StaticLayer())
