// The module's own numerics on inputs of a test's choosing, so that the tests prove
// them equal to numpy's on the host they run on (tovalux/tests/test_numpy_libm.py).
#pragma once

#include "binding/binding.h"

namespace tovalux::py {

// The function bound as the module's `__numerics__(name, values)`: for every float
// v of `values`, a list of what an analysis gets from NumpyNumerics for
// np.<name>(np.float64(v)) ("arctan", "sin", "cos", "exp", "log"),
// np.float64(v) ** 2 ("power") or np.float32(v) ** 2 ("float32 power").
// For "lstsq" (values: a float64 matrix, a float64 vector, rcond or None), "svd"
// (values: a square float64 matrix) and "solve" (values: a square float64 matrix, a
// float64 vector) it is (route, result): what an analysis gets for
// np.linalg.lstsq(a, b, rcond), np.linalg.svd(a) or np.linalg.solve(a, b), from numpy's loop ("direct",
// binding/numpy_linalg.h) or from the call through the namespace ("wrapper"). For
// "polyfit" (values: xs, zs, lists of floats) it is the route and what an analysis
// gets for np.polyfit(xs, zs, 1), with polyfit's warnings.
PyRef numerics_probe();

}  // namespace tovalux::py
