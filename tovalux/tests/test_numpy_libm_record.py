"""numpy's record, not the CPU, decides where the module computes the C library's
routines (binding/libm_choice.h). Each case starts the module in a child whose numpy
record is forged before the import and compares the module's results (its
`__numerics__`) on the same inputs, for all seven functions:

- the board's record (numpy 1.24, no CPU targets): the module computes the C
  library's routines, and its results are the C library's. On a CPU where numpy runs
  loops of its own (AVX-512), numpy's differ from them: the record decided;
- a record that shows numpy's AVX-512 loops in use, on any CPU: the module leaves all
  but `**` of a float64 scalar to numpy, and its results are numpy's;
- numpy 2, whose numpy.core warns of every attribute: the start-up reads its version
  alone, warns of nothing, and the module leaves every function to numpy.

Run as a script (`test_numpy_libm_record.py CASE`), the file is that child: it prints
its outcome as JSON.
"""
import json
import os
import subprocess
import sys
import types
import warnings

import numpy as np
import pytest

import test_numpy_libm as libm

COUNT = 5_000 if int(os.environ.get("TOVALUX_CASE_STRIDE", "1")) <= 1 else 1_000


def forge(case):
    """numpy's record as the case has it, before the module's start-up reads it."""
    from numpy.core import _multiarray_umath as umath
    if case == "board":
        umath.__cpu_baseline__, umath.__cpu_dispatch__ = [], []
        umath.__cpu_features__ = {name: False for name in umath.__cpu_features__}
    elif case == "avx512":
        own = ["AVX512F", "AVX512CD", "AVX512_SKX"]
        umath.__cpu_dispatch__ = list(umath.__cpu_dispatch__) + [t for t in own if t not in umath.__cpu_dispatch__]
        umath.__cpu_features__ = dict(umath.__cpu_features__, **{t: True for t in own})
    elif case == "numpy 2":
        # numpy 2 keeps numpy.core as a module that warns of every attribute; its C
        # interface, which a module built for numpy 2 takes from numpy._core, aside.
        np.__version__ = "2.0.0"
        real = sys.modules["numpy.core._multiarray_umath"]

        class Deprecated(types.ModuleType):
            def __getattr__(self, name):
                if name != "_ARRAY_API":
                    warnings.warn("numpy.core is deprecated: " + name, DeprecationWarning, stacklevel=2)
                return getattr(real, name)

        sys.modules["numpy.core._multiarray_umath"] = Deprecated("numpy.core._multiarray_umath")


def outcome(case):
    forge(case)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        import tovalux  # noqa: F401  (started on the forged record)
    result = {"warnings": [str(w.message) for w in caught], "functions": {}}
    for function in libm.FUNCTIONS:
        values = libm.scalars(function, libm.quiet_inputs(function, COUNT))
        module = libm.module_results(function, values)
        numpy = libm.numpy_results(function, values)
        c_library = libm.c_library_results(function, values)
        result["functions"][function] = {"module_apart_from_numpy": len(libm.apart(values, module, numpy)),
                                         "module_apart_from_c_library": len(libm.apart(values, module, c_library)),
                                         "numpy_apart_from_c_library": len(libm.apart(values, numpy, c_library))}
    return result


def run_child(case):
    child = subprocess.run([sys.executable, os.path.abspath(__file__), case], capture_output=True, text=True,
                           cwd=os.path.dirname(os.path.abspath(__file__)))
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


def test_board_record_takes_the_c_library():
    result = run_child("board")
    assert result["warnings"] == []
    functions = result["functions"]
    assert all(f["module_apart_from_c_library"] == 0 for f in functions.values()), functions
    if libm.avx512_routines_on():
        # numpy's own loops here: the module computes apart from the numpy it runs beside.
        own = ("arctan", "sin", "cos", "exp", "log", "float32 power")
        assert all(functions[f]["numpy_apart_from_c_library"] > 0 for f in own), functions
        assert all(functions[f]["module_apart_from_numpy"] > 0 for f in own), functions


@pytest.mark.parametrize("case", ["avx512", "numpy 2"])
def test_record_of_numpys_own_loops_leaves_numpy_to_compute(case):
    result = run_child(case)
    assert result["warnings"] == []
    assert all(f["module_apart_from_numpy"] == 0 for f in result["functions"].values()), result["functions"]


if __name__ == "__main__":
    import conftest  # noqa: F401  (the module and the renderings on sys.path)
    print(json.dumps(outcome(sys.argv[1])))
