// What the offset measurement takes from outside its own arithmetic: numpy's
// random draws and the linear algebra whose bits depend on the host's BLAS and
// LAPACK, and the frames (nested functions) in which its steps run (numpy's
// tangent comes through NumpyMath, core/numpy_math.h). The module's entry file implements this on the host's numpy;
// PlainHostOps (plain_host_ops.h) does the same in plain C++ for tests and benchmarks.
#pragma once

#include "core/points.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tovalux::offset {

using Vec3 = std::array<double, 3>;
using Vec4 = std::array<double, 4>;
using Mat3 = std::array<Vec3, 3>;
using Mat4 = std::array<Vec4, 4>;

// The two factors of H = U diag(S) Vt that the rigid fit uses.
struct Svd {
    Mat3 u{}, vt{};
};

// Draws two distinct row positions out of n, as np.random.choice(n, 2,
// replace=False) does; one source serves the draws of one line-fitting run.
class PairDraws {
public:
    virtual ~PairDraws() = default;
    virtual std::array<std::size_t, 2> draw(std::size_t n) = 0;
};

class HostOps {
public:
    virtual ~HostOps() = default;

    virtual std::unique_ptr<PairDraws> pair_draws() = 0;

    // a.dot(b) of two 3-vectors (numpy's dot, as np.linalg.norm takes it).
    virtual double dot(const Vec3& a, const Vec3& b) = 0;
    // np.dot(a.T, b) of two N x 3 point arrays.
    virtual Mat3 dot_at_b(const PointList& a, const PointList& b) = 0;
    // np.linalg.svd(h).
    virtual Svd svd(const Mat3& h) = 0;
    // np.dot(a.T, b.T).
    virtual Mat3 dot_at_bt(const Mat3& a, const Mat3& b) = 0;
    // np.dot(a, v).
    virtual Vec3 dot(const Mat3& a, const Vec3& v) = 0;
    // np.dot(t, rows.T).T of N x 4 rows.
    virtual std::vector<Vec4> dot_rows(const Mat4& t, const std::vector<Vec4>& rows) = 0;
    // numpy's warnings (or FloatingPointError, as np.seterr says) of a division of
    // arrays by zero: some quotient was x / 0 (x not 0), some was 0 / 0.
    virtual void division_by_zero(bool divide_by_zero, bool invalid) = 0;

    // Runs `body` as the nested function `qualname` ("tovalux.outer.inner"): an
    // error leaving it carries that function's traceback entry.
    virtual void nested(const char* qualname, const std::function<void()>& body) = 0;
};

// `body()` run as the nested function `qualname`, with its result.
template <class Body>
auto in_frame(HostOps& host, const char* qualname, Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    if constexpr (std::is_void_v<Result>) {
        host.nested(qualname, body);
    } else {
        std::optional<Result> result;
        host.nested(qualname, [&] { result.emplace(body()); });
        return std::move(*result);
    }
}

}  // namespace tovalux::offset
