#include "calib/regression.h"

namespace tovalux::calib {

NormalEquations normal_equations(const std::vector<double>& xs, const std::vector<double>& ys) {
    NormalEquations eq;
    eq.n = xs.size();
    for (double x : xs) eq.sum_x += x;
    for (double y : ys) eq.sum_y += y;
    for (double x : xs) eq.sum_x2 += x * x;
    for (std::size_t i = 0; i < xs.size(); ++i) eq.sum_xy += xs[i] * ys[i];
    return eq;
}

std::vector<double> line_distances(const std::vector<double>& xs, const std::vector<double>& ys, double a, double b,
                                   double c, double norm) {
    std::vector<double> distances(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) distances[i] = (a * xs[i] + b * ys[i] + c) / norm;
    return distances;
}

void line_numerators(DoubleColumn xs, DoubleColumn ys, double a, double b, double c, double* out) {
    const std::size_t n = xs.size;
    with_column_reader(xs, [&](auto x) {
        with_column_reader(ys, [&, x](auto y) {
            if (b == -1.0) {
                // a*x + (-1 * y) is a*x - y for every y, a nan's bits and the flags
                // included: IEEE's subtraction adds the negated operand, which -1 * y
                // is exactly.
                for (std::size_t i = 0; i < n; ++i) {
                    const double ax = a * x(i);
                    out[i] = ax - y(i) + c;
                }
                return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const double ax = a * x(i);
                const double by = b * y(i);
                out[i] = ax + by + c;
            }
        });
    });
}

}  // namespace tovalux::calib
