"""The distance field of random grids, up to 4100 x 4100 cells, against SciPy's exact Euclidean
distance transform (scipy.ndimage.distance_transform_edt), to float rounding.

    distance_field_scipy.py DUMP_PROGRAM SCRATCH_FOLDER
"""
import os
import shutil
import subprocess
import sys

import numpy as np
from scipy import ndimage

LETHAL = 254

# (columns, rows, share of lethal cells, share of unknown cells): a large square with only the
# obstacles placed below, where squared distances pass 2^24 and transforms in floats go wrong;
# dense obstacles; long thin strips.
CASES = [
    (4100, 4100, 0.0, 0.0),
    (1537, 2049, 0.2, 0.05),
    (4100, 3, 0.001, 0.0),
    (1, 4099, 0.002, 0.0),
    (333, 1, 0.03, 0.0),
]


def main():
    dump, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    rng = np.random.default_rng(13)
    failed = 0
    for sx, sy, lethal, unknown in CASES:
        r = rng.random((sy, sx))
        costs = rng.integers(0, LETHAL, size=(sy, sx), dtype=np.uint8)
        costs[r < lethal + unknown] = 255
        costs[r < lethal] = LETHAL
        if lethal == 0:
            # Two obstacles: the far corner of 4100 x 4100 lies 4452 cells from the nearer one.
            costs[0, 0] = costs[sy // 3, sx // 7] = LETHAL
        else:
            costs.flat[rng.integers(0, costs.size)] = LETHAL  # at least one obstacle
        grid_path = os.path.join(scratch, "costs.u8")
        field_path = os.path.join(scratch, "field.f32")
        costs.tofile(grid_path)
        subprocess.run([dump, str(sx), str(sy), str(LETHAL), grid_path, field_path], check=True)
        ours = np.fromfile(field_path, dtype=np.float32).reshape(sy, sx)
        # SciPy measures from every non-zero element to the nearest zero one, in float64.
        theirs = ndimage.distance_transform_edt(costs < LETHAL).astype(np.float32)
        wrong = np.count_nonzero(ours != theirs)
        name = f"{sx} x {sy}, {lethal:g} lethal, {unknown:g} unknown"
        if wrong:
            failed += 1
            at = np.unravel_index(np.argmax(np.abs(ours - theirs)), ours.shape)
            print(f"FAIL {name}: {wrong} cells differ, e.g. row {at[0]} column {at[1]}: "
                  f"{ours[at]} against {theirs[at]}")
        else:
            print(f"ok   {name}: largest distance {ours.max():.3f}")
    shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
