// Plane geometry shared by the analyses: the two least-squares line fits, the
// distance of a point from a line, the height of a line at x, and the laser level
// of a profile. The callers pass the x and z of profile points in millimetres; the
// fits name the second coordinate y.
//
// Every function reproduces the host's order of operations, so results carry the
// same bits as the Python + numpy rendering (no fused multiply-add: the build uses
// -ffp-contract=off).
#pragma once

#include "fp_status.h"
#include "host_numerics.h"
#include "points.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovalux {

// A straight line y = k*x + b, slope first (the order of every fit of the module).
struct LineKb {
    double k = 0;
    double b = 0;
};

// One operation in T; Power and Square square `a` (`b` is not used), Cast returns `a`.
template <class T>
T fp_operation(FpWarning::Operation operation, T a, T b) {
    switch (operation) {
        case FpWarning::Multiply: return a * b;
        case FpWarning::Power:
        case FpWarning::Square: return a * a;
        case FpWarning::Subtract: return a - b;
        case FpWarning::Divide: return a / b;
        case FpWarning::Reduce:
        case FpWarning::Add: return a + b;
        case FpWarning::Cast: return a;
    }
    return a;
}

// Appends numpy's warnings for the flags one operation raised, in numpy's order:
// division by zero, overflow, invalid value.
void add_fp_warnings(const FpStatus& raised, FpWarning::Operation operation, bool on_scalars,
                     std::vector<FpWarning>& warnings);

// The floating-point events of one whole-array operation, as numpy checks them once
// the operation is done: each kind reported once, in numpy's order. Apply the
// operation element by element through `apply`.
class ArrayFpEvents {
public:
    explicit ArrayFpEvents(FpWarning::Operation operation) : operation_(operation) {}
    double apply(double a, double b) {
        double result = fp_operation(operation_, a, b);
        if (!std::isfinite(result)) raised_ |= fp_status_of([&] { result = fp_operation(operation_, a, b); });
        return result;
    }
    void report(std::vector<FpWarning>& warnings) const { add_fp_warnings(raised_, operation_, false, warnings); }

private:
    FpWarning::Operation operation_;
    FpStatus raised_;
};

// A fitted line with the warnings its computation raised, in the order raised.
struct LineFit {
    LineKb line;
    std::vector<FpWarning> warnings;
};

// A numpy scalar of type T (double: float64, float: float32) in the closed form of
// the fits: each operation gives the IEEE result of the wider type and records the
// warnings numpy issues for the flags it raised.
template <class T>
class NumpyScalar {
public:
    NumpyScalar(T value, std::vector<FpWarning>& warnings) : value_(value), warnings_(&warnings) {}
    T value() const { return value_; }
    std::vector<FpWarning>& warnings() const { return *warnings_; }

    // Sx ** 2: computed in float64 whatever the type of Sx.
    NumpyScalar<double> squared() const {
        return NumpyScalar<double>::apply(FpWarning::Power, static_cast<double>(value_), 0.0, *warnings_);
    }

    static NumpyScalar apply(FpWarning::Operation operation, T a, T b, std::vector<FpWarning>& warnings) {
        T result = fp_operation(operation, a, b);
        if (!std::isfinite(result))
            add_fp_warnings(fp_status_of([&] { result = fp_operation(operation, a, b); }), operation, true, warnings);
        return NumpyScalar(result, warnings);
    }

private:
    T value_;
    std::vector<FpWarning>* warnings_;
};

// Two numpy scalars combine in the wider of their types.
template <class A, class B>
using Wider = std::conditional_t<(sizeof(A) >= sizeof(B)), A, B>;
template <class A, class B>
using WiderScalar = NumpyScalar<Wider<A, B>>;

template <class A, class B>
WiderScalar<A, B> numpy_scalar_op(FpWarning::Operation operation, const NumpyScalar<A>& a, const NumpyScalar<B>& b) {
    using T = Wider<A, B>;
    return WiderScalar<A, B>::apply(operation, static_cast<T>(a.value()), static_cast<T>(b.value()), a.warnings());
}
#define TOVALUX_NUMPY_SCALAR_OPERATOR(symbol, operation)                                  \
    template <class A, class B>                                                           \
    WiderScalar<A, B> operator symbol(const NumpyScalar<A>& a, const NumpyScalar<B>& b) { \
        return numpy_scalar_op(FpWarning::operation, a, b);                               \
    }
TOVALUX_NUMPY_SCALAR_OPERATOR(*, Multiply)
TOVALUX_NUMPY_SCALAR_OPERATOR(+, Add)
TOVALUX_NUMPY_SCALAR_OPERATOR(-, Subtract)
TOVALUX_NUMPY_SCALAR_OPERATOR(/, Divide)
#undef TOVALUX_NUMPY_SCALAR_OPERATOR

// The closed form of both fits from the count m and the four sums, written once
// for numpy scalars and for the host's values (binding/host_number.h), in the
// host's order of operations, the intercept first:
//   b = (Sy*Sxx - Sx*Sxy) / (m*Sxx - Sx**2),  k = (m*Sxy - Sx*Sy) / (m*Sxx - Sx**2).
// `square(Sx)` is Sx ** 2. Returns (k, b).
template <class Count, class Sum, class Square>
auto closed_form_line(const Count& m, const Sum& sx, const Sum& sy, const Sum& sxy, const Sum& sxx, Square&& square) {
    const auto sy_sxx = sy * sxx;
    const auto sx_sxy = sx * sxy;
    const auto b_numerator = sy_sxx - sx_sxy;
    const auto m_sxx = m * sxx;
    const auto sx_squared = square(sx);
    const auto b_denominator = m_sxx - sx_squared;
    const auto b = b_numerator / b_denominator;
    const auto m_sxy = m * sxy;
    const auto sx_sy = sx * sy;
    const auto k_numerator = m_sxy - sx_sy;
    const auto m_sxx_again = m * sxx;
    const auto sx_squared_again = square(sx);
    const auto k_denominator = m_sxx_again - sx_squared_again;
    const auto k = k_numerator / k_denominator;
    return std::make_pair(k, b);
}

// linear_fit: closed-form least squares over two equally long columns.
// Sums are numpy's pairwise float64 sums; the intercept is computed first:
//   b = (Sy*Sxx - Sx*Sxy) / (m*Sxx - Sx**2),  k = (m*Sxy - Sx*Sy) / (m*Sxx - Sx**2).
// Sx**2 is numpy's square of a float64 scalar (`math`), which is the C library's
// pow, not the exact product. Returns float64 k and b. A zero denominator (no
// points, one point, all x equal when the sums cancel exactly) raises nothing: b
// and k are nan (0/0, warning Invalid) or +-inf (warning DivideByZero). Throws
// ValueError with numpy's broadcast message when the lengths differ and neither is
// 1; a column of one value is broadcast against the other, as numpy does.
LineFit linear_fit(const std::vector<double>& xs, const std::vector<double>& ys, HostNumerics& math);

// first_layer_detect_linear_fit: the same fit through column x and column z of a
// point array, with the four sums cast to float32 before the closed form:
// Sy*Sxx, Sx*Sxy and Sx*Sy are float32 products (so b's numerator is a float32
// difference), while m*Sxx, m*Sxy and Sx**2 are float64 (the square numpy's float64
// power of the float32 sum, `math`). Returns float64 k and b;
// the warnings as for linear_fit, plus Overflow when a float32 product overflows.
// An empty point list never gets here: the host side raises numpy's IndexError for
// the column selection on the (0,) array.
LineFit first_layer_detect_linear_fit(const PointList& points, HostNumerics& math);
// The same fit of an x and a z column read in place (zs at least as long as xs):
// the four sums in one pass over the points.
LineFit first_layer_detect_linear_fit(DoubleColumn xs, DoubleColumn zs, HostNumerics& math);

// The widths of numpy's integer arithmetic on int columns: the elements' own type
// (their products and squares wrap there) and the type their sums, and the sums'
// products, are taken in (numpy's default int, or wider elements' own).
struct IntWidths {
    int element_bits;
    int sum_bits;
};

// Whether numpy's integer arithmetic of a fit on int columns (xs, ys whole numbers)
// gives exactly what the double kernels give: no elementwise product or square
// wraps in the elements' type, no sum wraps in the sums' type, and every such value
// is an exact double; with `closed_form` (linear_fit, whose closed form stays in
// ints) also each product of the closed form. Where it does not hold, the host's
// numpy computes the fit.
bool int_fit_exact(const std::vector<double>& xs, const std::vector<double>& ys, IntWidths widths, bool closed_form);

// ---- algorithms written once for every number type ---------------------------
//
// Each template is written as the Python code computes, operation for operation.
// The double kernels below are these templates taken with double; the host side
// (the entry files, binding/core/host_lines.h) gives them py::HostNumber for values that
// must take the host's arithmetic (binding/host_number.h). `fabs` and `sqrt` are the functions the Python code
// calls: math.fabs and math.sqrt on numbers, np.abs and np.sqrt on arrays.
// Where both operands of an operation are computed, they are computed in
// statements of their own, left first: C++ leaves the order of operands open,
// while the host's errors and warnings depend on it.

// k*x + b, the product first.
template <class Num>
Num line_height(const Num& k, const Num& b, const Num& x) {
    return k * x + b;
}

// |h + k*(x - 0) - y| / sqrt(k*k + 1).
template <class Num, class Fabs, class Sqrt>
Num line_distance(const Num& k, const Num& h, const Num& x, const Num& y, Fabs&& fabs, Sqrt&& sqrt) {
    const Num numerator = fabs(h + k * (x - 0) - y);
    const Num denominator = sqrt(k * k + 1);
    return numerator / denominator;
}

// euclidean_distance: |h + k*(x - 0) - y| / sqrt(k*k + 1), the perpendicular
// distance of (x, y) from y = k*x + h; never negative, a float64.
double euclidean_distance(double k, double h, double x, double y);

// euclidean_distance_jiasu: the same distance for every row (x, y), in row order.
std::vector<double> euclidean_distance_jiasu(double k, double h, const std::vector<double>& xs,
                                             const std::vector<double>& ys);

// straight_line_equation_for_y: k*x + b, the product first.
double straight_line_equation_for_y(double k, double b, double x);
std::vector<double> straight_line_equation_for_y(double k, double b, const std::vector<double>& xs);

// Whether a scalar operand is a numpy float64 (numpy's arithmetic, which warns) or
// a host float or int (the host's, which never does).
enum class ScalarKind { Host, NumpyFloat64 };

// euclidean_distance_jiasu on float64 columns as numpy computes
// np.abs(h + k * (x - 0) - y) / np.sqrt(k * k + 1), into out[0..xs.size), the
// columns read in place (ys at least as long as xs): the whole formula in one pass
// with the flags asked once, taken again step by step only where a flag rose.
// Returns the warnings of its array operations (subtract, multiply, add, subtract,
// divide) and, for a numpy k, of k * k + 1 on scalars.
std::vector<FpWarning> euclidean_distance_jiasu(double k, double h, DoubleColumn xs, DoubleColumn ys, ScalarKind k_kind,
                                                double* out);
// straight_line_equation_for_y on a float64 column: k * x + b into out[0..xs.size),
// xs read in place, as euclidean_distance_jiasu does; returns its array operations'
// warnings (multiply, add).
std::vector<FpWarning> straight_line_equation_for_y_array(double k, double b, DoubleColumn xs, double* out);

// laser_level: the mean of abs(z)/1000 (z the last entry of each point, raw unit)
// over the window [n//2 - 15, n//2 + 15) taken with the host's slice rules — a
// negative start counts from the end and only then is raised to 0 — summed left
// to right and rounded to 4 decimals as the host's round() does (correctly
// rounded, halves to even). Returns a float64. Throws ZeroDivisionError "division
// by zero" when the window is empty (no points).
double laser_level(const std::vector<double>& last_entries);
// The window laser_level averages, as [first, last) indices into n values.
struct IndexRange {
    std::size_t first = 0, last = 0;
};
IndexRange laser_level_window(std::size_t n);

// laser_level's result from the values of all points (to_working_unit_abs_z of
// each point's last entry): round(sum(window) /
// len(window), 4) over the window of laser_level_window. `sum` adds the window's
// values left to right from the int 0, as the host's sum() does.
template <class Num, class Sum, class Round>
Num laser_level_mean(const std::vector<Num>& values, Sum&& sum, Round&& round) {
    const IndexRange window = laser_level_window(values.size());
    const std::vector<Num> in_window(values.begin() + window.first, values.begin() + window.last);
    const Num total = sum(in_window);
    const Num mean = total / static_cast<long long>(in_window.size());
    return round(mean, 4);
}

// ---- the nested copies of the flow and calibration analyses --------------------

// straight_line_equation_for_z: k*x + b, bit for bit straight_line_equation_for_y.
inline double straight_line_equation_for_z(double k, double b, double x) {
    return straight_line_equation_for_y(k, b, x);
}

// The nested euclidean_distance(k, b, x, y): the distance of (x, y) from
// y = k*x + b, the same operations in the same order as euclidean_distance.
inline double euclidean_distance_xy(double k, double b, double x, double y) { return euclidean_distance(k, b, x, y); }

}  // namespace tovalux
