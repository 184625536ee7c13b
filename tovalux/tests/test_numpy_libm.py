"""The module's own numerics are numpy's, on the host the suite runs on.

Where numpy runs the C library's routine for a float64 function (np.arctan, np.sin,
np.cos, np.exp, np.log, `**` on a float64 scalar and, through np.power's float64 loop,
on a float32 one), the module computes that routine itself; elsewhere it calls numpy.
It decides so at start-up from numpy's record of itself (binding/libm_choice.h, tested
on the records of the x86-64 hosts and the board; test_numpy_libm_record.py shows that
the start-up follows the record).

Whichever way it goes, the module must give numpy's bits: the same inputs go to the
module (its `__numerics__`: what an analysis gets for np.arctan(k), k ** 2, ...) and
to numpy, 100,000 per function (magnitudes from subnormal to the largest, both signs,
the specials). The comparison runs with numpy as it runs here, and again in a child
whose numpy runs without its AVX-512 loops, where the module computes the C library's
routines (on x86-64 with those loops; elsewhere the child's numpy is this one). It is
one test for all seven functions, which the case stride of the emulated runs
(conftest.py) keeps whole: there it takes 20,000 inputs per function.

Run as a script (`test_numpy_libm.py`), the file is that child: it prints the
differences as JSON.
"""
import ctypes
import json
import os
import subprocess
import sys
import warnings

import numpy as np

if __name__ == "__main__":
    import conftest  # noqa: F401  (the module on sys.path)

FUNCTIONS = ("arctan", "sin", "cos", "exp", "log", "power", "float32 power")
C_NAMES = {"arctan": "atan", "sin": "sin", "cos": "cos", "exp": "exp", "log": "log", "power": "pow",
           "float32 power": "pow"}
COUNT = 100_000 if int(os.environ.get("TOVALUX_CASE_STRIDE", "1")) <= 1 else 20_000
AVX512_OFF = {"NPY_DISABLE_CPU_FEATURES": "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL"}


def avx512_routines_on():
    from numpy.core._multiarray_umath import __cpu_features__
    return bool(__cpu_features__.get("AVX512_SKX") or __cpu_features__.get("AVX512F"))


def inputs(function, count=COUNT):
    """float64 inputs: every magnitude of both signs, the range where the function
    is most used, subnormals and the specials."""
    rng = np.random.default_rng(FUNCTIONS.index(function))
    n = count // 4
    tiny = np.finfo(np.float64).tiny
    specials = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 5e-324, -5e-324, tiny, -tiny, tiny / 3,
                         np.finfo(np.float64).max, -np.finfo(np.float64).max, np.finfo(np.float64).eps,
                         1.0, -1.0, 0.5, 2.0, np.pi, -np.pi, np.pi / 2, np.pi / 4, 709.78, 709.79, -745.2,
                         -745.1, 1e22, 1e300, 1e-300])
    everywhere = rng.choice([-1.0, 1.0], 2 * n) * 10.0 ** rng.uniform(-323.5, 308.2, 2 * n)
    subnormals = rng.choice([-1.0, 1.0], n // 5) * rng.integers(1, 2**52, n // 5) * 5e-324
    values = np.concatenate([specials, everywhere, subnormals, quiet_inputs(function, n, rng)])
    rest = count - len(values)
    values = np.concatenate([values, rng.choice([-1.0, 1.0], rest) * 10.0 ** rng.uniform(-8, 8, rest)])
    return np.abs(values) if function == "log" else values


def quiet_inputs(function, count, rng=None):
    """Inputs in the range where the function is most used, on which the C library's
    routine raises no floating-point flag but inexact."""
    rng = rng if rng is not None else np.random.default_rng(100 + FUNCTIONS.index(function))
    return {"arctan": lambda: rng.uniform(-3, 3, count), "sin": lambda: rng.uniform(-20, 20, count),
            "cos": lambda: rng.uniform(-20, 20, count), "exp": lambda: rng.uniform(-700, 700, count),
            "log": lambda: 10.0 ** rng.uniform(-300, 300, count),
            "power": lambda: rng.choice([-1.0, 1.0], count) * 10.0 ** rng.uniform(-100, 100, count),
            "float32 power": lambda: rng.choice([-1.0, 1.0], count) * 10.0 ** rng.uniform(-18, 18, count)}[function]()


def scalars(function, values):
    """The inputs as the analyses hand them over: float32 ones for the float32 square."""
    values = np.asarray(values, dtype=np.float64)
    with np.errstate(over="ignore"):  # the largest ones become float32's inf
        return (values.astype(np.float32) if function == "float32 power" else values).tolist()


def numpy_results(function, values):
    """numpy's own, on its scalars: np.<function>(np.float64(v)), np.float64(v) ** 2,
    np.float32(v) ** 2."""
    with np.errstate(all="ignore"):
        if function == "power":
            return [float(np.float64(v) ** 2) for v in values]
        if function == "float32 power":
            return [float(np.float32(v) ** 2) for v in values]
        ufunc = getattr(np, function)
        return [float(ufunc(np.float64(v))) for v in values]


def module_results(function, values):
    import tovalux  # imported at the first use: test_numpy_libm_record.py forges numpy's record first
    with np.errstate(all="ignore"), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tovalux.__numerics__(function, values)


def c_library_results(function, values):
    try:
        library = ctypes.CDLL("libm.so.6")
    except OSError:
        library = ctypes.CDLL(None)
    routine = getattr(library, C_NAMES[function])
    routine.restype = ctypes.c_double
    if function.endswith("power"):
        routine.argtypes = [ctypes.c_double] * 2
        return [routine(v, 2.0) for v in values]
    routine.argtypes = [ctypes.c_double]
    return [routine(v) for v in values]


def same(a, b):
    return a == b and np.signbit(a) == np.signbit(b) or (a != a and b != b)


def apart(values, got, expected):
    """The inputs on which two lists of results differ in any bit (nan against nan
    counts as the same)."""
    return [v for v, a, b in zip(values, got, expected) if not same(a, b)]


def differences():
    """Per function, the first inputs on which the module's results differ from numpy's."""
    found = {}
    for function in FUNCTIONS:
        values = scalars(function, inputs(function))
        differing = apart(values, module_results(function, values), numpy_results(function, values))
        if differing:
            found[function] = "%d inputs, e.g. %r" % (len(differing), differing[:5])
    return found


def test_module_computes_as_numpy_here():
    assert differences() == {}


def test_module_computes_as_numpy_without_its_avx512_loops():
    """numpy without its AVX-512 loops runs the C library's routines, and so does the
    module then, by its own computation."""
    if not avx512_routines_on():
        assert differences() == {}  # the child's numpy would be this one
        return
    child = subprocess.run([sys.executable, os.path.abspath(__file__)], env=dict(os.environ, **AVX512_OFF),
                           capture_output=True, text=True, cwd=os.path.dirname(os.path.abspath(__file__)))
    assert child.returncode == 0, child.stderr
    result = json.loads(child.stdout)
    assert result["avx512_routines_on"] is False, "the child's numpy still runs its AVX-512 loops"
    assert result["differences"] == {}


if __name__ == "__main__":
    print(json.dumps({"avx512_routines_on": avx512_routines_on(), "differences": differences()}))
