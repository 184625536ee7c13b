"""flow_detection_new of the module against the same algorithm in plain Python + numpy
(its own reader included) on the realistic sample scans, given as paths and as
texts; also how much of each call is reading the two scan texts. Not a test.

    /usr/bin/python3 flow_detection_new_bench.py [build-dir-of-the-module, by default build/tovalux of this repository]
"""
import json
import os
import re
import sys
import timeit
import warnings

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests")]  # the module and the package `reference`
SAMPLES = os.path.join(ROOT, "samples", "flow")

import tovalux  # noqa: E402
from reference import flow_new  # noqa: E402


def best(function, *args, repeat=15):
    return min(timeit.repeat(lambda: function(*args), number=1, repeat=repeat))


def main():
    table_path, scan_path = os.path.join(SAMPLES, "table.json"), os.path.join(SAMPLES, "scan.json")
    with open(table_path) as t, open(scan_path) as s:
        table, scan = t.read(), s.read()
    # The same texts with keys that name no profile: the call reads both texts and
    # finds nothing to analyse, which isolates the reading.
    unkeyed = re.sub(r'"(table|scan)(\d+)"', r'"x\2"', table), re.sub(r'"(table|scan)(\d+)"', r'"x\2"', scan)
    warnings.simplefilter("ignore")
    assert tovalux.flow_detection_new(table, scan) == flow_new.flow_detection_new(table, scan) == "0.036"

    print("%d profiles, %.1f MB of scan text per file" % (len(json.loads(table)), len(table) / 1e6))
    print("%-22s %10s %10s %8s" % ("call", "numpy ms", "module ms", "ratio"))
    for title, args in (("paths", (table_path, scan_path)), ("texts", (table, scan)), ("texts, reading only", unkeyed)):
        t_numpy = best(flow_new.flow_detection_new, *args, repeat=3)
        t_module = best(tovalux.flow_detection_new, *args)
        print("%-22s %10.1f %10.2f %8.1f" % (title, t_numpy * 1e3, t_module * 1e3, t_numpy / t_module))

    t_read = best(tovalux.flow_detection_new, *unkeyed)
    t_all = best(tovalux.flow_detection_new, table, scan)
    t_json = best(lambda: (json.loads(table), json.loads(scan)))
    print("module: reading the two texts is %.0f%% of a call (%.2f of %.2f ms);"
          " the host's json.loads of the same texts would take %.1f ms" % (100 * t_read / t_all, t_read * 1e3,
                                                                            t_all * 1e3, t_json * 1e3))


if __name__ == "__main__":
    main()
