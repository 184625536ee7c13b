"""Every one of the module's 32 entry functions against its plain Python + numpy
rendering (tovalux/tests/reference), on the shipped samples and on generated inputs
of realistic size. Run by scripts/bench_board.sh under the board's emulated
interpreter (qemu-mipsel with the target root's python3 and numpy) or natively.
Not a test.

    <python3> board_bench.py [folder of the built module, by default build/tovalux of this repository] [--check]
                             [--only=entry,entry,...]

For each entry and input it prints:
  warm: the best time of several calls in this process, module and plain, and
        their ratio (plain / module: above 1 the module is faster);
  cold: the first call in a fresh interpreter, module and plain, and their ratio.
        numpy's import and the module's start-up (or the import of the plain
        rendering) come before the clock starts: each first call runs in a process
        forked from an interpreter that has imported numpy and nothing more;
  faults: minor page faults per call, module and plain: the growth of
        getrusage(RUSAGE_SELF).ru_minflt over the warm timing's calls (the call before
        them, which the comparison made, left out), over their number;
  peak/files, for the entries given paths: the peak memory of one call over the
        total size of the files it is given, module and plain. Each side's call runs
        in a fresh process forked as for the cold time, after the module's start-up
        (or the rendering's import) and one call of the entry on files of the same
        kinds holding nothing ("{}", "[]" or no line), which takes the first call's
        fixed costs (imports, start-up tables). Then 5 is written to
        /proc/self/clear_refs, which starts the peak resident size (VmHWM of
        /proc/self/status) afresh at the present one (VmRSS); the call's peak is VmHWM
        after the call less VmRSS before it, less the growth of RssFile over the call
        (the pages of the module's and the libraries' code and data files first touched
        by this call, which the kernel may drop and read again and which no later call
        adds): every page of memory the call touches counts, the storage the module
        keeps for later calls with it. Under the board's emulation the process is
        qemu-user's, whose own memory grows too as the call runs code for the first
        time: the buffer of its translated code (which the host backs with 2 MiB pages,
        so that it grows by 2 MiB at a time) and its own heap. Those are the mappings of
        /proc/self/smaps (the host process's, at the program's own addresses) that
        /proc/self/maps (qemu-user's answer: the emulated program's mappings alone)
        does not hold, and the growth of their anonymous memory over the call is taken
        off as well: a call whose own peak came before the last of that growth reads
        low by at most that growth, which the row prints after the module's figure
        ("emulator +2.1 MB"). The kernel's resident counts in /proc/self/status are
        summed lazily over its processors and may be some hundred KiB off, which is
        nothing beside the scan files but more than the installation test's files of
        40 and 80 kB (which may read below zero). Where clear_refs cannot be
        written, ru_maxrss of the fresh process stands in for VmHWM. The run starts by
        measuring a known size this way (a probe that touches 16 MiB) and prints it.
Each side's result (and what it printed) is checked equal to the other's before
it is timed; a row whose results differ says so, and the run ends with status 1.
--check only makes that comparison, without timing; --only=a,b measures just the entries named.

Next to each ratio stands the goal it is held to, with "ok" or "SHORT":
  on the board (a MIPS interpreter): warm >= 12x for the path-taking analyses,
  >= 5x for the other entries given a list or array of more than 100 points (the
  text readers, given a path, have their x86-64 goal only); cold >= 5x for every
  analysis (ANALYSES below);
  elsewhere (x86-64): warm >= 1.5x for every entry, >= 5x for the text readers;
  everywhere: peak/files <= 1.5 for the path-taking analyses (PATH_ANALYSES; the
  text readers' peak holds their result, the host's list of points, and has no goal).
The run ends with the list of the rows that fall short.
"""
import contextlib
import gc
import io
import json
import os
import pickle
import platform
import resource
import struct
import subprocess
import sys
import tempfile
import time
import timeit
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TESTS = os.path.join(ROOT, "tovalux", "tests")
SAMPLES = os.path.join(ROOT, "samples")
sys.path[:0] = [TESTS] + [os.path.join(SAMPLES, d) for d in ("flow", "first_layer", "calib", "offset")]

from bench_support import best_of_counted  # noqa: E402

# Where each entry's plain rendering lives (the package tovalux/tests/reference);
# ai_img_judge's is below.
PLAIN_MODULES = {
    "scan_core": ["open_point_xyz", "laser_level", "euclidean_distance", "euclidean_distance_jiasu", "linear_fit",
                  "first_layer_detect_linear_fit", "straight_line_equation_for_y", "readPoints", "readPointsPly",
                  "readXYZ"],
    "flow_forms": ["select_line", "flow_detection", "flow_detection_new_version", "flow_detection_matrix"],
    "flow_new": ["flow_detection_new"],
    "flow_4node": ["flow_detection_new_version_4node"],
    "first_layer": ["bed_pointcloud", "fit_plane", "point_to_plane_distance", "first_layer_detect_height",
                    "First_Layer_Detect_New"],
    "calib": ["TwoPointCalib", "linear_regression", "get_distance_from_point_to_line_arrary", "get_xy_offset",
              "pointcloud_fusion", "fill_pointcloud", "TwoPointCalibFuse", "ai_laser_install_factory"],
    "offset": ["getOffsetXYbyICP", "offsetDxDy"],
}

# The goals' classes of entries.
PATH_ANALYSES = {"flow_detection_new", "First_Layer_Detect_New", "flow_detection_new_version",
                 "flow_detection_new_version_4node", "flow_detection_matrix", "ai_laser_install_factory", "offsetDxDy"}
ANALYSES = PATH_ANALYSES | {"flow_detection", "first_layer_detect_height", "TwoPointCalib", "TwoPointCalibFuse",
                            "get_xy_offset", "getOffsetXYbyICP"}
TEXT_READERS = {"open_point_xyz", "readPoints", "readPointsPly", "readXYZ"}
ON_BOARD = platform.machine().startswith("mips")
PEAK_GOAL = 1.5  # a path-taking analysis's peak memory over its files' size


# ---- ai_img_judge ------------------------------------------------------------------

IMAGE_FOLDER = "/usr/data/ai_image"
plain_os = os  # the plain rendering's `os`, as the module's is its namespace's


def ai_img_judge():
    """The image folder's clean-up in plain Python."""
    file_names = plain_os.listdir(IMAGE_FOLDER)
    if len(file_names) <= 200:
        return None
    for file_name in file_names:
        if file_name in ("LaserIrImage1.jpg", "irImage2.jpg"):
            continue
        plain_os.remove(plain_os.path.join(IMAGE_FOLDER, file_name))
    return None


class ImageFolderOs:
    """`os` for both sides of ai_img_judge: lists a folder of the benchmark's own in
    place of the printer's image folder, and never removes anything."""
    path = os.path

    def __init__(self, folder):
        self.folder = folder

    def listdir(self, directory):
        assert directory == IMAGE_FOLDER, directory
        return os.listdir(self.folder)

    def remove(self, path):
        raise RuntimeError("the benchmark removes nothing: " + path)


def use_image_folder(side, folder):
    """Binds the stand-in `os` where each side looks `os` up."""
    global plain_os
    if side == "module":
        import tovalux
        tovalux.os = ImageFolderOs(folder)
    else:
        plain_os = ImageFolderOs(folder)


HOOKS = {"image_folder": use_image_folder}


# ---- the cases -----------------------------------------------------------------------

class Case:
    """One entry on one input: `args` as the host passes them; `points` is the
    number of points the call is given (0 for scalars and paths); `seeded` entries
    draw from numpy's generator, seeded before each call on both sides; `hook` is
    set-up both sides need (a name in HOOKS and its arguments)."""

    def __init__(self, entry, label, args, points=0, seeded=False, hook=None):
        self.entry, self.label, self.args = entry, label, args
        self.points, self.seeded, self.hook = points, seeded, hook


def sample(*parts):
    return os.path.join(SAMPLES, *parts)


def load(path):
    with open(path) as f:
        return json.load(f)


def write_json(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(json.dumps(data, separators=(",", ":")))
    return path


def mm(points):
    return [[p[0] / 1000, p[1] / 1000, p[2] / 1000] for p in points]


def flow_profile(points, seed):
    """A scanned profile across the flow test lines, in the raw unit (ints)."""
    rng = np.random.default_rng(seed)
    xs = np.round(np.linspace(-7500, 7500, points)).astype(int)
    zs = 30000 + 0.004 * xs + rng.integers(-3, 4, points)
    zs = np.where(((xs >= -2000) & (xs <= -800)) | ((xs >= 1000) & (xs <= 2350)), zs - 200, zs)
    return [[int(x), 7000, int(round(z))] for x, z in zip(xs, zs)]


def write_point_texts(folder, stem, points):
    """The three text forms of one point list: blank-separated, ASCII PLY, comma-separated."""
    lines = ["%s %s %s\n" % tuple(p) for p in points]
    blank, ply, comma = (os.path.join(folder, stem + ext) for ext in (".txt", ".ply", ".csv"))
    with open(blank, "w") as f:
        f.writelines(lines)
    with open(ply, "w") as f:
        f.write("ply\nformat ascii 1.0\nelement vertex %d\nproperty float x\nproperty float y\n"
                "property float z\nend_header\n" % len(points))
        f.writelines(lines)
    with open(comma, "w") as f:
        f.writelines("%s,%s,%s\n" % tuple(p) for p in points)
    return blank, ply, comma


def scan_file_points(points, seed):
    """Point-file rows as the scanner stores them: x and y ints, z with one decimal,
    a reading of 0.0 where there was none."""
    rng = np.random.default_rng(seed)
    rows = []
    for profile, count in enumerate(points):
        xs = np.round(np.linspace(-5000, 5000, count)).astype(int)
        zs = np.round(24900 + 0.002 * xs + rng.normal(0, 2, count), 1)
        zs[rng.choice(count, count // 100, replace=False)] = 0.0
        rows += [[int(x), 120000 + 100 * profile, float(z)] for x, z in zip(xs, zs)]
    return rows


def cases(folder):
    """Every entry's cases: the shipped samples and generated inputs of realistic
    size. Files the cases need are written into `folder`."""
    import calib_scans
    import first_layer_scans
    import offset_scans
    from reference import calib, first_layer, scan_core

    # ai_img_judge: a folder of 200 images, which it leaves alone.
    images = os.path.join(folder, "ai_image")
    os.mkdir(images)
    for i in range(200):
        open(os.path.join(images, "img_%04d.jpg" % i), "w").close()
    yield Case("ai_img_judge", "200 images, left alone", (), hook=("image_folder", images))

    # Point-file readers: the shipped profile in each text form, and a scan of 24
    # profiles of 1,500 points.
    with open(sample("points", "laser_profile.csv")) as f:
        shipped = [line.strip().split(",") for line in f]
    texts = {"sample (%d lines)" % len(shipped): write_point_texts(folder, "sample", shipped),
             "24 x 1500 lines": write_point_texts(folder, "scan", scan_file_points([1500] * 24, 1))}
    for label, (blank, ply, comma) in texts.items():
        yield Case("open_point_xyz", label, (blank,))
        yield Case("readPoints", label, (blank,))
        yield Case("readPointsPly", label, (ply,))
        yield Case("readXYZ", label, (comma,))

    # Line helpers and the laser level, on profiles as the analyses give them.
    flow_scan = load(sample("flow", "scan.json"))
    profile_csv = scan_core.readXYZ(sample("points", "laser_profile.csv")).tolist()
    profiles = {"sample scan9 (%d)" % len(flow_scan["scan9"]): flow_scan["scan9"],
                "generated (2000)": flow_profile(2000, 1)}
    yield Case("laser_level", "sample csv (%d)" % len(profile_csv), (profile_csv,), len(profile_csv))
    yield Case("laser_level", "generated (1500)", (flow_profile(1500, 2),), 1500)
    for label, profile in profiles.items():
        xs, zs = [p[0] for p in mm(profile)], [p[2] for p in mm(profile)]
        yield Case("linear_fit", label, (xs[:-50], zs[:-50]), len(xs) - 50)
        yield Case("flow_detection", label, (profile,), len(profile))
        yield Case("bed_pointcloud", label, (profile, [10.0, 20.0, 0.0]), len(profile))
    k, b = scan_core.linear_fit(xs, zs)
    yield Case("euclidean_distance", "one point", (k, b, (xs[7], zs[7])))
    yield Case("select_line", "2 x 16 widths", ([0.80 + 0.002 * i for i in range(16)],
                                                 [0.81 + 0.002 * i for i in range(16)], None))

    # The first-layer helpers, on a bed and a print profile in millimetres.
    bed, printed = load(sample("first_layer", "first_layer_bed.json")), load(sample("first_layer", "first_layer_print.json"))
    gcode = load(sample("first_layer", "first_layer_gcode.json"))
    g_bed, g_printed, g_gcode = first_layer_scans.make_layer(profiles=1, points=2000, gcode_points=5000, seed=4)
    layers = {"sample table0/scan0 (%d)" % len(bed["table0"]): (bed["table0"], printed["scan0"], gcode),
              "generated (2000)": (g_bed["table0"], g_printed["scan0"], g_gcode)}
    for label, (table, scan, cloud) in layers.items():
        table_mm, scan_mm = np.round(np.array(table) / 1000, 3), np.round(np.array(scan) / 1000, 3)
        k, b = scan_core.first_layer_detect_linear_fit(table_mm)
        n = len(scan)
        yield Case("first_layer_detect_linear_fit", label, (table_mm,), len(table))
        yield Case("straight_line_equation_for_y", label, (k, b, scan_mm[:, 0]), n)
        yield Case("euclidean_distance_jiasu", label, (k, b, np.array([scan_mm[:, 0], scan_mm[:, 2]]).T), n)
        both = mm(table) + mm(scan)
        xs, ys, zs = [p[0] for p in both], [p[1] for p in both], [p[2] for p in both]
        yield Case("fit_plane", label, (xs, ys, zs), len(both))
        yield Case("first_layer_detect_height", label, (table, scan, cloud), len(table) + n + len(cloud))
    plane = list(first_layer.fit_plane(xs, ys, zs))
    yield Case("point_to_plane_distance", "one point", ([xs[5], ys[5], zs[5]], plane))

    # Calibration: the two-point calibrations, fusion and gap filling, the x/y offset.
    pairs = {"sample (%d + %d)": (load(sample("calib", "two_point_scan_first.json")),
                                  load(sample("calib", "two_point_scan_second.json"))),
             "generated (%d + %d)": calib_scans.fuse_scans(points=2000, step=20, seed=5)}
    single = {"sample (%d)": load(sample("calib", "two_point_scan.json")),
              "generated (%d)": calib_scans.target_scan(points=2000, step=20, seed=6)}
    for label, scan in single.items():
        yield Case("TwoPointCalib", label % len(scan), (scan,), len(scan))
    for label, (first, second) in pairs.items():
        label, n = label % (len(first), len(second)), len(first) + len(second)
        records = [[{"x": p[0], "y": p[1], "z": p[2]} for p in pc] for pc in (first, second)]
        fused = calib.pointcloud_fusion(*records)
        yield Case("pointcloud_fusion", label, tuple(records), n)
        yield Case("fill_pointcloud", label + " fused", (fused,), len(fused))
        yield Case("TwoPointCalibFuse", label, (first, second), n)
    offsets = {"sample (%d + %d)": (load(sample("calib", "offset_reference.json")),
                                    load(sample("calib", "offset_target.json"))),
               "generated (%d + %d)": calib_scans.offset_scans(points=2000, step=20, seed=7)}
    for label, (reference, target) in offsets.items():
        x1, z1 = np.array([p[0] / 1000 for p in reference]), np.array([p[2] / 1000 for p in reference])
        x2, z2 = np.array([p[0] / 1000 for p in target]), np.array([p[2] / 1000 for p in target])
        a10, a11 = calib.linear_regression(x1, z1)
        yield Case("linear_regression", label.replace(" + %d", "") % len(x1), (x1, z1), len(x1))
        yield Case("get_distance_from_point_to_line_arrary", label.replace(" + %d", "") % len(x2),
                   (x2, z2, a11, -1, a10), len(x2))
        yield Case("get_xy_offset", label % (len(reference), len(target)), (reference, target, 30, 60),
                   len(reference) + len(target))

    # Offset correction on one profile: the shipped table and first scan profile,
    # and a profile only 60 % of which lies on a line (the line cleaning runs all
    # ten times).
    def working_unit(points):
        a = np.array([[float(v) / 1000 for v in p[:3]] for p in points])
        return a[a[:, 2] != 0]

    segment = working_unit(load(sample("offset", "laser_offset_correction_table_pc.temp")))[1:-2]
    scan0 = working_unit(load(sample("offset", "laser_offset_correction_scan_pc.temp"))["scan0"])
    yield Case("getOffsetXYbyICP", "sample (%d + %d)" % (len(segment), len(scan0)), (segment, scan0),
               len(segment) + len(scan0), seeded=True)
    rng = np.random.default_rng(0)
    x = np.linspace(-8, 8, 1600)
    z = np.full(1600, 25.0)
    z[960:] += rng.uniform(1, 5, 640)
    yield Case("getOffsetXYbyICP", "ten line fits (1600 + 1600)",
               (np.column_stack([x, np.full(1600, 100.0), np.full(1600, 25.0)]),
                np.column_stack([x, np.full(1600, 100.0), z])), 3200, seeded=True)

    # The path-taking analyses: the shipped files (realistic in size but for the first
    # layer's) and generated ones; the flow forms also on the sample scans with
    # decimal coordinates.
    flow = (sample("flow", "table.json"), sample("flow", "scan.json"))
    yield Case("flow_detection_new", "samples (110 x ~1015)", flow)
    decimal = []
    for path in flow:
        scans = {key: [[p[0] + 0.25, float(p[1]), p[2] + 0.5] for p in points] for key, points in load(path).items()}
        decimal.append(write_json(folder, "decimal_" + os.path.basename(path), scans))
    for entry in ("flow_detection_new_version", "flow_detection_matrix"):
        yield Case(entry, "samples (110 x ~1015)", flow)
        yield Case(entry, "samples, decimal coordinates", tuple(decimal))
    yield Case("flow_detection_new_version_4node", "samples (170 x 350..2000)",
               (sample("flow", "flow4_table.json"), sample("flow", "flow4_scan.json")))
    layer = tuple(sample("first_layer", "first_layer_%s.json" % s) for s in ("bed", "print", "gcode"))
    yield Case("First_Layer_Detect_New", "samples (30 x 500)", layer)
    yield Case("First_Layer_Detect_New", "samples, gaps", (layer[0], sample("first_layer", "first_layer_print_gaps.json"),
                                                           layer[2]))
    big = first_layer_scans.make_layer(profiles=40, points=1500, gcode_points=20_000, seed=1)
    yield Case("First_Layer_Detect_New", "generated 40 x 1500",
               tuple(first_layer_scans.write_layer(folder, *big, stem="layer")))
    yield Case("ai_laser_install_factory", "samples (2 x 1000)",
               (sample("calib", "install_table.json"), sample("calib", "install_line.json")))
    table, line = calib_scans.install_scans(points=2000, step=15, seed=8)
    yield Case("ai_laser_install_factory", "generated (2 x 2000)",
               (write_json(folder, "i_table.json", table), write_json(folder, "i_line.json", line)))
    yield Case("offsetDxDy", "samples (10 x 1600)", (sample("offset", "laser_offset_correction_table_pc.temp"),
                                                     sample("offset", "laser_offset_correction_scan_pc.temp")),
               seeded=True)
    os.mkdir(os.path.join(folder, "offset"))
    yield Case("offsetDxDy", "generated 12 x 1600",
               offset_scans.write_offset_files(os.path.join(folder, "offset"), profiles=12, dx=-0.2, dy=1.6, seed=2),
               seeded=True)


# ---- calling and comparing -----------------------------------------------------------

def function(side, entry):
    if side == "module":
        import tovalux
        return getattr(tovalux, entry)
    if entry == "ai_img_judge":
        return ai_img_judge
    module = next(m for m, entries in PLAIN_MODULES.items() if entry in entries)
    return getattr(__import__("reference." + module, fromlist=[entry]), entry)


def prepare(side, case):
    if case.hook:
        HOOKS[case.hook[0]](side, *case.hook[1:])
    fn, args = function(side, case.entry), case.args
    if case.seeded:
        def call():
            np.random.seed(1)
            return fn(*args)
        return call
    return lambda: fn(*args)


@contextlib.contextmanager
def quiet(out=None):
    """Printed lines go to `out` (by default nowhere), numpy's warnings are not shown."""
    with warnings.catch_warnings(), open(os.devnull, "w") as null:
        warnings.simplefilter("ignore")
        saved, sys.stdout = sys.stdout, out or null
        try:
            yield
        finally:
            sys.stdout = saved


def outcome(call):
    """What one call returns and prints, or the error it raises."""
    printed = io.StringIO()
    with quiet(printed):
        try:
            return ("returned", call(), printed.getvalue())
        except Exception as e:  # a case that fails must fail alike on both sides
            return ("raised", type(e).__name__, str(e))


def same(a, b):
    """Equal types and values, floats bit for bit."""
    if type(a) is not type(b):
        return False
    if isinstance(a, np.ndarray):
        return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()
    if isinstance(a, np.generic):
        return a.tobytes() == b.tobytes()
    if isinstance(a, float):
        return struct.pack("<d", a) == struct.pack("<d", b)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a == b


# ---- the first call in a fresh interpreter ------------------------------------------

# Runs in a fresh interpreter: imports numpy (timed), then forks once per request
# line ("<measure> <side> <case file>"); the child runs board_bench.<measure> (first_call
# or peak_call) and prints one line.
ZYGOTE = r"""
import os, sys, time
start = time.perf_counter()
import numpy
print("numpy", time.perf_counter() - start, flush=True)
sys.path[:0] = sys.argv[1:]
for request in sys.stdin:
    pid = os.fork()
    if pid == 0:
        try:
            import board_bench
            measure, *args = request.split()
            getattr(board_bench, measure)(*args)
        except BaseException:
            import traceback
            traceback.print_exc()
            print("failed", flush=True)
        finally:
            os._exit(0)
    os.waitpid(pid, 0)
"""


def first_call(side, case_file):
    """The first call of one case on one side; prints "<seconds> <import seconds>"."""
    case = Case.__new__(Case)
    with open(case_file, "rb") as f:
        case.__dict__.update(pickle.load(f))
    start = time.perf_counter()
    function(side, case.entry)  # the module's start-up, or the plain rendering's import
    imported = time.perf_counter() - start
    call = prepare(side, case)
    gc.disable()
    with quiet():
        start = time.perf_counter()
        try:
            call()
        except Exception:
            pass  # compared in the parent
        seconds = time.perf_counter() - start
    print(seconds, imported, flush=True)


def path_args(case):
    """The positions of the case's arguments that name files."""
    return [i for i, a in enumerate(case.args) if isinstance(a, str) and os.path.isfile(a)]


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s in /proc/self/status" % field)


def emulator_kib():
    """The anonymous memory of the emulator's own mappings, in KiB (see the docstring);
    0 where the interpreter runs on the machine itself."""
    if not ON_BOARD:
        return 0
    program = []
    with open("/proc/self/maps") as f:
        for line in f:
            start, end = line.split(None, 1)[0].split("-")
            program.append((int(start, 16), int(end, 16)))
    kib, emulator, shared = 0, False, False
    with open("/proc/self/smaps") as f:
        for line in f:
            if line[0] in "0123456789abcdef":  # a mapping; its fields' names are capitalised
                start, end = (int(v, 16) for v in line.split(None, 1)[0].split("-"))
                emulator = not any(s < end and start < e for s, e in program)
                shared = shared or not emulator
            elif emulator and line.startswith("Anonymous:"):
                kib += int(line.split()[1])
    if not shared:
        raise RuntimeError("the emulated program's mappings are not at the host's addresses")
    return kib


def peak_of(call):
    """The peak resident size reached during call() over the size just before it, less
    the growth of the file-backed pages (code touched for the first time) and of the
    emulator's own memory, and that growth of the emulator's, in bytes (see the
    docstring: VmHWM started afresh, or ru_maxrss)."""
    emulator_before = emulator_kib()
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        high = lambda: status_kib("VmHWM")
    except OSError:
        high = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    before, file_before = status_kib("VmRSS"), status_kib("RssFile")
    call()
    peak, file_after = high(), status_kib("RssFile")
    emulator = emulator_kib() - emulator_before
    return 1024 * (peak - before - (file_after - file_before) - emulator), 1024 * emulator


def peak_probe(side, size):
    """Measures a known size: a bytes object of `size` bytes, every page touched."""
    print(peak_of(lambda: b"\x01" * int(size))[0], size, flush=True)


def peak_call(side, case_file):
    """The peak memory of one call of one case on one side, in a fresh process;
    prints "<peak bytes> <bytes of the files> <bytes the emulator grew by>"."""
    case = Case.__new__(Case)
    with open(case_file, "rb") as f:
        case.__dict__.update(pickle.load(f))
    function(side, case.entry)
    empty = list(case.args)
    with tempfile.TemporaryDirectory(prefix="board_bench_empty_") as folder:
        for i in path_args(case):
            with open(case.args[i]) as f:
                first = f.read(1)
            empty[i] = os.path.join(folder, "%d_%s" % (i, os.path.basename(case.args[i])))
            with open(empty[i], "w") as f:
                f.write({"{": "{}", "[": "[]"}.get(first, ""))
        with quiet():
            for call in (prepare(side, Case(case.entry, case.label, tuple(empty), seeded=case.seeded)),
                         prepare(side, case)):
                gc.collect()
                gc.disable()
                try:
                    peak, emulator = peak_of(lambda: outcome(call))
                finally:
                    gc.enable()
    print(peak, sum(os.path.getsize(case.args[i]) for i in path_args(case)), emulator, flush=True)


class Zygote:
    def __init__(self, build):
        self.process = subprocess.Popen([sys.executable, "-c", ZYGOTE, HERE, build, TESTS], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.numpy_import = float(self.process.stdout.readline().split()[1])

    def ask(self, measure, side, case_file):
        self.process.stdin.write("%s %s %s\n" % (measure, side, case_file))
        self.process.stdin.flush()
        line = self.process.stdout.readline().split()
        if len(line) < 2:  # the child's traceback is on standard error
            raise RuntimeError("%s of %s in %s ended without a figure" % (measure, side, case_file))
        return tuple(float(v) for v in line)

    def first_call(self, side, case_file):
        return self.ask("first_call", side, case_file)

    def peak(self, side, case_file):
        """(peak bytes of one call, total bytes of its files, bytes the emulator grew by)."""
        return self.ask("peak_call", side, case_file)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


# ---- the table -------------------------------------------------------------------------

def goals(case):
    """(warm goal, cold goal) of a case; None where there is none."""
    if ON_BOARD:
        warm = 12 if case.entry in PATH_ANALYSES else 5 if case.points > 100 else None
        return warm, 5 if case.entry in ANALYSES else None
    return (5 if case.entry in TEXT_READERS else 1.5), None


def judged(ratio, goal):
    if goal is None:
        return "%7.1fx %-10s" % (ratio, "")
    return "%7.1fx %-10s" % (ratio, ">=%g %s" % (goal, "ok" if ratio >= goal else "SHORT"))


def ms(seconds):
    v = seconds * 1e3
    return "%.0f" % v if v >= 100 else "%.1f" % v if v >= 10 else "%.2f" % v if v >= 1 else "%.4f" % v


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def warm_time(call, first):
    """The best of several calls, and the minor page faults per call over them; `first`
    is the time of the call before, which the comparison made. Short calls are timed in
    batches (best_of), long ones one by one, fewer the longer they take."""
    faults = minor_faults()
    if first < 0.05:
        seconds, calls = best_of_counted(call, 5)
        return seconds, (minor_faults() - faults) / calls
    gc.collect()
    gc.disable()
    try:
        calls = 5 if first < 0.5 else 3 if first < 2 else 2
        seconds = min(timeit.repeat(call, number=1, repeat=calls))
        return seconds, (minor_faults() - faults) / calls
    finally:
        gc.enable()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    check_only = "--check" in sys.argv
    only = [a.split("=", 1)[1].split(",") for a in sys.argv[1:] if a.startswith("--only=")]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "tovalux"))
    sys.path.insert(0, build)
    import tovalux

    print("board_bench: %s, Python %s, numpy %s, module %s" % (
        platform.machine(), platform.python_version(), np.__version__, tovalux.__file__))
    print("load average %.2f %.2f %.2f; goals of %s" % (os.getloadavg() + ("the board" if ON_BOARD else "x86-64",)))
    failed = []
    short = {}  # (warm or cold, goal): the rows that fall short of it
    started = time.perf_counter()
    with tempfile.TemporaryDirectory(prefix="board_bench_") as folder:
        zygote = None if check_only else Zygote(build)
        if zygote:
            print("numpy's import in a fresh interpreter: %.0f ms" % (zygote.numpy_import * 1e3))
            measured, touched = zygote.ask("peak_probe", "-", str(16 << 20))
            print("peak measurement's probe: %.2f MiB touched, %.2f MiB measured" % (touched / 2**20, measured / 2**20))
            print("\n%-38s %-30s | %9s %9s %-18s | %9s %9s %-18s | %15s | %s" % (
                "entry", "input", "module ms", "plain ms", "   warm ratio", "module ms", "plain ms", "   cold ratio",
                "faults/call m p", "peak/files m p (MB of files)"))
        imports = []
        for number, case in enumerate(cases(folder)):
            if only and case.entry not in only[0]:
                continue
            ours, theirs = prepare("module", case), prepare("plain", case)
            start = time.perf_counter()
            result = outcome(ours)
            middle = time.perf_counter()
            plain_result = outcome(theirs)
            one_call = middle - start, time.perf_counter() - middle
            agree = same(result, plain_result)
            if not agree:
                failed.append((case.entry, case.label))
            if check_only:
                print("%-38s %-30s %9.1f %9.1f  %s %.60r" % (case.entry, case.label, one_call[0] * 1e3,
                                                             one_call[1] * 1e3, "same:" if agree else "DIFFER:",
                                                             result[:2]))
                continue
            if not agree:
                print("%-38s %-30s | RESULTS DIFFER: module %.200r, plain %.200r" % (
                    case.entry, case.label, result, plain_result))
                continue
            with quiet():
                (module_warm, module_faults), (plain_warm, plain_faults) = \
                    warm_time(ours, one_call[0]), warm_time(theirs, one_call[1])
            warm = module_warm, plain_warm
            case_file = os.path.join(folder, "case%d.pickle" % number)
            with open(case_file, "wb") as f:
                pickle.dump(case.__dict__, f)
            (module_cold, imported), (plain_cold, _) = zygote.first_call("module", case_file), \
                zygote.first_call("plain", case_file)
            imports.append(imported)
            ratios = warm[1] / warm[0], plain_cold / module_cold
            for kind, ratio, goal in zip(("warm", "cold"), ratios, goals(case)):
                if goal is not None and ratio < goal:
                    short.setdefault((kind, goal), []).append("%s (%s) %.1fx" % (case.entry, case.label, ratio))
            memory = ""
            if path_args(case):
                (module_peak, size, emulator), (plain_peak, _, _) = \
                    zygote.peak("module", case_file), zygote.peak("plain", case_file)
                goal = PEAK_GOAL if case.entry in PATH_ANALYSES else None
                if goal is not None and module_peak / size > goal:
                    short.setdefault(("peak/files", goal), []).append("%s (%s) %.2f" % (
                        case.entry, case.label, module_peak / size))
                memory = "%5.2f %5.2f (%.2f) %s%s" % (module_peak / size, plain_peak / size, size / 1e6,
                                                      "" if goal is None else "<=%g %s" % (
                                                          goal, "ok" if module_peak / size <= goal else "OVER"),
                                                      " emulator +%.1f MB" % (emulator / 1e6) if emulator else "")
            print("%-38s %-30s | %9s %9s %s | %9s %9s %s | %7.1f %7.1f | %s" % (
                case.entry, case.label, ms(warm[0]), ms(warm[1]), judged(ratios[0], goals(case)[0]),
                ms(module_cold), ms(plain_cold), judged(ratios[1], goals(case)[1]), module_faults, plain_faults,
                memory), flush=True)
        if zygote:
            zygote.close()
            imports.sort()
            print("\nthe module's start-up in a fresh interpreter (numpy imported): %.1f ms (median of %d)" % (
                imports[len(imports) // 2] * 1e3, len(imports)))
            for (kind, goal), rows in sorted(short.items()):
                print("short of %s %s %gx: %s" % (kind, "<=" if kind == "peak/files" else ">=", goal, "; ".join(rows)))
    print("%s in %.0f s; load average now %.2f %.2f %.2f" % (
        ("checked" if check_only else "measured", time.perf_counter() - started) + os.getloadavg()))
    if failed:
        print("results differ: " + ", ".join("%s (%s)" % f for f in failed))
        sys.exit(1)


if __name__ == "__main__":
    main()
