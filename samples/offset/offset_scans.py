"""Synthetic but realistic offset-correction temp files, in thousandths of a
millimetre: the table file (a point list of one profile over the bare table) and
the scan file (keyed profiles "scan0", "scan1", ... over the calibration target).

    /usr/bin/python3 offset_scans.py [folder]

writes laser_offset_correction_table_pc.temp and laser_offset_correction_scan_pc.temp
(default: beside this script).

The laser line runs along x. The target has three slots across the line, where
the scanner gets no reading (z is stored as 0). The middle slot is centred at the
offset dx; the outer ones sit `spacing` to either side, where spacing is chosen so
that the measurement's dy = 9.5 - spacing / tan(25 deg) equals the wanted dy. The
readings carry noise, sporadic drop-outs and a few dust spikes; the table's scan
position y wobbles by a few micrometres.
"""
import json
import math
import os
import sys

import numpy as np

TABLE_READING = 25_000  # distance of the bare table from the emitter
SLOT_WIDTH = 1.5  # mm
LINE_START, LINE_END = -8.0, 8.0  # mm, the x range of the laser line


def slot_spacing(dy):
    """The distance of the outer slots from the middle one that yields `dy`."""
    return (9.5 - dy) * math.tan(math.radians(25))


def make_offset_files(profiles=20, dx=0.35, dy=2.0, table_points=1600, scan_points=1600, seed=0):
    """Returns (table, scan): the table point list and the keyed scan object."""
    rng = np.random.default_rng(seed)
    tilt = rng.uniform(-0.002, 0.002)

    def reading(xs):
        return TABLE_READING + 1000 * tilt * xs + rng.normal(0, 2.0, xs.size)

    xs = np.linspace(LINE_START, LINE_END, table_points)
    ys = 100_000 + rng.normal(0, 3.0, xs.size)
    table = [[round(1000 * x), round(y), round(z)] for x, y, z in zip(xs, ys, reading(xs))]
    for i in rng.choice(table_points, table_points // 100, replace=False):
        table[i][2] = 0  # drop-outs

    spacing = slot_spacing(dy)
    centres = np.array([dx - spacing, dx, dx + spacing])
    scan = {}
    for p in range(profiles):
        step = (LINE_END - LINE_START) / (scan_points - 1)
        sx = LINE_START + rng.uniform(0, step) + np.arange(scan_points) * step
        sz = reading(sx)
        in_slot = np.any(np.abs(sx[:, None] - centres[None, :]) < SLOT_WIDTH / 2, axis=1)
        sz[in_slot] = 0
        sz[rng.choice(scan_points, scan_points // 200, replace=False)] = 0  # drop-outs
        spikes = rng.choice(scan_points, 3, replace=False)
        sz[spikes] = np.where(sz[spikes] != 0, sz[spikes] - 300, 0)  # dust
        y = 100_000 + 500 * p
        scan["scan%d" % p] = [[round(1000 * x, 1), y, round(z)] for x, z in zip(sx, sz)]
    return table, scan


def write_offset_files(folder, **kwargs):
    table, scan = make_offset_files(**kwargs)
    table_path = os.path.join(folder, "laser_offset_correction_table_pc.temp")
    scan_path = os.path.join(folder, "laser_offset_correction_scan_pc.temp")
    with open(table_path, "w") as f:
        f.write(json.dumps(table))
    with open(scan_path, "w") as f:
        f.write(json.dumps(scan))
    return table_path, scan_path


if __name__ == "__main__":
    write_offset_files(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)),
                       profiles=10, dx=0.35, dy=2.0, seed=0)
