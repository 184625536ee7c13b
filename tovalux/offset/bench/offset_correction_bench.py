"""offsetDxDy and getOffsetXYbyICP of the module against the same algorithm in
plain Python + numpy, on synthetic temp files of the offset correction: a table
profile of 1,600 points and 10, 20 and 50 scan profiles of 1,600 points. Both run
from the same seed of numpy's generator (the results are checked equal), so both
make the same random draws and the same svd and product calls. Prints the times
and the ratios, for the whole call and for the analysis alone (the per-profile
measurements, without reading the files). Not a test.

    /usr/bin/python3 offset_correction_bench.py [build-dir-of-the-module, by default build/tovalux of this repository]
"""
import contextlib
import io
import os
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests"), os.path.join(ROOT, "samples", "offset")]

import numpy as np  # noqa: E402

import offset_scans  # noqa: E402
from bench_support import best_of  # noqa: E402
import tovalux  # noqa: E402
from reference import offset as reference  # noqa: E402


def seeded(function, *args):
    def call():
        np.random.seed(1)
        with contextlib.redirect_stdout(io.StringIO()):
            return function(*args)
    return call


def working_unit(points):
    a = np.array([[float(v) / 1000 for v in p[:3]] for p in points])
    return a[a[:, 2] != 0]


def main():
    folder = tempfile.mkdtemp(prefix="offset_bench_")
    print("%-34s %10s %10s %8s" % ("case", "numpy", "module", "ratio"))
    for profiles in (10, 20, 50):
        paths = offset_scans.write_offset_files(folder, profiles=profiles, seed=profiles)
        ours, theirs = seeded(tovalux.offsetDxDy, *paths)(), seeded(reference.offsetDxDy, *paths)()
        assert ours == theirs, (ours, theirs)
        t_ref = best_of(seeded(reference.offsetDxDy, *paths), 2)
        t_mod = best_of(seeded(tovalux.offsetDxDy, *paths), 7)
        print("%-34s %8.1fms %8.1fms %7.1fx" % ("offsetDxDy, %d profiles" % profiles, t_ref * 1e3, t_mod * 1e3,
                                              t_ref / t_mod))

        # The analysis alone: every profile measured against the reference segment.
        table, scan = offset_scans.make_offset_files(profiles=profiles, seed=profiles)
        segment = working_unit(table)[1:-2]
        scans = [working_unit(scan["scan%d" % i]) for i in range(profiles)]

        def measure_all(function):
            return lambda: [function(segment, s) for s in scans]

        assert seeded(measure_all(tovalux.getOffsetXYbyICP))() == seeded(measure_all(reference.getOffsetXYbyICP))()
        t_ref = best_of(seeded(measure_all(reference.getOffsetXYbyICP)), 2)
        t_mod = best_of(seeded(measure_all(tovalux.getOffsetXYbyICP)), 7)
        print("%-34s %8.1fms %8.1fms %7.1fx" % ("  analysis alone (getOffsetXYbyICP)", t_ref * 1e3, t_mod * 1e3,
                                              t_ref / t_mod))
    # A scan profile of which only 60 % lies on one line: the line cleaning runs all
    # ten times (1,450 sampled lines), where the draws weigh most.
    rng = np.random.default_rng(0)
    x = np.linspace(-8, 8, 1600)
    z = np.full(1600, 25.0)
    z[960:] += rng.uniform(1, 5, 640)
    scattered = np.column_stack([x, np.full(1600, 100.0), z])
    table = np.column_stack([x, np.full(1600, 100.0), np.full(1600, 25.0)])
    ours = seeded(tovalux.getOffsetXYbyICP, table, scattered)()
    theirs = seeded(reference.getOffsetXYbyICP, table, scattered)()
    assert ours == theirs, (ours, theirs)
    t_ref = best_of(seeded(reference.getOffsetXYbyICP, table, scattered), 2)
    t_mod = best_of(seeded(tovalux.getOffsetXYbyICP, table, scattered), 7)
    print("%-34s %8.1fms %8.1fms %7.1fx" % ("getOffsetXYbyICP, ten line fits", t_ref * 1e3, t_mod * 1e3, t_ref / t_mod))
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)


if __name__ == "__main__":
    main()
