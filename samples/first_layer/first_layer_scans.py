"""Synthetic but realistic first-layer scans: a bed scan, a scan of the printed
first layer at the same positions, and the point cloud rebuilt from the layer's
G-code, all in thousandths of a millimetre.

Run as a script to (re)write the sample files beside it:

    /usr/bin/python3 first_layer_scans.py

The laser line runs along x; each profile is one scan position in y. The bed is
slightly tilted and warped, the scanner reads the distance from its emitter (z),
so printed material lowers the reading by the layer height.
"""
import json
import os
import sys

import numpy as np

BED_READING = 25_000  # distance of the bare bed from the emitter
LAYER_HEIGHT = 200  # a 0.2 mm first layer
LINE_WIDTH = 30_000  # the laser line covers 30 mm
PROFILE_PITCH = 1_000  # profiles 1 mm apart
PRINT_MARGIN = 5_000  # the printed patch starts 5 mm inside the laser line
GCODE_LINE_PITCH = 400  # extrusion lines 0.4 mm apart


def make_layer(profiles=30, points=500, gcode_points=5_000, defect=None, seed=0):
    """Returns (bed, print, gcode): two keyed scan objects and a point list.

    defect: None (a good layer), "gaps" (material missing in every other profile)
    or "blobs" (a fifth of the profiles carry a blob far above the layer).
    """
    rng = np.random.default_rng(seed)
    x0, y0 = 40_000, 60_000
    step = LINE_WIDTH // points
    xs = x0 + np.arange(points) * step
    tilt = rng.uniform(-0.004, 0.004)
    warp = rng.uniform(-15, 15)
    patch_x = (x0 + PRINT_MARGIN, x0 + LINE_WIDTH - PRINT_MARGIN)
    bed, printed = {}, {}
    for i in range(profiles + 1):  # the bed scan holds one profile more
        y = y0 + i * PROFILE_PITCH
        surface = BED_READING + tilt * (xs - x0) + warp * np.sin((xs - x0) / LINE_WIDTH * np.pi)
        bed_z = np.rint(surface + rng.normal(0, 2, points)).astype(int)
        bed["table%d" % i] = [[int(x), int(y), int(z)] for x, z in zip(xs, bed_z)]
        if i == profiles:
            continue
        height = np.where((xs >= patch_x[0]) & (xs <= patch_x[1]), LAYER_HEIGHT, 0).astype(float)
        if defect == "gaps" and i % 2 == 0:
            height[:] = 0
        if defect == "blobs" and i % 5 == 0:
            blob = slice(points // 3, points // 3 + 80)
            height[blob] += 500
        print_z = np.rint(surface - height + rng.normal(0, 4, points)).astype(int)
        printed["scan%d" % i] = [[int(x), int(y), int(z)] for x, z in zip(xs, print_z)]

    lines = max(1, (profiles * PROFILE_PITCH) // GCODE_LINE_PITCH)
    per_line = max(2, gcode_points // lines)
    gx = np.linspace(patch_x[0], patch_x[1], per_line)
    gcode = [[int(round(x)), int(y0 + j * GCODE_LINE_PITCH), LAYER_HEIGHT] for j in range(lines) for x in gx]
    return bed, printed, gcode


def write_layer(folder, bed, printed, gcode, stem="first_layer"):
    """Writes the three files as the host stores them; returns their paths."""
    paths = []
    for suffix, data in (("bed", bed), ("print", printed), ("gcode", gcode)):
        path = os.path.join(folder, "%s_%s.json" % (stem, suffix))
        with open(path, "w") as f:
            f.write(json.dumps(data, separators=(",", ":")))
        paths.append(path)
    return paths


def main(folder):
    bed, good, gcode = make_layer(seed=7)
    write_layer(folder, bed, good, gcode)
    _, gaps, _ = make_layer(seed=7, defect="gaps")
    with open(os.path.join(folder, "first_layer_print_gaps.json"), "w") as f:
        f.write(json.dumps(gaps, separators=(",", ":")))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
