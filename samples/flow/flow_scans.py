"""Synthetic but realistic scans of the flow test pattern: the bare bed ("table")
and the same scan positions over the printed test lines ("scan"), both keyed scan
files in thousandths of a millimetre.

Run as a script to (re)write the sample files beside it:

    /usr/bin/python3 flow_scans.py [best_key]

The laser line runs along x; each profile is one scan position in y. Every profile
crosses a slanted guide mark near x = -3 mm whose end moves 30 um further out with
each profile and starts again after each test line; the profiles 9, 15, ..., 99 also
cross two printed test lines, one around x = 3.5 mm (the first 16 pressure-advance
values, 0.02 to 0.05) and one around x = 0 (the last 16, 0.052 to 0.082). A line's
width grows with its value by 20 um per step of 0.002, and the line of `best_key`
is 1.35 mm wide, so every flow form should answer `best_key`.

pattern_scans builds a second, simpler pattern on a fixed x grid, in which test line
`best` (0..31) is the one closest to 1.35 mm wide; write_pattern stores it.
"""
import json
import os
import random
import sys

import numpy as np

PROFILES = 110
TEST_PROFILES = list(range(9, 100, 6))  # 16 profiles
BED_READING = 9_000  # distance of the bare bed from the emitter
BED_TILT = 0.004  # the bed rises 4 um per mm along the laser line
LINE_HEIGHT = 200  # printed lines are 0.2 mm high
EDGE_HEIGHT = 40  # the rounded edge of a line, too low to count as material
NOISE = 6  # reading noise, +-6 um
HALF_SPAN = 6_000  # the laser line covers -6 mm .. 6 mm
PROFILE_PITCH = 150
TARGET_WIDTH = 1_350
WIDTH_PER_VALUE = 10_000  # 20 um of width per 0.002 of pressure advance
NODE1_CENTRE = 3_500
NODE2_CENTRE = 0
MARK_START = -3_300
MARK_END = -2_900  # in the profile after a test line
MARK_SLANT = 30


def line_value(j, node):
    """The pressure-advance value printed in test profile j (0..15), node 1 or 2."""
    return (0.02 if node == 1 else 0.052) + 0.002 * j


def line_width(value, best):
    return TARGET_WIDTH + round(WIDTH_PER_VALUE * (value - best))


def _bump(xs, centre, width):
    """Indices [a, b] of the grid points whose extent x[b] - x[a] comes closest to
    `width` around `centre`: the measured width is then within half a point pitch."""
    a = int(np.searchsorted(xs, centre - width / 2))
    b = int(np.searchsorted(xs, xs[a] + width))
    if b >= len(xs) or (b > a and abs(xs[b - 1] - xs[a] - width) <= abs(xs[b] - xs[a] - width)):
        b -= 1
    return a, b


def make_scans(best="0.036", profiles=PROFILES, seed=5):
    """Returns (table, scan): the two keyed scan objects."""
    rng = np.random.default_rng(seed)
    best = float(best)
    table, scan = {}, {}
    for i in range(profiles):
        count = int(rng.integers(1_000, 1_031))
        xs = np.round(np.linspace(-HALF_SPAN, HALF_SPAN, count)).astype(np.int64)
        ys = np.full(count, i * PROFILE_PITCH, dtype=np.int64)
        bed = BED_READING + BED_TILT * xs
        table_zs = np.round(bed + rng.integers(-NOISE, NOISE + 1, count)).astype(np.int64)
        lowered = np.zeros(count, dtype=np.int64)
        since_test = i - max([t for t in TEST_PROFILES if t < i], default=-1)
        mark_end = MARK_END + MARK_SLANT * (since_test - 1)
        bumps = [((MARK_START + mark_end) / 2, mark_end - MARK_START)]
        if i in TEST_PROFILES:
            j = TEST_PROFILES.index(i)
            bumps.append((NODE1_CENTRE, line_width(line_value(j, 1), best)))
            bumps.append((NODE2_CENTRE, line_width(line_value(j, 2), best)))
        for centre, width in bumps:
            a, b = _bump(xs, centre, width)
            lowered[a:b + 1] = LINE_HEIGHT
            lowered[max(a - 2, 0):a] = EDGE_HEIGHT
            lowered[b + 1:b + 3] = EDGE_HEIGHT
        scan_zs = np.round(bed - lowered + rng.integers(-NOISE, NOISE + 1, count)).astype(np.int64)
        table["table%d" % i] = np.stack([xs, ys, table_zs], axis=1).tolist()
        scan["scan%d" % i] = np.stack([xs, ys, scan_zs], axis=1).tolist()
    return table, scan


# json.dumps' own separators, where it is given none.
JSON_SEPARATORS = (", ", ": ")
# The most rows json.dumps encodes in one call (see dumps).
ROWS_A_CALL = 1000


def dumps(obj, separators=(",", ":")):
    """json.dumps(obj, separators=separators), the same text, encoded a profile (or a
    thousand rows) at a time. One call's encoder gathers every piece of its text in one
    list; for a whole scan file that list outgrows an allocator's pools, and in the
    sanitizer build every step of its growth is a fresh mapping, copied into and unmapped
    (eight times the time of the plain build's encoding)."""
    item, key = separators
    if type(obj) is dict and all(type(k) is str for k in obj):
        return "{%s}" % item.join(json.dumps(k) + key + dumps(v, separators) for k, v in obj.items())
    if type(obj) is list and len(obj) > ROWS_A_CALL:
        parts = (obj[i:i + ROWS_A_CALL] for i in range(0, len(obj), ROWS_A_CALL))
        return "[%s]" % item.join(json.dumps(part, separators=separators)[1:-1] for part in parts)
    return json.dumps(obj, separators=separators)


def json_text(obj):
    """json.dumps(obj), with its own separators, encoded as dumps does."""
    return dumps(obj, JSON_SEPARATORS)


def write_pair(paths, table, scan):
    """Writes the table and scan files compactly, as the printer's host does."""
    for path, obj in zip(paths, (table, scan)):
        with open(path, "w") as f:
            f.write(dumps(obj))
    return paths


def write(folder, best="0.036", **options):
    return write_pair((os.path.join(folder, "table.json"), os.path.join(folder, "scan.json")),
                      *make_scans(best, **options))


def pattern_line_width(n, best, rng):
    """Printed width (raw unit) of test line n: narrowest at `best`, growing away from it."""
    return 1350 + 45 * abs(n - best) + rng.randint(-8, 8)


def pattern_scans(best=11, profiles=110, points=1401, seed=1, floats=False):
    """A bare-bed scan and a scan over the printed pattern: every profile crosses a
    short strip in each node (x on a fixed grid of 10); profiles 9, 15, ..., 99 cross the test lines, whose
    width varies with their key so that line `best` (0..31) lies closest to 1350.
    Returns (table, scan) as keyed dicts."""
    rng = random.Random(seed)
    table, scan = {}, {}
    for i in range(profiles):
        slope = 0.01 + 0.002 * rng.random()
        offset = 25000 + rng.randint(-30, 30)
        x0 = -7000
        if i in TEST_PROFILES:
            n = TEST_PROFILES.index(i)
            w1, w2 = pattern_line_width(n, best, rng), pattern_line_width(16 + n, best, rng)
        else:
            # The lead-in strips between the test lines are printed to the same
            # length, so the strip end peaks only where a test line crosses.
            w1, w2 = 600, 600 + rng.randint(0, 40)
        t_rows, s_rows = [], []
        for j in range(points):
            x = x0 + 10 * j
            y = 1000 * i
            bed = offset + slope * x
            zt = bed + rng.randint(-2, 2)
            zs = bed + rng.randint(-2, 2)
            if 2500 <= x <= 2500 + w1 or -2000 <= x <= -2000 + w2:
                zs -= 200 + rng.randint(-5, 5)
            if floats:
                t_rows.append([float(x), float(y), round(zt, 1)])
                s_rows.append([float(x), float(y), round(zs, 1)])
            else:
                t_rows.append([x, y, int(round(zt))])
                s_rows.append([x, y, int(round(zs))])
        table["table" + str(i)] = t_rows
        scan["scan" + str(i)] = s_rows
    return table, scan


def write_named(folder, table, scan, name="scan"):
    """Writes <name>_table.json and <name>_scan.json in `folder` (a pathlib.Path): a text
    as it is, an object as json.dumps writes it; returns the two paths."""
    paths = str(folder / (name + "_table.json")), str(folder / (name + "_scan.json"))
    for path, obj in zip(paths, (table, scan)):
        with open(path, "w") as f:
            f.write(obj if isinstance(obj, str) else json_text(obj))
    return paths


def write_pattern(folder, name, **kwargs):
    """Writes pattern_scans(**kwargs) as write_named does; returns the two paths."""
    return write_named(folder, *pattern_scans(**kwargs), name)


if __name__ == "__main__":
    print(write(os.path.dirname(os.path.abspath(__file__)), *sys.argv[1:2]))
