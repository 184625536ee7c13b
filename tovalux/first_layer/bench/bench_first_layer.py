"""First_Layer_Detect_New of the module against the same algorithm in plain
Python + numpy, on realistic files: 50 profiles of 1,500 points, G-code clouds of
10^4 and 10^5 points, a good layer and one with gaps (whose segments ask the
G-code). Prints the times and the ratios. Not a test.

    /usr/bin/python3 bench_first_layer.py [build-dir-of-the-module, by default build/tovalux of this repository]
"""
import json
import os
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests")]  # the module and the package `reference`
sys.path.insert(0, os.path.join(ROOT, "samples", "first_layer"))

import first_layer_scans as scans  # noqa: E402
from bench_support import best_of  # noqa: E402
import tovalux  # noqa: E402
from reference import first_layer as reference  # noqa: E402


def main():
    folder = tempfile.mkdtemp(prefix="first_layer_bench_")
    print("%-28s %10s %10s %10s %8s" % ("case", "json only", "numpy", "module", "ratio"))
    for gcode_points in (10_000, 100_000):
        for defect in (None, "gaps"):
            paths = scans.write_layer(folder, *scans.make_layer(profiles=50, points=1500, gcode_points=gcode_points,
                                                                defect=defect, seed=3))
            ours = tovalux.First_Layer_Detect_New(*paths)
            theirs = reference.First_Layer_Detect_New(*paths)
            assert ours == theirs, (ours, theirs)

            def load():  # all three held at once, as the verdict holds them
                held = []
                for p in paths:
                    with open(p) as f:
                        held.append(json.load(f))

            t_json = best_of(load, 15)
            t_ref = best_of(lambda: reference.First_Layer_Detect_New(*paths), 3 if gcode_points < 100_000 else 2)
            t_mod = best_of(lambda: tovalux.First_Layer_Detect_New(*paths), 15)
            name = "gcode %d, %s (verdict %d)" % (gcode_points, defect or "good", ours)
            print("%-28s %9.1fms %9.1fms %9.1fms %7.1fx" % (name, t_json * 1e3, t_ref * 1e3, t_mod * 1e3,
                                                          t_ref / t_mod))
            print("%-28s %10s %9.1fms %9.1fms" % ("  beyond reading the files", "", (t_ref - t_json) * 1e3,
                                                  (t_mod - t_json) * 1e3))
    for p in os.listdir(folder):
        os.remove(os.path.join(folder, p))
    os.rmdir(folder)


if __name__ == "__main__":
    main()
