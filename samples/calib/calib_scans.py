"""Synthetic but realistic scans for the laser calibration and installation
checks, in thousandths of a millimetre, as point lists [x, y, z] of ints.

Run as a script to (re)write the sample files beside it:

    /usr/bin/python3 calib_scans.py

The laser line runs along x; the scanner reads the distance from its emitter (z),
so a calibration target or material on the bed lowers the reading.
"""
import json
import os
import sys

import numpy as np

BED_READING = 30_000  # distance of the bare bed from the emitter
SCAN_Y = 10_000  # the scan position of every profile here


def profile(points, step, x0=None, shift=0, tilt=0.0, noise=3, seed=0):
    """xs, ys, zs of a bare-bed profile of `points` points `step` apart, centred on 0."""
    rng = np.random.default_rng(seed)
    x0 = -(points // 2) * step if x0 is None else x0
    xs = x0 + np.arange(points) * step + shift
    ys = SCAN_Y + rng.integers(-2, 3, points)
    zs = BED_READING + tilt * xs + rng.normal(0, noise, points)
    return xs, ys, zs


def as_points(xs, ys, zs, keep=None):
    """[[int(x), int(y), int(round(z))], ...] of the kept points, made by numpy at once."""
    points = np.column_stack((np.trunc(xs), ys, np.rint(zs))).astype(np.int64)
    return (points if keep is None else points[keep]).tolist()


def target_scan(points=800, step=50, target=(-2_000, 6_000), depth=1_000, shift=0, holes=(), seed=0):
    """One scan across the two-point calibration target: a block from target[0] to
    target[1] that lowers the reading by `depth`; `holes` are x ranges without points."""
    xs, ys, zs = profile(points, step, shift=shift, tilt=0.002, seed=seed)
    zs = np.where((xs >= target[0]) & (xs < target[1]), zs - depth, zs)
    keep = np.ones(points, bool)
    for lo, hi in holes:
        keep &= ~((xs > lo) & (xs < hi))
    return as_points(xs, ys, zs, keep)


def fuse_scans(points=2_000, step=40, seed=0):
    """Two scans of the target, the second 10 further along x (give or take 8),
    each with a hole of its own that the other half covers, and one common hole."""
    first = target_scan(points, step, holes=[(-9_000, -8_000), (12_000, 13_000)], seed=seed)
    second = target_scan(points, step, shift=10, holes=[(-8_500, -7_000), (12_000, 13_000)], seed=seed + 1)
    rng = np.random.default_rng(seed + 2)
    for p in second:
        p[0] += int(rng.integers(-8, 9))
    return first, second


def offset_scans(points=1_000, step=40, target=(-3_000, 9_000), depth=800, seed=0):
    """The flat reference scan and the target scan of the x/y offset measurement."""
    xs, ys, zs = profile(points, step, tilt=-0.003, seed=seed)
    reference = as_points(xs, ys, zs)
    xs, ys, zs = profile(points, step, tilt=-0.003, seed=seed + 1)
    zs = np.where((xs >= target[0]) & (xs < target[1]), zs - depth, zs)
    return reference, as_points(xs, ys, zs)


def install_scans(points=1_000, step=30, material=(-3_000, -1_000), height=300, seed=0):
    """The table scan and the line scan of the installation test; the line scan has
    material `height` high from material[0] to material[1] (None: no material)."""
    xs, ys, zs = profile(points, step, tilt=0.004, seed=seed)
    table = as_points(xs, ys, zs)
    xs, ys, zs = profile(points, step, tilt=0.004, seed=seed + 1)
    if material is not None:
        zs = np.where((xs >= material[0]) & (xs < material[1]), zs - height, zs)
    return table, as_points(xs, ys, zs)


def write_json(folder, name, data):
    """Writes data as the file `name` in folder; returns its path."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(json.dumps(data))
    return path


if __name__ == "__main__":
    here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_json(here, "two_point_scan.json", target_scan())
    first, second = fuse_scans(points=600, step=60)
    write_json(here, "two_point_scan_first.json", first)
    write_json(here, "two_point_scan_second.json", second)
    reference, target = offset_scans()
    write_json(here, "offset_reference.json", reference)
    write_json(here, "offset_target.json", target)
    table, line = install_scans()
    write_json(here, "install_table.json", table)
    write_json(here, "install_line.json", line)
