// Whether the host's numpy computes np.dot by the reference BLAS, decided from the
// library that holds the cblas_dgemm its extension calls (found at start-up through
// the dynamic linker). Only there does the module write np.dot out in C++
// (core/levelling.h's reference_dot_2x2); an optimised BLAS (OpenBLAS, BLIS, ATLAS,
// MKL: fused multiply-add, other orders of the sums) gives other bits, and the
// module calls numpy. Plain C++, tested on its own.
#pragma once

#include <string>

namespace tovalux::py {

// Whether `library`, the real path of the shared object that defines numpy's
// cblas_dgemm, is the reference BLAS as Debian's libblas3 installs it (the
// libblas.so.3 alternative of priority 10): <libdir>/blas/libblas.so.3[.<n>...].
// numpy's own version must be one whose np.dot of an N x 2 float64 array and a
// 2 x 2 one is known to call cblas_dgemm (cblas_dgemv for one row) as written out
// there: numpy 1.24. Anything else, an empty path among it, is not.
bool reference_blas(const std::string& numpy_version, const std::string& library);

}  // namespace tovalux::py
