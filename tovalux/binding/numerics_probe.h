// The module's own numerics on inputs of a test's choosing, so that the tests prove
// them equal to numpy's on the host they run on (tovalux/tests/test_numpy_libm.py).
#pragma once

#include "binding/binding.h"

namespace tovalux::py {

// The function bound as the module's `__numerics__(name, values)`: for every float
// v of `values`, a list of what an analysis gets from NumpyNumerics for
// np.<name>(np.float64(v)) ("arctan", "sin", "cos", "exp", "log"),
// np.float64(v) ** 2 ("power") or np.float32(v) ** 2 ("float32 power").
PyRef numerics_probe();

}  // namespace tovalux::py
