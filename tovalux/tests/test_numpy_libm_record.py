"""The record, not the CPU, decides where the module computes the C library's
routine (binding/libm_choice.h): on a host whose numpy squares a float32 scalar by
a loop of its own (np.power's AVX-512 loop), the module fits as numpy does, and a
module started on the same numpy with the board's record fits apart from it. Where
numpy squares by the C library's pow there is nothing to tell apart: skipped.

Run as a script (`test_numpy_libm_record.py`), the file is the child that starts
the module on the board's record and prints its outcome as JSON.
"""
import ctypes
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import test_numpy_libm as libm


def square_fits(count=20_000):
    """Two-point lines (sx, 0, z0), (0, 0, z1) for first_layer_detect_linear_fit,
    whose float32 sum of x numpy squares apart from the C library's pow: the ones
    numpy's own loop of np.power computes otherwise."""
    power = libm.c_library().pow
    power.restype = ctypes.c_double
    power.argtypes = [ctypes.c_double] * 2
    rng = np.random.default_rng(5)
    sums = (rng.uniform(-1, 1, count) * 10.0 ** rng.uniform(-3, 6, count)).astype(np.float32)
    zs = rng.uniform(-1, 1, (count, 2)) * 10.0 ** rng.uniform(-3, 6, (count, 1))
    return [np.array([[float(sx), 0.0, z[0]], [0.0, 0.0, z[1]]])
            for sx, z in zip(sums.tolist(), zs.tolist()) if float(np.float32(sx) ** 2) != power(sx, 2.0)]


def fits_apart(lines):
    """How many of `lines` the module fits apart from the plain rendering."""
    import tovalux
    from exact import bits
    from reference import scan_core as reference
    return sum(bits(tovalux.first_layer_detect_linear_fit(a)) != bits(reference.first_layer_detect_linear_fit(a))
               for a in lines)


def test_the_record_decides():
    """Where numpy squares a float32 scalar by a loop of its own, the module calls
    numpy and fits as the plain rendering does; a module that starts up on the same
    numpy with the board's record (no CPU targets) takes the C library's pow instead
    and fits some of the same lines apart: the record, not the CPU, decides."""
    if libm.record_says_c_library("float32 power"):
        pytest.skip("numpy squares float32 scalars by the C library's pow here: nothing to tell apart")
    lines = square_fits()
    assert lines, "no float32 square of numpy's own loop differs from the C library's"
    assert fits_apart(lines) == 0
    child = subprocess.run([sys.executable, os.path.abspath(__file__)], capture_output=True,
                           text=True, cwd=os.path.dirname(os.path.abspath(__file__)))
    assert child.returncode == 0, child.stderr
    result = json.loads(child.stdout)
    assert result["lines"] == len(lines) and result["apart"] > 0, result


def main():
    import conftest  # noqa: F401  (the module and the renderings on sys.path)
    from numpy.core import _multiarray_umath as umath
    umath.__cpu_baseline__, umath.__cpu_dispatch__ = [], []
    umath.__cpu_features__ = {name: False for name in umath.__cpu_features__}
    lines = square_fits()
    with np.errstate(all="ignore"):
        print(json.dumps({"lines": len(lines), "apart": fits_apart(lines)}))


if __name__ == "__main__":
    main()
