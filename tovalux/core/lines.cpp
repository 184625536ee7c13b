#include "lines.h"

#include "errors.h"
#include "numeric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovalux {

namespace {

// np.sum over an array that numpy would first materialise (x * y, x ** 2): the
// same pairwise blocks and 8192-item chunks as np_sum, reading items on the fly.
template <class Get>
double np_sum_of(std::size_t n, Get&& at) {
    constexpr std::size_t kBufferSize = 8192;
    double res = 0.0;
    for (std::size_t start = 0; start < n; start += kBufferSize) {
        std::size_t count = n - start < kBufferSize ? n - start : kBufferSize;
        res += pairwise_sum<double>(count, at, start);
    }
    return res;
}

// The sums of the fits with numpy's warnings for them: np.sum of a column
// ("reduce"), and np.sum of an array that numpy makes element by element first
// (x * y: "multiply", x ** 2: "square"). A finite sum means that no element and no
// partial sum raised a flag; only otherwise are the steps run again under the flags.
template <class Get>
double column_sum(std::size_t n, Get&& at, std::vector<FpWarning>& warnings) {
    double sum = np_sum_of(n, at);
    if (!std::isfinite(sum))
        add_fp_warnings(fp_status_of([&] { sum = np_sum_of(n, at); }), FpWarning::Reduce, false, warnings);
    return sum;
}

template <class Get>
double elementwise_sum(FpWarning::Operation operation, std::size_t n, Get&& element, std::vector<FpWarning>& warnings) {
    const double sum = np_sum_of(n, element);
    if (std::isfinite(sum)) return sum;
    std::vector<double> elements(n);
    auto make_elements = [&] {
        for (std::size_t i = 0; i < n; ++i) elements[i] = element(i);
    };
    add_fp_warnings(fp_status_of(make_elements), operation, false, warnings);
    auto at = [&](std::size_t i) { return elements[i]; };
    return column_sum(n, at, warnings);
}

// sum.astype(np.float32), with numpy's warnings for the cast.
float float32_of(double sum, std::vector<FpWarning>& warnings) {
    float value = static_cast<float>(sum);
    if (!std::isfinite(value))
        add_fp_warnings(fp_status_of([&] { value = static_cast<float>(sum); }), FpWarning::Cast, false, warnings);
    return value;
}

}  // namespace

void add_fp_warnings(const FpStatus& raised, FpWarning::Operation operation, bool on_scalars,
                     std::vector<FpWarning>& warnings) {
    if (raised.divide_by_zero) warnings.push_back({FpWarning::DivideByZero, operation, on_scalars});
    if (raised.overflow) warnings.push_back({FpWarning::Overflow, operation, on_scalars});
    if (raised.invalid) warnings.push_back({FpWarning::Invalid, operation, on_scalars});
}

namespace {

// Sx ** 2 as numpy's scalar arithmetic gives it. A finite square is numpy's own
// (`math`): its last bit is that of numpy's routine (the C library's pow for a
// float64 sum, numpy's float64 power for a float32 one, its AVX-512 routine where
// numpy runs it), not that of the exact product. A square that overflows is +inf
// on every routine; it, and the square of inf or nan, are NumpyScalar's own, so
// that the overflow warning keeps its place among the other operations' warnings.
// The fits square one sum twice; numpy is asked once.
class NumpySquare {
public:
    explicit NumpySquare(HostNumerics& math) : math_(math) {}

    template <class T>
    NumpyScalar<double> operator()(const NumpyScalar<T>& sum) {
        const double s = static_cast<double>(sum.value());
        if (!std::isfinite(s * s)) return sum.squared();
        if (!known_ || std::memcmp(&s, &sum_, sizeof s) != 0) {
            square_ = math_.power(sum.value(), 2);
            sum_ = s;
            known_ = true;
        }
        return NumpyScalar<double>(square_, sum.warnings());
    }

private:
    HostNumerics& math_;
    bool known_ = false;
    double sum_ = 0, square_ = 0;
};

std::string broadcast_message(std::size_t a, std::size_t b) {
    return "operands could not be broadcast together with shapes (" + std::to_string(a) + ",) (" + std::to_string(b) +
           ",) ";
}

}  // namespace

LineFit linear_fit(const std::vector<double>& xs, const std::vector<double>& ys, HostNumerics& math) {
    const std::size_t nx = xs.size(), ny = ys.size();
    if (nx != ny && nx != 1 && ny != 1) raise(ErrorKind::ValueError, broadcast_message(nx, ny));
    const std::size_t products = nx == 1 ? ny : nx;  // the broadcast length of x * y
    const double m = static_cast<double>(nx);

    auto x = [&](std::size_t i) { return xs[i]; };
    auto y = [&](std::size_t i) { return ys[i]; };
    auto xy = [&](std::size_t i) { return xs[nx == 1 ? 0 : i] * ys[ny == 1 ? 0 : i]; };
    auto xx = [&](std::size_t i) { return xs[i] * xs[i]; };
    LineFit fit;
    const double sx = column_sum(nx, x, fit.warnings);
    const double sy = column_sum(ny, y, fit.warnings);
    const double sxy = elementwise_sum(FpWarning::Multiply, products, xy, fit.warnings);
    const double sxx = elementwise_sum(FpWarning::Square, nx, xx, fit.warnings);

    const auto [k, b] = closed_form_line(NumpyScalar<double>(m, fit.warnings), NumpyScalar<double>(sx, fit.warnings),
                                         NumpyScalar<double>(sy, fit.warnings), NumpyScalar<double>(sxy, fit.warnings),
                                         NumpyScalar<double>(sxx, fit.warnings), NumpySquare(math));
    fit.line = {k.value(), b.value()};
    return fit;
}

namespace {

// K pairwise sums over the same n values in one pass, `at(i, v)` giving value i of
// each in v[0..K): each is added in the order of pairwise_sum (numeric.h), whose
// blocks depend on n alone, so the K share them.
template <int K, class At>
void pairwise_sums(std::size_t n, const At& at, std::size_t first, double res[K]) {
    double v[K];
    if (n < 8) {
        for (int s = 0; s < K; ++s) res[s] = 0.0;
        for (std::size_t i = first; i < first + n; ++i) {
            at(i, v);
            for (int s = 0; s < K; ++s) res[s] += v[s];
        }
        return;
    }
    if (n <= 128) {
        double r[K][8];
        for (std::size_t j = 0; j < 8; ++j) {
            at(first + j, v);
            for (int s = 0; s < K; ++s) r[s][j] = v[s];
        }
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (std::size_t j = 0; j < 8; ++j) {
                at(first + i + j, v);
                for (int s = 0; s < K; ++s) r[s][j] += v[s];
            }
        for (int s = 0; s < K; ++s)
            res[s] = ((r[s][0] + r[s][1]) + (r[s][2] + r[s][3])) + ((r[s][4] + r[s][5]) + (r[s][6] + r[s][7]));
        for (; i < n; ++i) {
            at(first + i, v);
            for (int s = 0; s < K; ++s) res[s] += v[s];
        }
        return;
    }
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    double left[K], right[K];
    pairwise_sums<K>(n2, at, first, left);
    pairwise_sums<K>(n - n2, at, first + n2, right);
    for (int s = 0; s < K; ++s) res[s] = left[s] + right[s];
}

// np.sum of K values per item, in numpy's 8192-item chunks as np_sum_of adds them.
template <int K, class At>
void chunked_sums(std::size_t n, const At& at, double sums[K]) {
    constexpr std::size_t kBufferSize = 8192;
    for (int s = 0; s < K; ++s) sums[s] = 0.0;
    for (std::size_t start = 0; start < n; start += kBufferSize) {
        const std::size_t count = n - start < kBufferSize ? n - start : kBufferSize;
        double chunk[K];
        pairwise_sums<K>(count, at, start, chunk);
        for (int s = 0; s < K; ++s) sums[s] += chunk[s];
    }
}

// The fit's four sums: x with x * x, then z with x * z, two per pass (their
// accumulators fit the registers of a 32-bit board). sums[] gets Sx, Sz, Sxz, Sxx.
void fit_sums(DoubleColumn xs, DoubleColumn zs, double sums[4]) {
    const std::size_t n = xs.size;
    with_column_reader(xs, [&](auto x) {
        double own[2];
        chunked_sums<2>(
            n,
            [x](std::size_t i, double* v) {
                const double xi = x(i);
                v[0] = xi;
                v[1] = xi * xi;
            },
            own);
        sums[0] = own[0];
        sums[3] = own[1];
        with_column_reader(zs, [&, x](auto z) {
            double with_z[2];
            chunked_sums<2>(
                n,
                [x, z](std::size_t i, double* v) {
                    const double zi = z(i);
                    v[0] = zi;
                    v[1] = x(i) * zi;
                },
                with_z);
            sums[1] = with_z[0];
            sums[2] = with_z[1];
        });
    });
}

}  // namespace

LineFit first_layer_detect_linear_fit(const PointList& points, HostNumerics& math) {
    const char* data = reinterpret_cast<const char*>(points.data());
    const auto stride = static_cast<std::ptrdiff_t>(sizeof(Point));
    return first_layer_detect_linear_fit(DoubleColumn{data + offsetof(Point, x), stride, points.size()},
                                         DoubleColumn{data + offsetof(Point, z), stride, points.size()}, math);
}

LineFit first_layer_detect_linear_fit(DoubleColumn xs, DoubleColumn zs, HostNumerics& math) {
    const std::size_t n = xs.size;
    const double m = static_cast<double>(n);
    LineFit fit;
    double sums[4];
    fit_sums(xs, zs, sums);
    double sx64 = sums[0], sy64 = sums[1], sxy64 = sums[2], sxx64 = sums[3];
    if (!(std::isfinite(sx64) && std::isfinite(sy64) && std::isfinite(sxy64) && std::isfinite(sxx64))) {
        // A flag rose somewhere: each sum again on its own, for numpy's warnings in order.
        auto x = [&](std::size_t i) { return xs[i]; };
        auto z = [&](std::size_t i) { return zs[i]; };
        auto xz = [&](std::size_t i) { return x(i) * z(i); };
        auto xx = [&](std::size_t i) { return x(i) * x(i); };
        sx64 = column_sum(n, x, fit.warnings);
        sy64 = column_sum(n, z, fit.warnings);
        sxy64 = elementwise_sum(FpWarning::Multiply, n, xz, fit.warnings);
        sxx64 = elementwise_sum(FpWarning::Square, n, xx, fit.warnings);
    }

    // The sums are cast to float32; the host int m makes float64 products.
    const float sx = float32_of(sx64, fit.warnings);
    const float sy = float32_of(sy64, fit.warnings);
    const float sxy = float32_of(sxy64, fit.warnings);
    const float sxx = float32_of(sxx64, fit.warnings);
    const auto [k, b] = closed_form_line(NumpyScalar<double>(m, fit.warnings), NumpyScalar<float>(sx, fit.warnings),
                                         NumpyScalar<float>(sy, fit.warnings), NumpyScalar<float>(sxy, fit.warnings),
                                         NumpyScalar<float>(sxx, fit.warnings), NumpySquare(math));
    fit.line = {static_cast<double>(k.value()), static_cast<double>(b.value())};
    return fit;
}

double euclidean_distance(double k, double h, double x, double y) {
    return line_distance(
        k, h, x, y, [](double v) { return std::fabs(v); }, [](double v) { return std::sqrt(v); });
}

std::vector<double> euclidean_distance_jiasu(double k, double h, const std::vector<double>& xs,
                                             const std::vector<double>& ys) {
    const double denominator = std::sqrt(k * k + 1.0);
    std::vector<double> distances(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) distances[i] = std::fabs(h + k * (xs[i] - 0.0) - ys[i]) / denominator;
    return distances;
}

namespace {

// One whole-array operation of a formula: `op(i)` element i's operands, each
// result stored; its warnings reported once, as numpy reports a ufunc's.
template <class Operands>
std::vector<double> array_step(FpWarning::Operation operation, std::size_t n, Operands&& operands,
                               std::vector<FpWarning>& warnings) {
    ArrayFpEvents events(operation);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [a, b] = operands(i);
        out[i] = events.apply(a, b);
    }
    events.report(warnings);
    return out;
}

}  // namespace

std::vector<FpWarning> euclidean_distance_jiasu(double k, double h, DoubleColumn xs, DoubleColumn ys, ScalarKind k_kind,
                                                double* out) {
    const std::size_t n = xs.size;
    // The whole formula in one pass, the flags asked once: numpy warns only where
    // one of its operations raised a flag, and then the formula is taken again
    // step by step for the warnings of each of its operations. x - 0 gives x itself
    // for every x but a signalling nan, which raises "invalid" in k * x all the
    // same (and then the steps run): the pass leaves it out.
    const FpStatus raised = fp_status_of([&] {
        const double denominator = std::sqrt(k * k + 1.0);
        with_column_reader(xs, [&](auto x) {
            with_column_reader(ys, [&, x](auto y) {
                const double kk = k, hh = h;
                double* const to = out;
                for (std::size_t i = 0; i < n; ++i) to[i] = std::fabs(hh + kk * x(i) - y(i)) / denominator;
            });
        });
    });
    std::vector<FpWarning> w;
    if (!raised.any()) return w;
    const auto shifted = array_step(
        FpWarning::Subtract, n,
        [&](std::size_t i) {
            return std::pair{xs[i], 0.0};
        },
        w);
    const auto slope = array_step(
        FpWarning::Multiply, n,
        [&](std::size_t i) {
            return std::pair{k, shifted[i]};
        },
        w);
    const auto raised_line = array_step(
        FpWarning::Add, n,
        [&](std::size_t i) {
            return std::pair{h, slope[i]};
        },
        w);
    const auto offset = array_step(
        FpWarning::Subtract, n,
        [&](std::size_t i) {
            return std::pair{raised_line[i], ys[i]};
        },
        w);
    double denominator = k * k + 1.0;
    if (k_kind == ScalarKind::NumpyFloat64) {
        const NumpyScalar<double> k_scalar(k, w);
        denominator = (k_scalar * k_scalar + NumpyScalar<double>(1.0, w)).value();
    }
    denominator = std::sqrt(denominator);
    const auto distances = array_step(
        FpWarning::Divide, n,
        [&](std::size_t i) {
            return std::pair{std::fabs(offset[i]), denominator};
        },
        w);
    std::copy(distances.begin(), distances.end(), out);
    return w;
}

std::vector<FpWarning> straight_line_equation_for_y_array(double k, double b, DoubleColumn xs, double* out) {
    const std::size_t n = xs.size;
    const FpStatus raised = fp_status_of([&] {
        with_column_reader(xs, [&](auto x) {
            const double kk = k, bb = b;
            double* const to = out;
            for (std::size_t i = 0; i < n; ++i) to[i] = kk * x(i) + bb;
        });
    });
    std::vector<FpWarning> warnings;
    if (!raised.any()) return warnings;
    const auto products = array_step(
        FpWarning::Multiply, n,
        [&](std::size_t i) {
            return std::pair{k, xs[i]};
        },
        warnings);
    const auto heights = array_step(
        FpWarning::Add, n,
        [&](std::size_t i) {
            return std::pair{products[i], b};
        },
        warnings);
    std::copy(heights.begin(), heights.end(), out);
    return warnings;
}

double straight_line_equation_for_y(double k, double b, double x) { return line_height(k, b, x); }

std::vector<double> straight_line_equation_for_y(double k, double b, const std::vector<double>& xs) {
    std::vector<double> heights(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) heights[i] = k * xs[i] + b;
    return heights;
}

IndexRange laser_level_window(std::size_t n) {
    const long long size = static_cast<long long>(n);
    const long long centre = size / 2;
    long long start = centre - 15;
    long long stop = centre + 15;
    if (start < 0) start += size;
    if (start < 0) start = 0;
    if (stop > size) stop = size;
    if (start > stop) start = stop;
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(stop)};
}

bool int_fit_exact(const std::vector<double>& xs, const std::vector<double>& ys, IntWidths widths, bool closed_form) {
    // Bounds are powers of two, compared strictly: a double product rounds below a
    // power of two exactly when the true product is below it, and whole numbers
    // below 2**53 are exact doubles.
    constexpr int kExactBits = 53;
    const double element_bound = std::ldexp(1.0, std::min(widths.element_bits - 1, kExactBits));
    const double sum_bound = std::ldexp(1.0, std::min(widths.sum_bits - 1, kExactBits));
    if (xs.size() != ys.size()) return false;  // numpy's broadcasting: the host's steps
    double sx = 0, sy = 0, sxy = 0, sxx = 0;   // sums of magnitudes bound every partial sum
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = std::fabs(xs[i]), y = std::fabs(ys[i]);
        if (!(x * y < element_bound && x * x < element_bound)) return false;
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
        if (!(sx < sum_bound && sy < sum_bound && sxy < sum_bound && sxx < sum_bound)) return false;
    }
    if (!closed_form) return true;
    // Each product below half the bound keeps the differences below it too.
    const double half = sum_bound / 2, m = static_cast<double>(xs.size());
    for (double product : {sy * sxx, sx * sxy, m * sxx, sx * sx, m * sxy, sx * sy})
        if (!(product < half)) return false;
    return true;
}

double laser_level(const std::vector<double>& last_entries) {
    const IndexRange window = laser_level_window(last_entries.size());
    if (window.first == window.last) raise(ErrorKind::ZeroDivisionError, "division by zero");
    // Only the window's values reach the mean; the others need not be computed.
    std::vector<double> values(last_entries.size());
    for (std::size_t i = window.first; i < window.last; ++i) values[i] = to_working_unit_abs_z(last_entries[i]);
    return laser_level_mean(
        values,
        [](const std::vector<double>& window_values) {
            double total = 0;
            for (double v : window_values) total += v;
            return total;
        },
        python_round);
}

}  // namespace tovalux
