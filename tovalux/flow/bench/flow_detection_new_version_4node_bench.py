"""flow_detection_new_version_4node of the module against the same algorithm in
plain Python + numpy, on realistic four-node scans (170 profiles of 350 to 2,000
points, generated). Prints the best times of the whole call, of the analysis alone
(json.load handing out files parsed beforehand) and of the host's json.load of the
two files, and the ratios. Not a test.

    /usr/bin/python3 flow_detection_new_version_4node_bench.py [build-dir-of-the-module, by default build/tovalux of this repository]
"""
import json
import os
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests"), os.path.join(ROOT, "samples", "flow")]

import flow4_scans  # noqa: E402
from bench_support import ParsedJson, best_of  # noqa: E402
import tovalux  # noqa: E402
from reference import flow_4node  # noqa: E402


def main():
    folder = tempfile.mkdtemp(prefix="flow_4node_bench_")
    print("%-6s %7s | %9s %9s %6s %11s | %9s %9s %6s" % (
        "key", "json ms", "numpy ms", "module ms", "ratio", "module/json", "numpy ms", "module ms", "ratio"))
    print("%-6s %7s | %-40s | %-26s" % ("", "", "whole call", "analysis alone (without json.load)"))
    for seed, key in enumerate(["0.024", "0.04", "0.064", "0.08"]):
        paths = flow4_scans.write(folder, key, seed=seed)
        assert tovalux.flow_detection_new_version_4node(*paths) == flow_4node.flow_detection_new_version_4node(*paths)

        def load():
            for p in paths:
                with open(p) as f:
                    json.load(f)

        json_time = best_of(load, 15)
        whole_numpy = best_of(lambda: flow_4node.flow_detection_new_version_4node(*paths), 7)
        whole_module = best_of(lambda: tovalux.flow_detection_new_version_4node(*paths), 15)
        parsed = ParsedJson(paths)
        real_json = tovalux.json, flow_4node.json
        tovalux.json = flow_4node.json = parsed
        try:
            analysis_numpy = best_of(lambda: flow_4node.flow_detection_new_version_4node(*paths), 7)
            analysis_module = best_of(lambda: tovalux.flow_detection_new_version_4node(*paths), 51)
        finally:
            tovalux.json, flow_4node.json = real_json
        print("%-6s %7.1f | %9.1f %9.1f %5.1fx %10.2fx | %9.2f %9.2f %5.1fx" % (
            key, json_time * 1e3, whole_numpy * 1e3, whole_module * 1e3, whole_numpy / whole_module,
            whole_module / json_time, analysis_numpy * 1e3, analysis_module * 1e3, analysis_numpy / analysis_module))


if __name__ == "__main__":
    main()
