// The host's numpy behind the kernels' HostNumerics (core/host_numerics.h): the one
// place in the module that offers numpy's CPU-dispatched functions, linear algebra,
// random draws and warnings to the kernels.
#pragma once

#include "binding/binding.h"
#include "core/host_numerics.h"

namespace tovalux::py {

// Every call looks `np` up in the module namespace and makes one numpy call per
// array or scalar; numpy's errors and warnings reach the host as they arise. Where
// the host's numpy runs the C library's routine for a function (numpy_libm) and `np`
// still offers numpy's own function, the routine is called here instead, and numpy
// only for values on which it raises a floating-point flag. lstsq and svd run
// numpy's LAPACK loops without the Python wrappers where numpy_linalg.h allows.
// Construct one per entry call and pass it to the kernels.
class NumpyNumerics final : public HostNumerics {
public:
    void apply(Function function, std::vector<double>& values) override;
    double apply(Function function, double v) override;
    double power(double v, int exponent) override;
    double power(float v, int exponent) override;
    void power(std::vector<float>& values, int exponent) override;

    double dot(const Vec3& a, const Vec3& b) override;
    Mat3 dot_at_b(const PointList& a, const PointList& b) override;
    Mat3 dot_at_bt(const Mat3& a, const Mat3& b) override;
    Vec3 dot(const Mat3& a, const Vec3& v) override;
    std::vector<Vec4> dot_rows(const Mat4& t, const std::vector<Vec4>& rows) override;
    // Written out in C++ where numpy's BLAS is the reference BLAS (numpy_blas_reference)
    // and `np.dot` is numpy's own; numpy's np.dot otherwise.
    void dot_2x2(std::vector<double>& xs, std::vector<double>& zs, const Mat2& m) override;
    Svd svd(const Mat3& h) override;
    LstsqLine lstsq(const std::vector<double>& lhs, const std::vector<double>& rhs, double rcond) override;
    double norm(const std::vector<double>& values, std::size_t rows) override;

    // np.random.choice(n, 2, replace=False), looked up at each draw.
    std::unique_ptr<PairDraws> pair_draws() override;

    void warn(const std::vector<FpWarning>& warnings) override;
    void warn(const std::vector<FpWarning::Kind>& kinds, const char* ufunc) override;
    void rank_warning() override;
};

}  // namespace tovalux::py
