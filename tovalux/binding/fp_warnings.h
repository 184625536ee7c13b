// numpy's floating-point warnings as np.seterr says to give them. Kernels never
// include this: they report warnings through core/host_numerics.h.
#pragma once

#include "binding/binding.h"
#include "core/fp_status.h"

#include <vector>

namespace tovalux::py {

// Issues numpy's RuntimeWarnings for floating-point events, honouring np.seterr
// ('ignore', 'warn', 'raise' -> FloatingPointError).
void issue_fp_warnings(const std::vector<FpWarning>& warnings, int line = __builtin_LINE());
// The same for one ufunc over arrays ("invalid value encountered in divide"), the
// events in the order numpy reports them.
void issue_array_fp_warnings(const std::vector<FpWarning::Kind>& kinds, const char* ufunc, int line = __builtin_LINE());

}  // namespace tovalux::py
