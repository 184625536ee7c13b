// numpy's least-squares, singular-value and solving loops called without their Python
// wrappers. np.linalg.lstsq and np.linalg.svd check and convert their arguments in
// Python, then call a generalized ufunc of numpy.linalg._umath_linalg, whose inner
// loop runs LAPACK (dgelsd, dgesdd, dgesv) with its own work sizes and reports a failure
// through the floating-point invalid flag, which the ufunc turns into a call of the
// wrapper's error callback (LinAlgError). On numpy 1.24.2, whose wrappers these
// steps follow, the module calls that inner loop itself, on float64 data, with the
// wrapper's arguments, and raises through the same callback: the bits, the errors
// and LAPACK's own argument errors are numpy's. On any other numpy, or where the
// namespace's `np` does not offer numpy's own function, the caller calls
// np.linalg.<name> as the Python code does.
#pragma once

#include "binding/binding.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tovalux::py {

// What np.linalg.lstsq(a, b, rcond) returns for a float64 matrix and vector.
struct LstsqSolution {
    std::vector<double> x;          // the solution, one value per column of a
    std::vector<double> residuals;  // empty unless the rank is full and a has more rows than columns
    int rank = 0;                   // numpy's int32
    std::vector<double> singular;   // min(rows, columns) values
};

// np.linalg.lstsq(a, b, rcond) of the rows x columns row-major float64 matrix `a`
// and the float64 vector `b` (rows values), rcond nullopt for None: numpy's loop,
// where `np.linalg.lstsq` is numpy's own of the version read and rows and columns
// are at least 1; nothing otherwise, and the caller calls np.linalg.lstsq. Throws
// HostError with numpy's LinAlgError (or LAPACK's argument error) set.
std::optional<LstsqSolution> direct_lstsq(const double* a, std::size_t rows, std::size_t columns, const double* b,
                                          std::optional<double> rcond);

// What np.linalg.svd(a) returns for a float64 square matrix, row-major.
struct SvdFactors {
    std::vector<double> u, s, vh;
};

// np.linalg.svd(a) of the n x n row-major float64 matrix `a` (n at least 1), as
// direct_lstsq does it: numpy's loop where `np.linalg.svd` is numpy's own of the
// version read; nothing otherwise.
std::optional<SvdFactors> direct_svd(const double* a, std::size_t n);

// np.linalg.solve(a, b) of the n x n row-major float64 matrix `a` and the float64
// vector `b` (n values), as direct_lstsq does it: numpy's loop where
// `np.linalg.solve` is numpy's own of the version read; nothing otherwise.
std::optional<std::vector<double>> direct_solve(const double* a, const double* b, std::size_t n);

// Takes numpy's loops and error callbacks at start-up (from state::take_numpy), where
// numpy is the version whose wrappers the steps above follow; none otherwise.
void take_numpy_linalg(PyObject* np);

// Whether the loops were taken (for the tests: the direct route is in use).
bool numpy_linalg_direct();

}  // namespace tovalux::py
