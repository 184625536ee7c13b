"""The calibration entries of the module (TwoPointCalibFuse and its two callees
called on their own, TwoPointCalib, get_xy_offset and linear_regression,
ai_laser_install_factory) against the same algorithms in plain Python + numpy, on
realistic synthetic scans. Prints the times and the ratios. Not a test.

    /usr/bin/python3 bench_calib.py [build-dir-of-the-module, by default build/tovalux of this repository]

The installation test reads its two files with the host's json.load on both sides;
its second line times the analysis alone: the module's `json` (looked up at each
call) then hands out the parsed lists, and the rendering's analysis takes them
directly (its file opens are subtracted).
"""
import json
import os
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests"), os.path.join(ROOT, "samples", "calib")]

import calib_scans as scans  # noqa: E402
import numpy as np  # noqa: E402
from bench_support import ParsedJson, best_of  # noqa: E402
import tovalux  # noqa: E402
from reference import calib as reference  # noqa: E402


def row(name, t_ref, t_mod):
    print("%-44s %10.3fms %10.3fms %8.1fx" % (name, t_ref * 1e3, t_mod * 1e3, t_ref / t_mod))


def main():
    print("%-44s %12s %12s %9s" % ("case", "numpy", "module", "ratio"))
    for points, step in ((1_000, 40), (4_000, 10), (10_000, 4)):
        first, second = scans.fuse_scans(points=points, step=step, seed=points)
        assert tovalux.TwoPointCalibFuse(first, second) == reference.TwoPointCalibFuse(first, second)
        row("TwoPointCalibFuse, 2 x %d points" % points,
            best_of(lambda: reference.TwoPointCalibFuse(first, second), 7),
            best_of(lambda: tovalux.TwoPointCalibFuse(first, second), 7))
    for points, step in ((1_000, 40), (10_000, 4)):
        first, second = scans.fuse_scans(points=points, step=step, seed=points)
        records = [[{"x": p[0], "y": p[1], "z": p[2]} for p in scan] for scan in (first, second)]
        fused = reference.pointcloud_fusion(*records)
        assert tovalux.pointcloud_fusion(*records) == fused
        row("pointcloud_fusion, 2 x %d records" % points,
            best_of(lambda: reference.pointcloud_fusion(*records), 7),
            best_of(lambda: tovalux.pointcloud_fusion(*records), 7))
        assert tovalux.fill_pointcloud(fused) == reference.fill_pointcloud(fused)
        row("fill_pointcloud, %d records" % len(fused),
            best_of(lambda: reference.fill_pointcloud(fused), 7), best_of(lambda: tovalux.fill_pointcloud(fused), 7))
    for points in (1_000, 10_000):
        scan = scans.target_scan(points=points, step=40_000 // points, seed=points)
        assert tovalux.TwoPointCalib(scan) == reference.TwoPointCalib(scan)
        row("TwoPointCalib, %d points" % points,
            best_of(lambda: reference.TwoPointCalib(scan), 7), best_of(lambda: tovalux.TwoPointCalib(scan), 7))
    for points in (400, 1_000, 2_000):
        ref, target = scans.offset_scans(points=points, step=40_000 // points, seed=points)
        assert tovalux.get_xy_offset(ref, target, 30, 60) == reference.get_xy_offset(ref, target, 30, 60)
        row("get_xy_offset, 2 x %d points" % points,
            best_of(lambda: reference.get_xy_offset(ref, target, 30, 60), 7),
            best_of(lambda: tovalux.get_xy_offset(ref, target, 30, 60), 7))
    for points in (400, 2_000):
        ref, _ = scans.offset_scans(points=points, step=40_000 // points, seed=points)
        x = np.array([p[0] / 1000 for p in ref])
        z = np.array([p[2] / 1000 for p in ref])
        assert (tovalux.linear_regression(x, z) == reference.linear_regression(x, z)).all()
        row("linear_regression, %d samples" % points,
            best_of(lambda: reference.linear_regression(x, z), 7), best_of(lambda: tovalux.linear_regression(x, z), 7))
    folder = tempfile.mkdtemp(prefix="calib_bench_")
    for points in (400, 1_000, 2_000):
        table, line = scans.install_scans(points=points, step=30_000 // points, seed=points)
        paths = []
        for name, data in (("table.json", table), ("line.json", line)):
            paths.append(os.path.join(folder, name))
            scans.write_json(folder, name, data)
        assert tovalux.ai_laser_install_factory(*paths) == reference.ai_laser_install_factory(*paths)

        t_ref = best_of(lambda: reference.ai_laser_install_factory(*paths), 7)
        t_mod = best_of(lambda: tovalux.ai_laser_install_factory(*paths), 7)
        row("ai_laser_install_factory, 2 x %d points" % points, t_ref, t_mod)

        def opens():
            for p in paths:
                with open(p, "r"):
                    pass

        tovalux.json = ParsedJson(paths)
        try:
            t_open = best_of(opens, 7)
            t_mod = best_of(lambda: tovalux.ai_laser_install_factory(*paths), 7) - t_open
        finally:
            tovalux.json = json
        row("  the analysis alone", best_of(lambda: reference.install_verdict(table, line), 7), t_mod)
        # The bed line is numpy's polyfit on both sides, a floor under the module's time.
        x = np.array([p[0] for p in table[50:-50]], float)
        z = np.array([p[2] for p in table[50:-50]], float)
        print("  of which np.polyfit of the bed rows %22.3fms" % (best_of(lambda: np.polyfit(x, z, 1), 7) * 1e3))
        for p in paths:
            os.remove(p)
    os.rmdir(folder)


if __name__ == "__main__":
    main()
