"""flow_detection of the module against the same algorithm in plain Python + numpy
on realistic profiles of 1,000 and 2,000 points. Not a test.

    /usr/bin/python3 flow_detection_bench.py [build-dir-of-the-module, by default build/tovalux of this repository]
"""
import contextlib
import io
import os
import random
import sys
import timeit

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests")]  # the module and the package `reference`

import tovalux  # noqa: E402
from reference import flow_forms  # noqa: E402


def profile(points, seed=1):
    rng = random.Random(seed)
    rows = []
    for j in range(points):
        x = -7500 + 15000 * j // points
        z = 30000 + 0.004 * x + rng.randint(-3, 3)
        if -2000 <= x <= -800 or 1000 <= x <= 2350:
            z -= 200
        rows.append([x, 7000, int(round(z))])
    return rows


def main():
    print("%-8s %9s %9s %7s" % ("points", "numpy ms", "module ms", "ratio"))
    for points in (1000, 2000):
        rows = profile(points)
        with contextlib.redirect_stdout(io.StringIO()):
            assert tovalux.flow_detection(rows) == flow_forms.flow_detection(rows)
            t_numpy = min(timeit.repeat(lambda: flow_forms.flow_detection(rows), number=1, repeat=9))
            t_module = min(timeit.repeat(lambda: tovalux.flow_detection(rows), number=1, repeat=9))
        print("%-8d %9.2f %9.3f %7.1f" % (points, t_numpy * 1e3, t_module * 1e3, t_numpy / t_module))


if __name__ == "__main__":
    main()
