// The bed line of a table profile and the levelling transform that makes it the
// axis z' = 0. Both work in whatever unit the profile is in (the callers keep the
// raw unit).
#pragma once

#include "host_numerics.h"
#include "lines.h"
#include "points.h"

#include <functional>
#include <utility>
#include <vector>

namespace tovalux {

// Rows that the bed line is fitted through: the profile without its first 50 and
// last 50 points (rows 50 .. N-51; none for N <= 100). Only x and z enter the line.
struct BedLineRows {
    std::vector<double> xs, zs;
};
BedLineRows bed_line_rows(const PointList& profile);

// The degree-1 least-squares fit z = k*x + b behind the bed line. The module fits
// as numpy's polyfit does, with the least-squares solve by numpy's lstsq through the
// host's numerics (polyfit_line below), whose LAPACK solve C++ does not reproduce
// bit for bit; `least_squares_line` is a plain C++ fit of the same line, equal up to
// rounding, for tests and benchmarks.
using LineFitter = std::function<LineKb(const std::vector<double>& xs, const std::vector<double>& zs)>;
LineKb least_squares_line(const std::vector<double>& xs, const std::vector<double>& zs);

// np.polyfit(x, z, 1) up to its solve: x and z as float64 (x + 0.0, so -0.0 becomes
// 0.0, which LAPACK's sign choices would see), the columns [x, 1] each divided by
// its norm (the squares summed in order, as numpy's sum over axis 0), the cut-off
// rcond = n * eps; `warnings` are numpy's for these steps (the additions of 0.0,
// the squares, their sum, the division). The coefficients are lstsq(lhs, rhs,
// rcond)'s solution divided by `scale` (polyfit_line_solution, with the warnings of
// that division); a rank below 2 makes polyfit warn (RankWarning "Polyfit may be
// poorly conditioned").
struct PolyfitSystem {
    std::vector<double> lhs;  // n x 2, row-major
    std::vector<double> rhs;
    double scale[2] = {0, 0};
    double rcond = 0;
    std::vector<FpWarning> warnings;
};
PolyfitSystem polyfit_line_system(const std::vector<double>& xs, const std::vector<double>& zs);
LineFit polyfit_line_solution(const PolyfitSystem& system, double c0, double c1);

// np.polyfit(xs, zs, 1): the steps above, the solve, numpy's warnings of each step
// and the RankWarning through the host's numerics; polyfit's TypeErrors for empty
// or unequal columns.
LineKb polyfit_line(const std::vector<double>& xs, const std::vector<double>& zs, HostNumerics& numerics);

// bed_line_fit: the line through bed_line_rows(profile), slope first, both float64.
// Throws TypeError "expected non-empty vector for x" for a profile of 100 points or
// fewer (what polyfit raises for the empty selection), before calling `fit`.
LineKb bed_line_fit(const PointList& profile, const LineFitter& fit);
// The same with numpy's polyfit.
LineKb bed_line_fit(const PointList& profile, HostNumerics& numerics);

// transformed: shifts z by -b and turns every point by -arctan(k), so that the bed
// line becomes z' = 0. Returns (x', z') as float64 columns of the input's length:
// the rows (x + 0, z - b) times the rotation matrix [[cos, -sin], [sin, cos]] by
// np.dot (`math.dot_2x2`), theta = np.arctan(k) and its cos and sin taken from
// numpy (`math`). z' is the signed distance from the bed line, negative below it
// (where printed material lies). `warnings` are numpy's for the translation (the
// addition of (0, -b) to every row; np.dot reports none). Throws ValueError with
// numpy's column_stack message when the columns differ in length.
struct LevelledColumns {
    std::vector<double> xs, zs;
    std::vector<FpWarning> warnings = {};
};
LevelledColumns transformed(const std::vector<double>& xs, const std::vector<double>& zs, double k, double b,
                            HostNumerics& math);

// np.dot(rows, m) of N x 2 rows (xs[i], zs[i]) as the reference BLAS computes it,
// in place: its dgemm (dgemv for one row) starts every element at 0 and adds the
// two products to it in turn, without fused multiply-add:
//   x' = (0 + x*m[0][0]) + z*m[1][0],  z' = (0 + x*m[0][1]) + z*m[1][1].
// Only a numpy whose BLAS is that one gives these bits (binding/blas_choice.h).
void reference_dot_2x2(std::vector<double>& xs, std::vector<double>& zs, const Mat2& m);

}  // namespace tovalux
