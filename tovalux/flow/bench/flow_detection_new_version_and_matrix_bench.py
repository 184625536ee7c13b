"""flow_detection_new_version and flow_detection_matrix of the module against the
same algorithms in plain Python + numpy, on realistic pattern scans (110 profiles
of 1,401 points, integer and decimal coordinates, and the shared sample scans). Prints the best times, the
ratios, and how much of each module call is the host's json.load of the two files.
Not a test.

    /usr/bin/python3 flow_detection_new_version_and_matrix_bench.py [build-dir-of-the-module, by default build/tovalux of this repository]
"""
import json
import os
import pathlib
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests")]  # the module and the package `reference`
SAMPLES = os.path.join(ROOT, "samples", "flow")
sys.path.insert(0, SAMPLES)

import flow_scans  # noqa: E402
from bench_support import ParsedJson, best_of  # noqa: E402
import tovalux  # noqa: E402
from reference import flow_forms  # noqa: E402

FORMS = [
    ("flow_detection_new_version", tovalux.flow_detection_new_version, flow_forms.flow_detection_new_version),
    ("flow_detection_matrix", tovalux.flow_detection_matrix, flow_forms.flow_detection_matrix),
]


def main():
    folder = pathlib.Path(tempfile.mkdtemp(prefix="flow_forms_bench_"))
    print("%-28s %-6s %8s | %9s %9s %6s | %9s %9s %6s | %s" % (
        "form", "coords", "json ms", "numpy ms", "module ms", "ratio", "numpy ms", "module ms", "ratio",
        "json share of the module call"))
    print("%-28s %-6s %8s | %-26s | %-26s |" % ("", "", "", "whole call", "without json.load"))
    cases = [("int", flow_scans.write_pattern(folder, "i", best=11)),
             ("float", flow_scans.write_pattern(folder, "f", best=11, floats=True)),
             ("sample", (os.path.join(SAMPLES, "table.json"), os.path.join(SAMPLES, "scan.json")))]
    for coords, paths in cases:

        def load():
            for p in paths:
                with open(p) as f:
                    json.load(f)

        json_time = best_of(load, 11)
        parsed = ParsedJson(paths)
        for name, ours, theirs in FORMS:
            assert ours(*paths) == theirs(*paths)
            t_numpy = best_of(lambda: theirs(*paths), 11)
            t_module = best_of(lambda: ours(*paths), 11)
            saved = (tovalux.json, flow_forms.json)
            tovalux.json = flow_forms.json = parsed
            try:
                assert ours(*paths) == theirs(*paths)
                a_numpy = best_of(lambda: theirs(*paths), 11)
                a_module = best_of(lambda: ours(*paths), 11)
            finally:
                tovalux.json, flow_forms.json = saved
            print("%-28s %-6s %8.1f | %9.1f %9.1f %6.2f | %9.2f %9.2f %6.1f | %.0f%%" % (
                name, coords, json_time * 1e3, t_numpy * 1e3, t_module * 1e3,
                t_numpy / t_module, a_numpy * 1e3, a_module * 1e3, a_numpy / a_module,
                100 * (t_module - a_module) / t_module))


if __name__ == "__main__":
    main()
