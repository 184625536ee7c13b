// HostOps in plain C++, for the kernels' tests and benchmarks: numpy's legacy
// draws from an MT19937 seeded as np.random.seed(seed) seeds it, the products as
// plain sums in row order (what the reference BLAS computes), a Jacobi SVD, a
// count of numpy's division warnings, and nested frames that only run their body. Results equal the module's up to the
// rounding of the SVD.
#pragma once

#include "offset/host_ops.h"

#include <cstdint>
#include <random>

namespace tovalux::offset {

class PlainHostOps : public HostOps {
public:
    explicit PlainHostOps(std::uint32_t seed = 0) : generator_(seed) {}

    std::unique_ptr<PairDraws> pair_draws() override;
    double dot(const Vec3& a, const Vec3& b) override;
    Mat3 dot_at_b(const PointList& a, const PointList& b) override;
    Svd svd(const Mat3& h) override;
    Mat3 dot_at_bt(const Mat3& a, const Mat3& b) override;
    Vec3 dot(const Mat3& a, const Vec3& v) override;
    std::vector<Vec4> dot_rows(const Mat4& t, const std::vector<Vec4>& rows) override;
    void division_by_zero(bool divide_by_zero, bool invalid) override {
        divisions_by_zero += divide_by_zero;
        invalid_divisions += invalid;
    }
    void nested(const char*, const std::function<void()>& body) override { body(); }

    int divisions_by_zero = 0, invalid_divisions = 0;

    std::mt19937& generator() { return generator_; }

private:
    std::mt19937 generator_;
};

}  // namespace tovalux::offset
