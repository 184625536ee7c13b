// The least-squares line of the x/y offset and the signed distance of points from
// a line in general form.
#pragma once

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

// Signed distances (a*x + b*y + c) / norm of the points (xs[i], ys[i]) from the line
// a*x + b*y + c = 0, with norm = sqrt(a**2 + b**2) computed by the caller: positive
// where a*x + b*y + c > 0. Each numerator is summed as ((a*x) + (b*y)) + c.
std::vector<double> line_distances(const std::vector<double>& xs, const std::vector<double>& ys, double a, double b,
                                   double c, double norm);

}  // namespace tovalux::calib
