"""flow_detection_new_version in plain Python + numpy, and realistic synthetic scans
of the flow test pattern for it and the matrix form."""
import json
import math
import random

import numpy as np

MEASURED = (9, 15, 21, 27, 33, 39, 45, 51, 57, 63, 69, 75, 81, 87, 93, 99)


def flow_detection_new_version(scan_flow_table_point_path, scan_flow_line_point_path):
    def straight_line_equation_for_z(k, b, x):
        return k * x + b

    def euclidean_distance(k, b, x, y):
        return math.fabs(b + k * (x - 0) - y) / math.sqrt(k * k + 1)

    with open(scan_flow_table_point_path, "r") as f:
        json_data1 = json.load(f)
    with open(scan_flow_line_point_path, "r") as f:
        json_data2 = json.load(f)
    PA = {}
    best_width = 1350
    for i in range(len(json_data1.keys())):
        tK = "table" + str(i)
        sK = "scan" + str(i)
        if json_data1.get(tK) is None or json_data2.get(sK) is None:
            continue
        if json_data1[tK] == [] or json_data2[sK] == []:
            continue
        if i not in MEASURED:
            continue
        p1 = np.array(json_data1.get(tK))
        p2 = np.array(json_data2.get(sK))
        xs2 = p2[:, 0]
        zs2 = p2[:, 2]
        coefficients = np.polyfit(p1[50:-50, 0], p1[50:-50, 2], 1)
        k = coefficients[0]
        b = coefficients[1]
        node1 = []
        node2 = []
        for j, jj in zip(range(len(xs2)), range(len(zs2))):
            x = xs2[j]
            z = zs2[jj]
            if z < straight_line_equation_for_z(k, b, x):
                if euclidean_distance(k, b, x, z) > 55:
                    if 2000 < x < 5000:
                        node1.append(x)
                    if -2500 < x < 1500:
                        node2.append(x)
        try:
            node1_width = round(np.max(node1) - np.min(node1), 3)
        except Exception:
            node1_width = 0
        try:
            node2_width = round(np.max(node2) - np.min(node2), 3)
        except Exception:
            node2_width = 0
        PA_key1 = str(round(0.02 + 0.002 * (i - 9) / 6, 3))
        PA_key2 = str(round(0.052 + 0.002 * (i - 9) / 6, 3))
        PA[PA_key1] = node1_width
        PA[PA_key2] = node2_width
    closest_key = min(PA, key=lambda key: abs(PA[key] - best_width))
    return closest_key


def line_width(n, best, rng):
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
        if i in MEASURED:
            n = MEASURED.index(i)
            w1, w2 = line_width(n, best, rng), line_width(16 + n, best, rng)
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


def write_pattern(folder, name, **kwargs):
    table, scan = pattern_scans(**kwargs)
    table_path = folder / (name + "_table.json")
    scan_path = folder / (name + "_scan.json")
    table_path.write_text(json.dumps(table))
    scan_path.write_text(json.dumps(scan))
    return str(table_path), str(scan_path)
