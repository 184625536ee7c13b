"""Where numpy picks its routine by the CPU at run time (`**` on numpy scalars,
arctan, sin, cos, ...), the module takes the value from the host's numpy, so that
its results equal the plain renderings bit for bit on any machine.

Every case of the table runs twice: in this process, under numpy as it runs here
(its AVX-512 routines, where the CPU has them, differ from the C library in the
last bit), and again in a child process with those routines switched off.

Run as a script (`test_numpy_dispatch.py CASES_FILE`), the file is that child: it
compares the cases pickled in CASES_FILE and prints the outcome as JSON.
"""
import functools
import json
import os
import pickle
import subprocess
import sys
import warnings

import numpy as np
import pytest

if __name__ == "__main__":
    import conftest  # noqa: F401  (the module and the renderings on sys.path)

import first_layer_scans
import tovalux
from exact import bits
from made_once import made_once
from reference import first_layer as first_layer_reference
from reference import flow_forms as flow_reference
from reference import scan_core as reference

AVX512_OFF = {"NPY_DISABLE_CPU_FEATURES": "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL"}
# Under emulation (TOVALUX_CASE_STRIDE, see conftest.py) the searches draw a share of
# their inputs.
SEARCH_SIZE = 100_000 // max(1, int(os.environ.get("TOVALUX_CASE_STRIDE", "1")))


def avx512_routines_on():
    from numpy.core._multiarray_umath import __cpu_features__
    return bool(__cpu_features__.get("AVX512_SKX"))


def outcome(function, *args):
    """A call's result, or its error, as compared (warnings are ignored: compare())."""
    try:
        return bits(function(*args))
    except Exception as e:
        return ("error", type(e).__name__, str(e))


# ---- building the cases (in this process; the child gets them pickled) -----------

def float32_square_differs(sx):
    """numpy's square of a float32 sum against the exact square."""
    s = np.float32(sx)
    return s ** 2 != float(s) * float(s)


def float64_square_differs(sx):
    """numpy's scalar square of a float64 sum against the exact square."""
    s = np.float64(sx)
    return s ** 2 != s * s


def fit_datasets(n, scale, seed):
    """Bed-like lines of n points at one scale: a dozen random ones, and the first
    ones whose float32 or float64 sum of x numpy squares apart from the exact
    square (float32 ones only where numpy has its AVX-512 routines: elsewhere it
    squares a float32 by the C library's pow, test_numpy_libm.py, and none differ)."""
    rng = np.random.default_rng(seed)
    datasets = []

    def draw():
        centre = rng.uniform(-2, 2)
        x = np.sort(centre + rng.uniform(-1, 1, n)) * scale
        z = (rng.uniform(-1, 1) + rng.uniform(-0.05, 0.05) * x / scale + rng.normal(0, 1e-3, n)) * scale
        return x, z

    for _ in range(12):
        datasets.append(("random",) + draw())
    searches = [("float64 square", float64_square_differs)]
    if avx512_routines_on():
        searches.insert(0, ("float32 square", float32_square_differs))
    for kind, differs in searches:
        for _ in range(20_000):
            x, z = draw()
            if differs(np.sum(x)):
                datasets.append((kind,) + (x, z))
                break
    return datasets


def bed_line_with_pow_square(rng):
    """A steep bare-bed profile whose polyfit slope k has k ** 2 != k * k. On a
    flatter bed the last bit of k ** 2 is lost in k ** 2 + 1; near z = 0, z is fine
    enough to fall between the two borders."""
    xs = np.arange(-6000, 6001, 1000)
    while True:
        tilt = rng.choice([-1, 1]) * rng.uniform(0.7, 3)
        offset = rng.uniform(-20, 20)
        table = [[int(x), 0, float(offset + tilt * x)] for x in xs]
        a = np.array(table)
        k, b = np.polyfit(a[:, 0], a[:, 2], 1)
        if k ** 2 != k * k:
            return table, k, b


def border_point(k, b):
    """A point below the line, in node 2 of the matrix form, whose distance is above
    75 by numpy's k ** 2 and not by k * k, or the other way round; None when there
    is none near the border."""
    x = np.arange(-1100.0, 900.0, 0.5)
    z = k * x + b - 75 * np.sqrt(k * k + 1)
    for _ in range(64):
        z = np.nextafter(z, np.inf)
    for _ in range(128):
        by_pow = np.abs(z - (k * x + b)) / np.sqrt(k ** 2 + 1) > 75
        by_product = np.abs(z - (k * x + b)) / np.sqrt(k * k + 1) > 75
        apart = np.flatnonzero(by_pow != by_product)
        if len(apart):
            return [float(x[apart[0]]), 0, float(z[apart[0]])]
        z = np.nextafter(z, -np.inf)
    return None


def matrix_files(folder, seed):
    """Ten lines over one steep bed; line 8 holds the largest kept x (the one peak).
    Its node 1 spans 1400 ("0.02"); its node 2 spans 1350 ("0.022") when its point
    on the 75 border is kept, and 0 when it is not."""
    rng = np.random.default_rng(seed)
    border = None
    while border is None:
        table, k, b = bed_line_with_pow_square(rng)
        border = border_point(k, b)
    below = lambda x: float(k * x + b - 1000)  # noqa: E731  (clearly kept)
    tables, scans = {}, {}
    for i in range(10):
        largest = 4000 if i == 8 else 3000
        kept = [[largest - 1400, 0, below(largest - 1400)], [largest, 0, below(largest)]]
        if i == 8:  # node 2: 1350 with the border point, 0 without it
            kept += [[border[0] - 1350, 0, below(border[0] - 1350)], border]
        else:
            kept += [[-2000, 0, below(-2000)], [-1000, 0, below(-1000)]]
        tables["table%d" % i] = table
        scans["scan%d" % i] = table + kept
    paths = os.path.join(folder, "table%d.json" % seed), os.path.join(folder, "scan%d.json" % seed)
    for path, obj in zip(paths, (tables, scans)):
        with open(path, "w") as f:
            f.write(json.dumps(obj))
    return paths


def tilted_profile(tilt, seed, points=1400):
    """A raw single profile over a tilted bed with two printed test lines."""
    rng = np.random.default_rng(seed)
    rows = []
    for j in range(points):
        x = -6000 + 10 * j
        z = 30000 + tilt * x + rng.integers(-3, 4)
        if -2000 <= x <= -650 or 1000 <= x <= 2350:
            z -= 120 + rng.integers(-4, 5)
        rows.append([x, 7000, int(round(z))])
    return rows


def search_inputs(seed, size=SEARCH_SIZE):
    """Random sums of x over 1e-3 .. 1e6 and random z, one two-point line each."""
    rng = np.random.default_rng(seed)
    sums = rng.uniform(-1, 1, size) * 10.0 ** rng.uniform(-3, 6, size)
    zs = rng.uniform(-1, 1, (size, 2)) * 10.0 ** rng.uniform(-3, 6, (size, 1))
    return sums, zs


def build_cases(folder):
    cases = {}
    for n in (2, 3, 64, 300):
        cases["line fits, %d points" % n] = ("fits", [
            (scale,) + data for e, scale in enumerate(10.0 ** np.arange(-3, 7))
            for data in fit_datasets(n, scale, seed=1000 * n + e)])
    cases["matrix form, distance denominator"] = ("matrix", [matrix_files(folder, seed) for seed in range(3)])
    cases["single profile on tilted beds"] = ("single", [
        tilted_profile(tilt, seed) for seed, tilt in enumerate((0.004, -0.004, 0.03, -0.2, 0.7))])
    layers = []
    for seed in range(3):
        bed, printed, gcode = first_layer_scans.make_layer(profiles=12, points=300, seed=seed)
        layers.append(first_layer_scans.write_layer(folder, bed, printed, gcode, stem="layer%d" % seed))
    cases["first-layer verdict on tilted beds"] = ("first_layer", layers)
    cases["search: float64 square in linear_fit"] = ("search_linear_fit", search_inputs(1))
    cases["search: float32 square in first_layer_detect_linear_fit"] = ("search_first_layer_fit", search_inputs(2))
    return cases


# ---- comparing (in this process and in the child) --------------------------------

def compare_fits(datasets):
    differences = []
    for scale, kind, x, z in datasets:
        points = np.column_stack((x, np.full(len(x), 7.0), z))
        for name, function, args, rendering in (
                ("linear_fit of lists", tovalux.linear_fit, (x.tolist(), z.tolist()), reference.linear_fit),
                ("linear_fit of arrays", tovalux.linear_fit, (x, z), reference.linear_fit),
                ("first_layer_detect_linear_fit of an array", tovalux.first_layer_detect_linear_fit, (points,),
                 reference.first_layer_detect_linear_fit),
                ("first_layer_detect_linear_fit of a list", tovalux.first_layer_detect_linear_fit,
                 (points.tolist(),), reference.first_layer_detect_linear_fit)):
            got, expected = outcome(function, *args), outcome(rendering, *args)
            if got != expected:
                differences.append("%s, scale %g, %s: %r != %r" % (name, scale, kind, got, expected))
    return differences


def compare_each(function, rendering, inputs, describe):
    differences = []
    for args in inputs:
        got, expected = outcome(function, *args), outcome(rendering, *args)
        if got != expected:
            differences.append("%s: %r != %r" % (describe(args), got, expected))
    return differences


def compare_search(fit, rendering, make_args, inputs):
    sums, zs = inputs
    differences = []
    for sx, z in zip(sums.tolist(), zs.tolist()):
        args = make_args(sx, z)
        got, expected = outcome(fit, *args), outcome(rendering, *args)
        if got != expected:
            differences.append("sum of x %r: %r != %r" % (sx, got, expected))
            if len(differences) == 20:
                break
    return differences


COMPARE = {
    "fits": compare_fits,
    "matrix": lambda paths: compare_each(tovalux.flow_detection_matrix, flow_reference.flow_detection_matrix,
                                         paths, lambda args: os.path.basename(args[0])),
    "single": lambda profiles: compare_each(tovalux.flow_detection, flow_reference.flow_detection,
                                            [(p,) for p in profiles], lambda args: "profile z0 %r" % args[0][0][2]),
    "first_layer": lambda layers: compare_each(tovalux.First_Layer_Detect_New,
                                               first_layer_reference.First_Layer_Detect_New,
                                               layers, lambda args: os.path.basename(args[0])),
    # Two points (sx, 0) per line: the sum of x is sx itself, its square is what differs.
    "search_linear_fit": lambda inputs: compare_search(tovalux.linear_fit, reference.linear_fit,
                                                       lambda sx, z: ([sx, 0.0], z), inputs),
    "search_first_layer_fit": lambda inputs: compare_search(
        tovalux.first_layer_detect_linear_fit, reference.first_layer_detect_linear_fit,
        lambda sx, z: (np.array([[sx, 0.0, z[0]], [0.0, 0.0, z[1]]]),), inputs),
}


def compare(case):
    kind, inputs = case
    # flow_detection prints its widths; the warnings are not what is compared here.
    with open(os.devnull, "w") as quiet, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        stdout, sys.stdout = sys.stdout, quiet
        try:
            return COMPARE[kind](inputs)
        finally:
            sys.stdout = stdout


# ---- the two runs -----------------------------------------------------------------

@pytest.fixture(scope="module")
def cases():
    return made_once("dispatch", lambda folder: build_cases(str(folder)))


@pytest.fixture(scope="module")
def as_numpy_runs_here(cases):
    """A case's differences compared in this process, by case name (each case compared once)."""
    return functools.lru_cache(maxsize=None)(lambda name: compare(cases[name]))


@pytest.fixture(scope="module")
def with_avx512_off(request, cases, as_numpy_runs_here, tmp_path_factory):
    """Every case this run tests with them off compared once more in a child process
    whose numpy runs without its AVX-512 routines; the child's differences by case name.
    Where numpy runs none here (not an x86 processor with them), that child's numpy is
    this one: its outcome is this process's."""
    if not avx512_routines_on():
        return as_numpy_runs_here
    names = {item.callspec.params["name"] for item in request.session.items
             if item.originalname == "test_with_avx512_routines_off"}
    cases_file = tmp_path_factory.mktemp("child") / "cases.pickle"
    cases_file.write_bytes(pickle.dumps({name: cases[name] for name in names}))
    env = dict(os.environ, **AVX512_OFF)
    child = subprocess.run([sys.executable, os.path.abspath(__file__), str(cases_file)], env=env,
                           cwd=os.path.dirname(os.path.abspath(__file__)), capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    result = json.loads(child.stdout)
    assert result["avx512_routines_on"] is False, "the child's numpy still runs its AVX-512 routines"
    return result["differences"].__getitem__


def case_names():
    names = ["line fits, %d points" % n for n in (2, 3, 64, 300)]
    names += ["matrix form, distance denominator", "single profile on tilted beds",
              "first-layer verdict on tilted beds", "search: float64 square in linear_fit",
              "search: float32 square in first_layer_detect_linear_fit"]
    return names


@pytest.mark.parametrize("name", case_names())
def test_as_numpy_runs_here(as_numpy_runs_here, name):
    assert as_numpy_runs_here(name) == []


@pytest.mark.parametrize("name", case_names())
def test_with_avx512_routines_off(with_avx512_off, name):
    assert with_avx512_off(name) == []


def test_table_holds_the_squares_that_differ(cases):
    """The fit cases hold sums that numpy squares apart from the exact square, at
    every size: float64 ones on every machine, float32 ones where numpy has its
    AVX-512 routines."""
    for n in (2, 3, 64, 300):
        kinds = {kind for _, kind, _, _ in cases["line fits, %d points" % n][1]}
        assert "float64 square" in kinds
        assert ("float32 square" in kinds) == avx512_routines_on()


@pytest.mark.parametrize("x, y", [
    ([1e153] * 100, [1.0] * 100),  # Sx ** 2 overflows, among products that overflow too
    ([3e153, 1e150], [0.5, 1.0]),  # a square that only just stays finite
    ([float("inf"), 1.0], [1.0, 2.0]),
    ([float("nan"), 1.0], [1.0, 2.0]),
])
def test_squares_outside_numpy_keep_the_warnings_in_order(x, y):
    """A square that overflows, or of inf or nan, is the same on every routine; the
    module computes it itself, and numpy's warnings come in numpy's order."""
    def with_warnings(function):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = bits(function(x, y))
        return result, [(w.category, str(w.message)) for w in caught]
    assert with_warnings(tovalux.linear_fit) == with_warnings(reference.linear_fit)


def main(cases_file):
    with open(cases_file, "rb") as f:
        cases = pickle.load(f)
    differences = {name: compare(case) for name, case in cases.items()}
    print(json.dumps({"avx512_routines_on": avx512_routines_on(), "differences": differences}))


if __name__ == "__main__":
    main(sys.argv[1])
