// HostNumerics in plain C++, for the kernels' tests and benchmarks: the C library's
// functions in place of numpy's CPU-dispatched ones (equal up to the last bit),
// numpy's legacy draws from an MT19937 seeded as np.random.seed(seed) seeds it, the
// products as plain sums in row order (what the reference BLAS computes), a Jacobi
// SVD, a least-squares line by its normal equations, and numpy's warnings recorded
// for the test to read. Results equal the module's up to the rounding of the SVD
// and the least-squares solve.
#pragma once

#include "core/host_numerics.h"

#include <cstdint>
#include <random>

namespace tovalux {

class PlainNumerics : public HostNumerics {
public:
    explicit PlainNumerics(std::uint32_t seed = 0) : generator_(seed) {}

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
    void dot_2x2(std::vector<double>& xs, std::vector<double>& zs, const Mat2& m) override;
    Svd svd(const Mat3& h) override;
    LstsqLine lstsq(const std::vector<double>& lhs, const std::vector<double>& rhs, double rcond) override;
    double norm(const std::vector<double>& values, std::size_t rows) override;

    std::unique_ptr<PairDraws> pair_draws() override;

    void warn(const std::vector<FpWarning>& raised) override;
    void warn(const std::vector<FpWarning::Kind>& kinds, const char* ufunc) override;
    void rank_warning() override { ++rank_warnings; }

    std::vector<FpWarning> warnings;
    int divisions_by_zero = 0, invalid_divisions = 0, rank_warnings = 0;

    std::mt19937& generator() { return generator_; }

private:
    std::mt19937 generator_;
};

}  // namespace tovalux
