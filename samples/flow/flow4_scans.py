"""Synthetic but realistic scans of the four-node flow test pattern: the bare bed
("table") and the same scan positions over the printed pattern ("scan"), both keyed
scan files in thousandths of a millimetre.

The pattern has eight rows of four test lines; each row is scanned by five
consecutive profiles (13-17, 33-37, 54-58, 74-78, 94-98, 116-120, 135-139, 156-160)
and its four lines lie in the four x windows (nodes) of a profile. The printed
points of the row of `best_key` are those of the detection's reference row, whose
third line has the shape of the reference key; the other rows are the reference
row roughened (points lost, x and z disturbed) the more, the further they lie from
the best row. `best_key` names the third line of a row ("0.024", "0.032", ...,
"0.08"), and the detection should answer it.

Every profile has between 350 and 2,000 points over x = -8 mm .. 11 mm; the bed
tilts by -22.5 um per mm along the laser line.

    /usr/bin/python3 flow4_scans.py FOLDER [best_key]
"""
import json
import os
import sys

import numpy as np

from flow_scans import write_pair

HERE = os.path.dirname(os.path.abspath(__file__))
SHAPES = os.path.join(HERE, "..", "..", "tovalux", "flow", "data", "flow4_reference_shapes.json")

PROFILES = 170
ROW_STARTS = (13, 33, 54, 74, 94, 116, 135, 156)
NODES = ((6500, 10000), (2000, 6500), (-2000, 2000), (-6000, -2000))
X_FIRST, X_LAST = -8000, 11000
BED_AT_ZERO = 25650
BED_TILT = -0.0225
NOISE = 3
PITCH_Y = 1100  # the scan position advances by about 1.1 mm per profile
LINE_LENGTHS = (74, 64, 88, 96, 95)


def reference_lines():
    """tg as five lines of four node groups (lists of [x, y, z])."""
    with open(SHAPES, "r") as f:
        tg = json.load(f)["tg"]
    lines, at = [], 0
    for length in LINE_LENGTHS:
        groups = [[] for _ in NODES]
        for p in tg[at:at + length]:
            node = next(j for j, (lo, hi) in enumerate(NODES) if lo < p[0] < hi)
            groups[node].append(list(p))
        lines.append(groups)
        at += length
    return lines


def _roughened(group, level, rng):
    """The group with points dropped, x jittered and z (with y following) disturbed."""
    out = []
    for x, y, z in group:
        if rng.random() < 0.08 * level:
            continue
        dz = int(round(rng.normal(0, 6 * level)))
        out.append([x + int(round(rng.normal(0, 10 * level))), y - dz, z + dz])
    out.sort(key=lambda p: p[0])
    return out


def row_groups(best_row, rng):
    """For each row, its five profiles' node groups."""
    lines = reference_lines()
    rows = []
    for r in range(len(ROW_STARTS)):
        profiles = []
        for groups in lines:
            if r != best_row:
                groups = [_roughened(g, 0.5 + 0.5 * abs(r - best_row), rng) for g in groups]
            profiles.append(groups)
        rows.append(profiles)
    return rows


def bed(x):
    return BED_AT_ZERO + BED_TILT * x


def make_scans(best_key="0.04", profiles=PROFILES, seed=7):
    """Returns (table, scan): the two keyed scan objects."""
    rng = np.random.default_rng(seed)
    n = int(round((float(best_key) - 0.02) / 0.002))
    if n % 4 != 2:
        raise ValueError("the best line must be the third of its row: " + best_key)
    rows = row_groups(n // 4, rng)
    table, scan = {}, {}
    for i in range(profiles):
        count = int(rng.integers(350, 2001))
        xs = np.round(np.linspace(X_FIRST, X_LAST, count)).astype(np.int64)
        y0 = 68000 + PITCH_Y * i
        table_zs = np.round(bed(xs) + rng.integers(-NOISE, NOISE + 1, count)).astype(np.int64)
        scan_zs = np.round(bed(xs) + rng.integers(-NOISE, NOISE + 1, count)).astype(np.int64)
        table["table%d" % i] = np.stack([xs, y0 + BED_AT_ZERO - table_zs, table_zs], axis=1).tolist()
        printed = []
        for r, start in enumerate(ROW_STARTS):
            if start <= i < start + 5:
                printed = [p for g in rows[r][i - start] for p in g]
        # Bed points give way to the printed points around them: a bed point stays when
        # the printed x on either side of it is more than `half` away.
        half = (X_LAST - X_FIRST) / (count - 1) / 2 + 40
        keep = np.ones(count, dtype=bool)
        if printed:
            spans = np.sort(np.array([p[0] for p in printed], dtype=np.int64))
            at = np.searchsorted(spans, xs)
            right = spans[np.minimum(at, len(spans) - 1)]
            left = spans[np.maximum(at - 1, 0)]
            keep = (np.abs(xs - right) > half) & (np.abs(xs - left) > half)
        kept_zs = scan_zs[keep]
        points = np.stack([xs[keep], y0 + BED_AT_ZERO - kept_zs, kept_zs], axis=1).tolist()
        points += [[p[0], p[1] + (y0 - 68000), p[2]] for p in printed]
        points.sort(key=lambda p: p[0])
        scan["scan%d" % i] = points
    return table, scan


def write(folder, best_key="0.04", **options):
    return write_pair((os.path.join(folder, "flow4_table.json"), os.path.join(folder, "flow4_scan.json")),
                      *make_scans(best_key, **options))


if __name__ == "__main__":
    print(write(sys.argv[1], *sys.argv[2:3]))
