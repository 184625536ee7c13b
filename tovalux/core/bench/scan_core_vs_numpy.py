"""The module's point readers and line helpers against the same steps written in
plain Python + numpy, on a 2,000-point profile and a 100,000-line point file.
Prints one ratio per operation (plain Python time / module time).

    /usr/bin/python3 tovalux/core/bench/scan_core_vs_numpy.py <folder of the built module>
"""
import math
import os
import random
import sys
import tempfile
import timeit

import numpy as np

sys.path.insert(0, sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../../build/tovalux"))
import tovalux  # noqa: E402


def py_open_point_xyz(path):
    xl, yl, zl = [], [], []
    with open(path, "r") as f:
        lines = f.read().split("\n")
        del lines[-1]
        for line in lines:
            x, y, z = line.split(" ")
            xl.append(float(x))
            yl.append(float(y))
            zl.append(float(z))
    return [xl, yl, zl]


def py_read_points(path):
    points = []
    for line in open(path, "r").readlines():
        fields = line.rstrip().split(" ")
        if len(fields) == 3:
            points.append([float(fields[0]), float(fields[1]), float(fields[2])])
    return points


def py_read_xyz(path):
    rows = []
    with open(path, "r") as f:
        for line in f:
            x, y, z = map(float, line.strip().split(","))
            rows.append([x, y, z])
    a = np.array(rows)
    return np.array([row for row in a if row[2] != 0])


def py_linear_fit(x_list, y_list):
    x = np.array(x_list)
    y = np.array(y_list)
    m = len(x)
    Sx = np.sum(x)
    Sy = np.sum(y)
    Sxy = np.sum(x * y)
    Sxx = np.sum(x ** 2)
    b = (Sy * Sxx - Sx * Sxy) / (m * Sxx - Sx ** 2)
    k = (m * Sxy - Sx * Sy) / (m * Sxx - Sx ** 2)
    return k, b


def py_first_layer_detect_linear_fit(points):
    a = np.array(points)
    x = a[:, 0]
    y = a[:, 2]
    m = len(x)
    Sx = np.sum(x).astype(np.float32)
    Sy = np.sum(y).astype(np.float32)
    Sxy = np.sum(x * y).astype(np.float32)
    Sxx = np.sum(x ** 2).astype(np.float32)
    b = (Sy * Sxx - Sx * Sxy) / (m * Sxx - Sx ** 2)
    k = (m * Sxy - Sx * Sy) / (m * Sxx - Sx ** 2)
    return k, b


def py_euclidean_distance(k, h, pointIndex):
    return math.fabs(h + k * (pointIndex[0] - 0) - pointIndex[1]) / math.sqrt(k * k + 1)


def py_euclidean_distance_jiasu(k, h, pointIndex):
    x = pointIndex[:, 0]
    y = pointIndex[:, 1]
    return np.abs(h + k * (x - 0) - y) / np.sqrt(k * k + 1)


def py_laser_level(point_xyz):
    z_list = [abs(p[-1]) / 1000 for p in point_xyz]
    c = len(z_list) // 2
    window = z_list[c - 15:c + 15]
    return round(sum(window) / len(window), 4)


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
    compare("linear_fit (lists)", lambda: py_linear_fit(xs, zs), lambda: tovalux.linear_fit(xs, zs), 200)
    compare("first_layer_detect_linear_fit (array)", lambda: py_first_layer_detect_linear_fit(rounded),
            lambda: tovalux.first_layer_detect_linear_fit(rounded), 200)
    compare("first_layer_detect_linear_fit (lists)", lambda: py_first_layer_detect_linear_fit(mm),
            lambda: tovalux.first_layer_detect_linear_fit(mm), 50)
    compare("euclidean_distance (2,000 calls)",
            lambda: [py_euclidean_distance(k, b, p) for p in rows.tolist()],
            lambda: [tovalux.euclidean_distance(k, b, p) for p in rows.tolist()], 20)
    compare("euclidean_distance_jiasu", lambda: py_euclidean_distance_jiasu(k, b, rows),
            lambda: tovalux.euclidean_distance_jiasu(k, b, rows), 500)
    compare("straight_line_equation_for_y (array)", lambda: k * rounded[:, 0] + b,
            lambda: tovalux.straight_line_equation_for_y(k, b, rounded[:, 0]), 500)
    compare("laser_level", lambda: py_laser_level(raw), lambda: tovalux.laser_level(raw), 200)

    print("point file of 100,000 lines")
    with tempfile.TemporaryDirectory() as folder:
        blank, comma = os.path.join(folder, "points.txt"), os.path.join(folder, "points.csv")
        with open(blank, "w") as f_blank, open(comma, "w") as f_comma:
            for i in range(100000):
                x, y, z = -60000 + 1.2 * i, 7000 + (i // 2000) * 100, 25300 + rng.uniform(-30, 30)
                f_blank.write("%.3f %.3f %.3f\n" % (x, y, z))
                f_comma.write("%.3f,%.3f,%.3f\n" % (x, y, z))
        compare("open_point_xyz", lambda: py_open_point_xyz(blank), lambda: tovalux.open_point_xyz(blank), 3)
        compare("readPoints", lambda: py_read_points(blank), lambda: tovalux.readPoints(blank), 3)
        compare("readXYZ", lambda: py_read_xyz(comma), lambda: tovalux.readXYZ(comma), 3)


if __name__ == "__main__":
    main()
