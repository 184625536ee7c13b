"""The module's point readers and line helpers against the same steps written in
plain Python + numpy, on a 2,000-point profile and a 100,000-line point file.
Prints one ratio per operation (plain Python time / module time).

    /usr/bin/python3 tovalux/core/bench/scan_core_vs_numpy.py [folder of the built module, by default build/tovalux of this repository]
"""
import os
import random
import sys
import tempfile
import timeit

import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests")]  # the module and the package `reference`
import tovalux  # noqa: E402
from reference import scan_core as plain  # noqa: E402


def best(statement, number):
    return min(timeit.repeat(statement, number=number, repeat=5)) / number


def compare(name, plain, module, number):
    t_plain, t_module = best(plain, number), best(module, number)
    print("%-44s plain %10.1f us   module %10.1f us   ratio %6.1fx" % (name, t_plain * 1e6, t_module * 1e6,
                                                                          t_plain / t_module))


def main():
    rng = random.Random(1)
    raw = [[-60000 + 60 * i, 7000, 25300 + (i * 4) // 10 + rng.randint(-30, 30)] for i in range(2000)]
    mm = [[x / 1000, y / 1000, z / 1000] for x, y, z in raw]
    xs, zs = [p[0] for p in mm], [p[2] for p in mm]
    rounded = np.round(np.array(raw) / 1000, 3)
    rows = rounded[:, [0, 2]].copy()
    k, b = tovalux.first_layer_detect_linear_fit(rounded)

    print("profile of 2,000 points")
    compare("linear_fit (lists)", lambda: plain.linear_fit(xs, zs), lambda: tovalux.linear_fit(xs, zs), 200)
    compare("first_layer_detect_linear_fit (array)", lambda: plain.first_layer_detect_linear_fit(rounded),
            lambda: tovalux.first_layer_detect_linear_fit(rounded), 200)
    compare("first_layer_detect_linear_fit (lists)", lambda: plain.first_layer_detect_linear_fit(mm),
            lambda: tovalux.first_layer_detect_linear_fit(mm), 50)
    compare("euclidean_distance (2,000 calls)",
            lambda: [plain.euclidean_distance(k, b, p) for p in rows.tolist()],
            lambda: [tovalux.euclidean_distance(k, b, p) for p in rows.tolist()], 20)
    compare("euclidean_distance_jiasu", lambda: plain.euclidean_distance_jiasu(k, b, rows),
            lambda: tovalux.euclidean_distance_jiasu(k, b, rows), 500)
    compare("straight_line_equation_for_y (array)", lambda: k * rounded[:, 0] + b,
            lambda: tovalux.straight_line_equation_for_y(k, b, rounded[:, 0]), 500)
    compare("laser_level", lambda: plain.laser_level(raw), lambda: tovalux.laser_level(raw), 200)

    print("point file of 100,000 lines")
    with tempfile.TemporaryDirectory() as folder:
        blank, comma = os.path.join(folder, "points.txt"), os.path.join(folder, "points.csv")
        with open(blank, "w") as f_blank, open(comma, "w") as f_comma:
            for i in range(100000):
                x, y, z = -60000 + 1.2 * i, 7000 + (i // 2000) * 100, 25300 + rng.uniform(-30, 30)
                f_blank.write("%.3f %.3f %.3f\n" % (x, y, z))
                f_comma.write("%.3f,%.3f,%.3f\n" % (x, y, z))
        compare("open_point_xyz", lambda: plain.open_point_xyz(blank), lambda: tovalux.open_point_xyz(blank), 3)
        compare("readPoints", lambda: plain.readPoints(blank), lambda: tovalux.readPoints(blank), 3)
        compare("readXYZ", lambda: plain.readXYZ(comma), lambda: tovalux.readXYZ(comma), 3)


if __name__ == "__main__":
    main()
