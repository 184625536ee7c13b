#include "calib/regression.h"

#include <cstring>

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

namespace {

#if defined(__SSE2__)
// Two doubles in one register: each lane takes the IEEE operation the scalar code
// takes, with the same bits and flags (the machine's baseline has these registers;
// elsewhere the loops stay scalar).
typedef double Pair __attribute__((vector_size(16)));
Pair load_pair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store_pair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }
constexpr bool kPairs = true;
#else
constexpr bool kPairs = false;
#endif

// The numerators of two contiguous columns, two at a time; the number done.
std::size_t paired_numerators(const double* xs, const double* ys, std::size_t n, double a, double b, double c,
                              double* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const Pair a2 = {a, a}, b2 = {b, b}, c2 = {c, c};
    if (b == -1.0) {
        for (; i + 2 <= n; i += 2) {
            const Pair ax = a2 * load_pair(xs + i);
            store_pair(out + i, ax - load_pair(ys + i) + c2);
        }
        return i;
    }
    for (; i + 2 <= n; i += 2) {
        const Pair ax = a2 * load_pair(xs + i);
        const Pair by = b2 * load_pair(ys + i);
        store_pair(out + i, ax + by + c2);
    }
#else
    (void)xs, (void)ys, (void)n, (void)a, (void)b, (void)c, (void)out;
#endif
    return i;
}

}  // namespace

void divide_all(double* values, std::size_t n, double divisor) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const Pair d = {divisor, divisor};
    for (; i + 2 <= n; i += 2) store_pair(values + i, load_pair(values + i) / d);
#endif
    for (; i < n; ++i) values[i] /= divisor;
}

void line_numerators(DoubleColumn xs, DoubleColumn ys, double a, double b, double c, double* out) {
    constexpr auto kSize = static_cast<std::ptrdiff_t>(sizeof(double));
    if (kPairs && xs.stride == kSize && ys.stride == kSize) {
        // Contiguous columns two at a time; the last one, if any, below.
        const std::size_t done = paired_numerators(reinterpret_cast<const double*>(xs.data),
                                                   reinterpret_cast<const double*>(ys.data), xs.size, a, b, c, out);
        xs.data += static_cast<std::ptrdiff_t>(done) * kSize;
        ys.data += static_cast<std::ptrdiff_t>(done) * kSize;
        xs.size -= done;
        out += done;
    }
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
