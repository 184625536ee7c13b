"""Per-call cost of the module's entry functions against their plain Python + numpy
renderings, on small inputs (where the cost of the call itself shows) and on
realistic ones. Prints microseconds per call and the ratio (plain / module: above
1 the module is faster). Not a test.

    /usr/bin/python3 per_call_bench.py [folder of the built module, by default build/tovalux of this repository]
"""
import contextlib
import io
import os
import random
import sys
import timeit
import warnings

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests")]  # the module and the package `reference`

import numpy as np  # noqa: E402

import tovalux  # noqa: E402
from reference import first_layer, flow_forms, scan_core  # noqa: E402

rng = random.Random(7)


def profile(n):
    """A scanned profile in the raw unit: x along the line, z near the bed."""
    return [[rng.uniform(-10000, 10000), rng.uniform(0, 50), 25300 + rng.uniform(-80, 80)] for _ in range(n)]


def per_call_us(call):
    number, _ = timeit.Timer(call).autorange()
    return min(timeit.repeat(call, number=number, repeat=5)) / number * 1e6


def cases():
    small, realistic = profile(16), profile(1500)
    widths = [[0.80 + 0.002 * i for i in range(16)], [0.81 + 0.002 * i for i in range(16)]]
    plane_points = 17685
    xs = [rng.uniform(-100, 100) for _ in range(plane_points)]
    ys = [rng.uniform(-100, 100) for _ in range(plane_points)]
    zs = [0.01 * x - 0.02 * y + 3 + rng.uniform(-0.01, 0.01) for x, y in zip(xs, ys)]
    k, b = np.float64(0.0021), np.float64(25.31)
    for n, points in (("16", small), ("1500", realistic)):
        rows = np.array([[p[0] / 1000, p[2] / 1000] for p in points])
        mm = [[p[0] / 1000, p[1] / 1000, p[2] / 1000] for p in points]
        yield ("laser_level, %s points" % n, lambda: tovalux.laser_level(points),
               lambda: scan_core.laser_level(points))
        yield ("linear_fit, %s values" % n, lambda: tovalux.linear_fit(rows[:, 0].tolist(), rows[:, 1].tolist()),
               lambda: scan_core.linear_fit(rows[:, 0].tolist(), rows[:, 1].tolist()))
        yield ("first_layer_detect_linear_fit, %s" % n, lambda: tovalux.first_layer_detect_linear_fit(mm),
               lambda: scan_core.first_layer_detect_linear_fit(mm))
        yield ("euclidean_distance_jiasu, %s rows" % n, lambda: tovalux.euclidean_distance_jiasu(k, b, rows),
               lambda: scan_core.euclidean_distance_jiasu(k, b, rows))
        yield ("straight_line_equation_for_y, %s" % n,
               lambda: tovalux.straight_line_equation_for_y(k, b, rows[:, 0]),
               lambda: scan_core.straight_line_equation_for_y(k, b, rows[:, 0]))
        yield ("bed_pointcloud, %s points" % n, lambda: tovalux.bed_pointcloud(points, [10.0, 20.0, 0.0]),
               lambda: first_layer.bed_pointcloud(points, [10.0, 20.0, 0.0]))
        yield ("first_layer_detect_height, %s" % n,
               lambda: tovalux.first_layer_detect_height(points, points, points),
               lambda: first_layer.first_layer_detect_height(points, points, points))
        yield ("flow_detection, %s points" % n, lambda: tovalux.flow_detection(points),
               lambda: flow_forms.flow_detection(points))
    yield ("straight_line_equation_for_y, floats (trivial)", lambda: tovalux.straight_line_equation_for_y(2.0, 5.0, 3.0),
           lambda: scan_core.straight_line_equation_for_y(2.0, 5.0, 3.0))
    yield ("euclidean_distance, floats", lambda: tovalux.euclidean_distance(0.5, 1.0, [3.0, 4.0]),
           lambda: scan_core.euclidean_distance(0.5, 1.0, [3.0, 4.0]))
    yield ("select_line, 2 x 16 widths", lambda: tovalux.select_line(widths[0], widths[1], None),
           lambda: flow_forms.select_line(widths[0], widths[1], None))
    yield ("point_to_plane_distance", lambda: tovalux.point_to_plane_distance([1.0, 2.0, 3.0], [0.01, -0.02, 3.0]),
           lambda: first_layer.point_to_plane_distance([1.0, 2.0, 3.0], [0.01, -0.02, 3.0]))
    yield ("fit_plane, 16 points", lambda: tovalux.fit_plane(xs[:16], ys[:16], zs[:16]),
           lambda: first_layer.fit_plane(xs[:16], ys[:16], zs[:16]))
    yield ("fit_plane, %d points" % plane_points, lambda: tovalux.fit_plane(xs, ys, zs),
           lambda: first_layer.fit_plane(xs, ys, zs))


def main():
    warnings.simplefilter("ignore")  # the 16-point profiles fit nothing: numpy warns on both sides
    print("%-48s %12s %12s %7s" % ("entry, input", "plain (us)", "module (us)", "ratio"))
    slowest = None
    with contextlib.redirect_stdout(io.StringIO()) as printed:  # flow_detection prints a line per call
        rows = []
        for name, module_call, plain_call in cases():
            plain, module = per_call_us(plain_call), per_call_us(module_call)
            rows.append((name, plain, module))
            printed.seek(0)
            printed.truncate()
    for name, plain, module in rows:
        print("%-48s %12.2f %12.2f %6.2fx" % (name, plain, module, plain / module))
        if slowest is None or plain / module < slowest[1]:
            slowest = (name, plain / module)
    print("lowest ratio: %.2fx (%s)" % (slowest[1], slowest[0]))


if __name__ == "__main__":
    main()
