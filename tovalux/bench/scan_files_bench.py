"""The path-taking entry functions on realistic scan and point files (the samples
and generated files of 100-200 profiles of 800-2,000 points): each call against
json.load of the same files alone and against the plain Python + numpy rendering,
and the peak memory of a call against the size of its files; and the throughput
of flow_detection_new's own reader. Not a test.

    /usr/bin/python3 scan_files_bench.py [folder of the built module, by default build/tovalux of this repository]

Columns: module ms per call; json.load ms of its files alone; plain Python + numpy
ms; load/module (goal >= 5); plain/module (goal >= 10); the call's peak memory
(peak RSS of a fresh process during the call over its RSS just before) against
the size of its files (goal <= 2).
"""
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import timeit
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
BUILD = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else os.path.join(ROOT, "build", "tovalux")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tovalux", "tests")] + [os.path.join(ROOT, "samples", d)
                                                          for d in ("flow", "first_layer", "calib", "offset")]

import numpy as np  # noqa: E402

import tovalux  # noqa: E402
from board_bench import write_json  # noqa: E402
from file_outcomes import PLAIN  # noqa: E402  (the plain rendering of each entry)


def sample(*parts):
    return os.path.join(ROOT, "samples", *parts)


def cases(folder):
    import calib_scans
    import first_layer_scans
    import flow4_scans
    import flow_scans
    import offset_scans

    flow = (sample("flow", "table.json"), sample("flow", "scan.json"))
    t, s = flow_scans.pattern_scans(profiles=160, points=1801, seed=2)
    flow_big = (write_json(folder, "p_table.json", t), write_json(folder, "p_scan.json", s))
    t, s = flow_scans.pattern_scans(profiles=110, points=1401, seed=3, floats=True)
    flow_floats = (write_json(folder, "f_table.json", t), write_json(folder, "f_scan.json", s))
    for entry in ("flow_detection_new_version", "flow_detection_matrix"):
        yield entry, "samples", flow
        yield entry, "160 x 1801 ints", flow_big
        yield entry, "110 x 1401 floats", flow_floats
    yield "flow_detection_new_version_4node", "170 x 350..2000", flow4_scans.write(folder)
    yield "First_Layer_Detect_New", "samples", tuple(
        sample("first_layer", "first_layer_%s.json" % s) for s in ("bed", "print", "gcode"))
    bed, printed, gcode = first_layer_scans.make_layer(profiles=120, points=1000, gcode_points=20_000, seed=1)
    yield "First_Layer_Detect_New", "120 x 1000", tuple(first_layer_scans.write_layer(folder, bed, printed, gcode, "g"))
    yield "ai_laser_install_factory", "samples", (sample("calib", "install_table.json"),
                                                  sample("calib", "install_line.json"))
    t, l = calib_scans.install_scans(points=20_000, step=2)
    yield "ai_laser_install_factory", "2 x 20000", (write_json(folder, "i_table.json", t),
                                                    write_json(folder, "i_line.json", l))
    yield "offsetDxDy", "samples", (sample("offset", "laser_offset_correction_table_pc.temp"),
                                    sample("offset", "laser_offset_correction_scan_pc.temp"))
    t, s = offset_scans.make_offset_files(profiles=150, seed=1)
    yield "offsetDxDy", "150 x 1600", (write_json(folder, "o_table.temp", t), write_json(folder, "o_scan.temp", s))


def best_ms(call, repeat):
    return 1e3 * min(timeit.repeat(call, number=1, repeat=repeat))


def quiet(call):
    def run():
        np.random.seed(9)
        random.seed(9)
        with warnings.catch_warnings(), open(os.devnull, "w") as null:
            warnings.simplefilter("ignore")
            saved, sys.stdout = sys.stdout, null
            try:
                return call()
            finally:
                sys.stdout = saved
    return run


def peak_memory(entry, paths):
    """Peak RSS growth of one call in a fresh process, in bytes."""
    out = subprocess.run([sys.executable, __file__, BUILD, "--memory", entry] + list(paths),
                         capture_output=True, text=True, check=True)
    return int(out.stdout.split()[-1])


def status_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])


def memory_child(entry, paths):
    call = quiet(lambda: getattr(tovalux, entry)(*paths))
    # The module's start-up, numpy's and the host's first allocations come first.
    with tempfile.TemporaryDirectory() as folder:
        tiny = [write_json(folder, "t%d.json" % i, {} if "Detect" in entry or i else []) for i in range(len(paths))]
        try:
            quiet(lambda: getattr(tovalux, entry)(*tiny))()
        except Exception:
            pass
    # Writing 5 to clear_refs starts the peak (VmHWM) afresh at the present size.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = status_kb("VmRSS")
    call()
    print(1024 * (status_kb("VmHWM") - before))


def lenient_reader_throughput():
    """flow_detection_new on the sample texts with keys that name no profile: the
    call reads both texts with its own reader and finds nothing to analyse."""
    texts = []
    for name in ("table.json", "scan.json"):
        with open(sample("flow", name)) as f:
            texts.append(re.sub(r'"(table|scan)(\d+)"', r'"x\2"', f.read()))
    seconds = min(timeit.repeat(lambda: tovalux.flow_detection_new(*texts), number=1, repeat=15))
    print("flow_detection_new's reader: %.0f MB/s (%.1f MB of sample text in %.2f ms)" % (
        sum(map(len, texts)) / seconds / 1e6, sum(map(len, texts)) / 1e6, 1e3 * seconds))


def main():
    lenient_reader_throughput()
    print("%-34s %-18s %7s %9s %9s %9s %9s %8s %8s" % (
        "entry", "files", "MB", "module ms", "load ms", "plain ms", "load/mod", "plain/mod", "mem/size"))
    with tempfile.TemporaryDirectory() as folder:
        for entry, name, paths in cases(folder):
            size = sum(os.path.getsize(p) for p in paths)
            module = best_ms(quiet(lambda: getattr(tovalux, entry)(*paths)), 7)
            load = best_ms(lambda: [json.load(open(p)) for p in paths], 5)
            plain = best_ms(quiet(lambda: PLAIN[entry](*paths)), 2)
            memory = peak_memory(entry, paths)
            print("%-34s %-18s %7.2f %9.2f %9.2f %9.1f %9.1f %9.1f %8.2f" % (
                entry, name, size / 1e6, module, load, plain, load / module, plain / module, memory / size))
            sys.stdout.flush()


if __name__ == "__main__":
    if "--memory" in sys.argv:
        at = sys.argv.index("--memory")
        memory_child(sys.argv[at + 1], sys.argv[at + 2:])
    else:
        main()
