// numpy's own functions, as the start-up imported them, and whether the module
// namespace's `np` still offers them. Where it does, numpy computes as the kernels
// assume; where a host rebound `np` or replaced one of its functions, an analysis
// calls what it finds there, as the Python code does. Kernels never include this.
#pragma once

#include "binding/binding.h"
#include "binding/blas_choice.h"
#include "binding/libm_choice.h"

#include <initializer_list>

namespace tovalux::py {

// Whether `np` in the namespace is the numpy module the start-up imported and each
// of `names` (dotted: "linalg.norm") is still the object numpy had then.
bool numpy_own(std::initializer_list<const char*> names);

// The C library's routines that the host's numpy runs for float64, decided at
// start-up from numpy's record of its CPU targets (binding/libm_choice.h); none
// where the record could not be read.
LibmChoice numpy_libm();

// Whether the host's numpy computes np.dot by the reference BLAS, decided at
// start-up from the library behind its cblas_dgemm (binding/blas_choice.h); false
// where that could not be found.
bool numpy_blas_reference();

}  // namespace tovalux::py
