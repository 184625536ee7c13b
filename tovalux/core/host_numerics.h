// What the kernels take from the host's numpy because C++ cannot give the same bits
// or the same behaviour: the functions numpy picks by CPU, the linear algebra of its
// BLAS and LAPACK, its random draws, and its floating-point and rank warnings.
//
// numpy picks its own routines for arctan, arccos, sin, cos, tan, exp, log and for
// `**` on its scalars by the features of the CPU: on a machine with AVX-512 they
// differ from the C library in the last bit, and `**` on a float64 scalar is the C
// library's pow, not the exactly rounded product x * x. A kernel that needs any of
// these in the middle of its algorithm takes a `HostNumerics&` and calls it there; it
// never sees a host object. The module passes the binding layer's
// `py::NumpyNumerics` (one numpy call per array or scalar, through the module's
// `np`, or the C library's routine where the host's numpy runs that very routine);
// kernel tests and benchmarks pass the plain stand-in of the tests' support library.
#pragma once

#include "fp_status.h"
#include "points.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace tovalux {

using Vec3 = std::array<double, 3>;
using Vec4 = std::array<double, 4>;
using Mat3 = std::array<Vec3, 3>;
using Mat4 = std::array<Vec4, 4>;
using Mat2 = std::array<std::array<double, 2>, 2>;

// The two factors of H = U diag(S) Vt that a rigid fit uses.
struct Svd {
    Mat3 u{}, vt{};
};

// np.linalg.lstsq(a, b, rcond) of an n x 2 system: the solution and the rank.
struct LstsqLine {
    double c0 = 0, c1 = 0;
    long rank = 0;
};

// Draws two distinct row positions out of n, as np.random.choice(n, 2,
// replace=False) does; one source serves the draws of one line-fitting run.
class PairDraws {
public:
    virtual ~PairDraws() = default;
    virtual std::array<std::size_t, 2> draw(std::size_t n) = 0;
};

class HostNumerics {
public:
    enum class Function { arctan, arccos, sin, cos, tan, exp, log };

    virtual ~HostNumerics() = default;

    // ---- numpy's CPU-dispatched functions ----
    // np.<function>(values) of a float64 array, every element, in place.
    virtual void apply(Function function, std::vector<double>& values) = 0;
    // np.<function>(v) of one numpy float64 scalar.
    virtual double apply(Function function, double v) = 0;
    // v ** exponent of a numpy float64 scalar and a host int (k ** 2).
    virtual double power(double v, int exponent) = 0;
    // v ** exponent of a numpy float32 scalar and a host int (Sx ** 2 of a sum cast
    // with astype(np.float32)): numpy takes it in float64, so the result is float64.
    virtual double power(float v, int exponent) = 0;
    // values ** exponent of a float32 array, element-wise, in place.
    virtual void power(std::vector<float>& values, int exponent) = 0;

    // ---- numpy's linear algebra ----
    // a.dot(b) of two 3-vectors (numpy's dot, as np.linalg.norm takes it).
    virtual double dot(const Vec3& a, const Vec3& b) = 0;
    // np.dot(a.T, b) of two N x 3 point arrays.
    virtual Mat3 dot_at_b(const PointList& a, const PointList& b) = 0;
    // np.dot(a.T, b.T).
    virtual Mat3 dot_at_bt(const Mat3& a, const Mat3& b) = 0;
    // np.dot(a, v).
    virtual Vec3 dot(const Mat3& a, const Vec3& v) = 0;
    // np.dot(t, rows.T).T of N x 4 rows.
    virtual std::vector<Vec4> dot_rows(const Mat4& t, const std::vector<Vec4>& rows) = 0;
    // np.dot(rows, m) of the N x 2 float64 rows (xs[i], zs[i]) and a 2 x 2 matrix,
    // in place: xs[i] and zs[i] become row i of the product.
    virtual void dot_2x2(std::vector<double>& xs, std::vector<double>& zs, const Mat2& m) = 0;
    // np.linalg.svd(h).
    virtual Svd svd(const Mat3& h) = 0;
    // np.linalg.lstsq(lhs, rhs, rcond) of an n x 2 row-major lhs.
    virtual LstsqLine lstsq(const std::vector<double>& lhs, const std::vector<double>& rhs, double rcond) = 0;
    // np.linalg.norm of a rows x 3 row-major array.
    virtual double norm(const std::vector<double>& values, std::size_t rows) = 0;

    // ---- numpy's random draws ----
    virtual std::unique_ptr<PairDraws> pair_draws() = 0;

    // ---- numpy's warnings, as np.seterr says (a warning, FloatingPointError or nothing) ----
    // The floating-point events of a computation, in the order raised.
    virtual void warn(const std::vector<FpWarning>& warnings) = 0;
    // The events of one ufunc over arrays ("invalid value encountered in divide").
    virtual void warn(const std::vector<FpWarning::Kind>& kinds, const char* ufunc) = 0;
    // polyfit's RankWarning "Polyfit may be poorly conditioned".
    virtual void rank_warning() = 0;

    double arctan(double v) { return apply(Function::arctan, v); }
    double arccos(double v) { return apply(Function::arccos, v); }
    double sin(double v) { return apply(Function::sin, v); }
    double cos(double v) { return apply(Function::cos, v); }
    double tan(double v) { return apply(Function::tan, v); }
    double exp(double v) { return apply(Function::exp, v); }
    double log(double v) { return apply(Function::log, v); }
    void arctan(std::vector<double>& values) { apply(Function::arctan, values); }
    void arccos(std::vector<double>& values) { apply(Function::arccos, values); }
    void sin(std::vector<double>& values) { apply(Function::sin, values); }
    void cos(std::vector<double>& values) { apply(Function::cos, values); }
    void exp(std::vector<double>& values) { apply(Function::exp, values); }
    void log(std::vector<double>& values) { apply(Function::log, values); }
};

}  // namespace tovalux
