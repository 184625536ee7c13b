// Plane geometry shared by the analyses: the two least-squares line fits, the
// distance of a point from a line, the height of a line at x, and the laser level
// of a profile. The callers pass the x and z of profile points in millimetres; the
// fits name the second coordinate y.
//
// Every function reproduces the host's order of operations, so results carry the
// same bits as the Python + numpy rendering (no fused multiply-add: the build uses
// -ffp-contract=off).
#pragma once

#include "points.h"

#include <cstddef>
#include <vector>

namespace tovalux {

// A straight line y = k*x + b, slope first (the order of every fit of the module).
struct LineKb {
    double k = 0;
    double b = 0;
};

// A floating-point event that numpy reports as a RuntimeWarning while computing a
// result on scalars ("<kind> encountered in scalar <operation>"); the result is
// still returned (nan or +-inf).
struct FpWarning {
    enum Kind { DivideByZero, Invalid, Overflow } kind;
    enum Operation { Multiply, Power, Subtract, Divide } operation;
};

// A fitted line with the warnings its computation raised, in the order raised.
struct LineFit {
    LineKb line;
    std::vector<FpWarning> warnings;
};

// linear_fit: closed-form least squares over two equally long columns.
// Sums are numpy's pairwise float64 sums; the intercept is computed first:
//   b = (Sy*Sxx - Sx*Sxy) / (m*Sxx - Sx**2),  k = (m*Sxy - Sx*Sy) / (m*Sxx - Sx**2).
// Returns float64 k and b. A zero denominator (no points, one point, all x equal
// when the sums cancel exactly) raises nothing: b and k are nan (0/0, warning
// Invalid) or +-inf (warning DivideByZero). Throws ValueError with numpy's
// broadcast message when the lengths differ and neither is 1; a column of one
// value is broadcast against the other, as numpy does.
LineFit linear_fit(const std::vector<double>& xs, const std::vector<double>& ys);

// first_layer_detect_linear_fit: the same fit through column x and column z of a
// point array, with the four sums cast to float32 before the closed form:
// Sy*Sxx, Sx*Sxy and Sx*Sy are float32 products (so b's numerator is a float32
// difference), while m*Sxx, m*Sxy and Sx**2 are float64. Returns float64 k and b;
// the warnings as for linear_fit, plus Overflow when a float32 product overflows.
// An empty point list never gets here: the host side raises numpy's IndexError for
// the column selection on the (0,) array.
LineFit first_layer_detect_linear_fit(const PointList& points);

// ---- algorithms written once for every number type ---------------------------
//
// Each template is written as the Python code computes, operation for operation.
// The double kernels below are these templates taken with double; an entry file
// gives them py::HostNumber for values that must take the host's arithmetic
// (binding/host_number.h). `fabs` and `sqrt` are the functions the Python code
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

// The host's round(x, ndigits) of a float: correctly rounded at the decimal place.
double host_round(double x, int ndigits);

// ---- the nested copies of the flow and calibration analyses --------------------

// straight_line_equation_for_z: k*x + b, bit for bit straight_line_equation_for_y.
inline double straight_line_equation_for_z(double k, double b, double x) { return straight_line_equation_for_y(k, b, x); }

// The nested euclidean_distance(k, b, x, y): the distance of (x, y) from
// y = k*x + b, the same operations in the same order as euclidean_distance.
inline double euclidean_distance_xy(double k, double b, double x, double y) { return euclidean_distance(k, b, x, y); }

// calculate_angle: the angle in degrees at p3 between the directions to p1 and p2
// (vectors p3 - p1 and p3 - p2, the cosine clipped to [-1, 1]); 0 when either
// vector has length 0. All three points must have the same number of entries
// (ValueError with numpy's broadcast message otherwise).
double calculate_angle(const std::vector<double>& p1, const std::vector<double>& p2, const std::vector<double>& p3);

// calculate_new_range: maps [b_min, b_max], a sub-range of [a_min, a_max], onto the
// scale of [new_a_min, new_a_max]. a_max == a_min divides by zero: the host's
// ZeroDivisionError "float division by zero".
struct ValueRange {
    double low = 0, high = 0;
};
ValueRange calculate_new_range(double a_min, double a_max, double b_min, double b_max, double new_a_min,
                               double new_a_max);

}  // namespace tovalux
