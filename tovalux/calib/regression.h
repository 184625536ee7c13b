// The least-squares line of the x/y offset and the signed distance of points from
// a line in general form.
#pragma once

#include "core/points.h"

#include <cstddef>
#include <vector>

namespace tovalux::calib {

// The normal equations of the line y = c0 + c1*x through paired samples:
//   [[n, sum_x], [sum_x, sum_x2]] * (c0, c1) = (sum_y, sum_xy).
// Each sum runs over the samples in order, from 0 (not numpy's pairwise sum);
// squares and products are taken element by element first. The 2x2 solve is left
// to the caller: numpy's LAPACK solve is the one the results must match.
struct NormalEquations {
    std::size_t n = 0;
    double sum_x = 0, sum_y = 0, sum_x2 = 0, sum_xy = 0;
};
NormalEquations normal_equations(const std::vector<double>& xs, const std::vector<double>& ys);

// The signed distance (a*x + b*y + c) / sqrt(a**2 + b**2) of the point (x, y) from
// the line a*x + b*y + c = 0, positive where a*x + b*y + c > 0, operation for
// operation as the device's code computes it: `power` is its `**` with an int
// exponent and `sqrt` numpy's sqrt. Written once for the number types of the
// entry files (py::HostNumber for host values; points may be whole arrays there).
template <class Num, class Power, class Sqrt>
Num signed_line_distance(const Num& x, const Num& y, const Num& a, const Num& b, const Num& c, Power&& power,
                         Sqrt&& sqrt) {
    const Num ax = a * x;
    const Num by = b * y;
    const Num numerator = ax + by + c;
    const Num a2 = power(a, 2);
    const Num b2 = power(b, 2);
    const Num denominator = sqrt(a2 + b2);
    return numerator / denominator;
}

// The same distance for every point (xs[i], ys[i]) with number coefficients, in
// two steps, so that the caller can look at the flags of the first before it works
// out the norm sqrt(a**2 + b**2) for the second: the numerators a*x + b*y + c into
// out[0..xs.size), the columns read in place (ys at least as long as xs), and then
// their division by the norm (values[i] /= divisor for i < n).
void line_numerators(DoubleColumn xs, DoubleColumn ys, double a, double b, double c, double* out);
void divide_all(double* values, std::size_t n, double divisor);

}  // namespace tovalux::calib
