"""Where numpy runs the C library's routine for a float64 function (np.arctan,
np.sin, np.cos, np.exp, np.log, `**` on a float64 scalar and, through np.power's
float64 loop, on a float32 one), the module computes that routine itself. It decides so at start-up from numpy's record of itself: its
version, the CPU targets its loops were built for and those this CPU offers
(binding/libm_choice.h, tested on the records of the x86-64 hosts and the board).

The proof, on the host the suite runs on: numpy's function and the C library's
agree bit for bit on 100,000 inputs each (magnitudes from subnormal to the largest,
both signs, the specials), wherever the record says numpy runs the C library. A
function that numpy runs by a loop of its own here (AVX-512 on x86-64) is proven
in a child process whose numpy runs without those targets, where its record says
so. record_says_c_library is the module's rule, written out for reading the record
here; test_numpy_libm_record.py shows that the module's start-up follows the record.
"""
import ctypes
import json
import os
import subprocess
import sys

import numpy as np
import pytest

COUNT = 100_000
FUNCTIONS = {"arctan": "atan", "sin": "sin", "cos": "cos", "exp": "exp", "log": "log", "power": "pow",
             "float32 power": "pow"}
# The x86-64 targets whose float64 loops of these functions call the C library in
# numpy 1.24; `**` of a float64 scalar is numpy's scalar arithmetic, pow on every CPU.
C_LIBRARY_TARGETS = {"SSE", "SSE2", "SSE3", "SSSE3", "SSE41", "POPCNT", "SSE42", "AVX", "F16C", "FMA3", "AVX2"}


def record():
    from numpy.core import _multiarray_umath as umath
    return (np.__version__, list(umath.__cpu_baseline__), list(umath.__cpu_dispatch__),
            dict(umath.__cpu_features__))


def targets_of_its_own():
    """The targets numpy uses here whose loops are not the C library's."""
    _, baseline, dispatch, features = record()
    used = list(baseline) + [t for t in dispatch if features.get(t, True)]
    return [t for t in used if t not in C_LIBRARY_TARGETS]


def record_says_c_library(function):
    version = np.__version__.split(".")
    if version[:2] != ["1", "24"] or len(version) != 3 or not version[2].isdigit():
        return False
    return function == "power" or not targets_of_its_own()


def inputs(function):
    """100,000 float64 inputs: every magnitude of both signs, the range where the
    function is most used, subnormals and the specials."""
    rng = np.random.default_rng(sorted(FUNCTIONS).index(function))
    n = COUNT // 4
    tiny = np.finfo(np.float64).tiny
    specials = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 5e-324, -5e-324, tiny, -tiny, tiny / 3,
                         np.finfo(np.float64).max, -np.finfo(np.float64).max, np.finfo(np.float64).eps,
                         1.0, -1.0, 0.5, 2.0, np.pi, -np.pi, np.pi / 2, np.pi / 4, 709.78, 709.79, -745.2,
                         -745.1, 1e22, 1e300, 1e-300])
    everywhere = rng.choice([-1.0, 1.0], 2 * n) * 10.0 ** rng.uniform(-323.5, 308.2, 2 * n)
    subnormals = rng.choice([-1.0, 1.0], n // 5) * rng.integers(1, 2**52, n // 5) * 5e-324
    near = {"arctan": rng.uniform(-3, 3, n), "sin": rng.uniform(-20, 20, n), "cos": rng.uniform(-20, 20, n),
            "exp": rng.uniform(-750, 712, n), "log": rng.uniform(0, 1e4, n),
            "power": rng.uniform(-1, 1, n) * 10.0 ** rng.uniform(-160, 160, n),
            "float32 power": rng.uniform(-1, 1, n) * 10.0 ** rng.uniform(-45, 39, n)}[function]
    values = np.concatenate([specials, everywhere, subnormals, near])
    values = np.concatenate([values, rng.choice([-1.0, 1.0], COUNT - len(values)) * 10.0 ** rng.uniform(-8, 8, COUNT - len(values))])
    if function == "log":
        values = np.abs(values)
    assert len(values) == COUNT
    return values


def c_library():
    try:
        return ctypes.CDLL("libm.so.6")
    except OSError:
        return ctypes.CDLL(None)


def same(a, b):
    return a == b and np.signbit(a) == np.signbit(b) or (a != a and b != b)


def differences(function):
    """The inputs, out of 100,000, on which numpy's function and the C library's
    differ in any bit (nan against nan counts as the same)."""
    routine = getattr(c_library(), FUNCTIONS[function])
    routine.restype = ctypes.c_double
    routine.argtypes = [ctypes.c_double] * (2 if function.endswith("power") else 1)
    values = inputs(function)
    found = []
    with np.errstate(all="ignore"):
        if function.endswith("power"):
            # numpy's float64 or float32 scalar raised to a host int, as the analyses square.
            scalar = np.float32 if function == "float32 power" else np.float64
            for v in values.astype(scalar).tolist():
                got = scalar(v) ** 2
                if not same(got, routine(v, 2.0)):
                    found.append(v)
            return found
        ufunc = getattr(np, function)
        expected = [routine(v) for v in values.tolist()]
        arrays = ufunc(values)
        for v, a, e in zip(values.tolist(), arrays.tolist(), expected):
            if not same(a, e):
                found.append(v)
        # numpy's scalars take the same loop one element at a time.
        for v, e in zip(values[::20].tolist(), expected[::20]):
            if not same(float(ufunc(np.float64(v))), e):
                found.append(v)
    return found


@pytest.mark.parametrize("function", sorted(FUNCTIONS))
def test_c_library_is_numpys_where_the_record_says_so(function):
    if record_says_c_library(function):
        found = differences(function)
        assert found == [], "%s differs from the C library's on %d inputs, e.g. %r" % (
            function, len(found), found[:5])
        return
    # Proven in a child whose numpy leaves out its own targets and says so.
    own = targets_of_its_own()
    _, baseline, _, _ = record()
    if any(t in baseline for t in own):
        pytest.skip("numpy's own loops are in its baseline: %s" % own)
    env = dict(os.environ, NPY_DISABLE_CPU_FEATURES=" ".join(own))
    child = subprocess.run([sys.executable, os.path.abspath(__file__), function], env=env, capture_output=True,
                           text=True, cwd=os.path.dirname(os.path.abspath(__file__)))
    assert child.returncode == 0, child.stderr
    result = json.loads(child.stdout)
    assert result["c_library"], "the child's record still shows numpy's own loops: %s" % result
    assert result["differences"] == []


def main(argument):
    says = record_says_c_library(argument)
    print(json.dumps({"c_library": says, "own": targets_of_its_own(),
                      "differences": differences(argument)[:5] if says else None}))


if __name__ == "__main__":
    main(sys.argv[1])
