#include "levelling.h"

#include "errors.h"

#include <cmath>
#include <limits>
#include <string>

namespace tovalux {

namespace {
constexpr std::size_t kBedLineMargin = 50;  // points at each end left out of the bed line

// numpy's warnings for `values + addend`, one operation over the whole array.
void add_events(const std::vector<double>& values, double addend, std::vector<FpWarning>& warnings) {
    ArrayFpEvents adding(FpWarning::Add);
    for (double v : values) adding.apply(v, addend);
    adding.report(warnings);
}
}  // namespace

BedLineRows bed_line_rows(const PointList& profile) {
    BedLineRows rows;
    if (profile.size() <= 2 * kBedLineMargin) return rows;
    const std::size_t count = profile.size() - 2 * kBedLineMargin;
    rows.xs.reserve(count);
    rows.zs.reserve(count);
    for (std::size_t i = kBedLineMargin; i < profile.size() - kBedLineMargin; ++i) {
        rows.xs.push_back(profile[i].x);
        rows.zs.push_back(profile[i].z);
    }
    return rows;
}

LineKb least_squares_line(const std::vector<double>& xs, const std::vector<double>& zs) {
    // Centred sums keep the slope accurate for x far from 0 (raw coordinates).
    const std::size_t n = xs.size();
    double mean_x = 0, mean_z = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mean_x += xs[i];
        mean_z += zs[i];
    }
    mean_x /= static_cast<double>(n);
    mean_z /= static_cast<double>(n);
    double sxx = 0, sxz = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = xs[i] - mean_x;
        sxx += dx * dx;
        sxz += dx * (zs[i] - mean_z);
    }
    const double k = sxz / sxx;
    return {k, mean_z - k * mean_x};
}

PolyfitSystem polyfit_line_system(const std::vector<double>& xs, const std::vector<double>& zs) {
    const std::size_t n = xs.size();
    PolyfitSystem system;
    system.lhs.resize(2 * n);
    system.rhs.resize(zs.size());
    // y + 0.0 under the FPU's flags: the few instructions that read them cost less
    // than a test of every value.
    const FpStatus rhs_raised = fp_status_of([&] {
        for (std::size_t i = 0; i < zs.size(); ++i) system.rhs[i] = zs[i] + 0.0;
    });
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = xs[i] + 0.0;
        system.lhs[2 * i] = x;
        squares += x * x;  // column by column, in order
    }
    system.scale[0] = std::sqrt(squares);
    system.scale[1] = std::sqrt(static_cast<double>(n));  // the column of ones
    // x + 0.0 raises a flag only on a signalling nan, which makes the sum of the
    // squares a nan: only then is it run again under the flags.
    if (!std::isfinite(system.scale[0])) add_events(xs, 0.0, system.warnings);
    add_fp_warnings(rhs_raised, FpWarning::Add, false, system.warnings);
    const double one_scaled = 1.0 / system.scale[1];
    if (std::isfinite(system.scale[0]) && system.scale[0] != 0) {
        // A finite sum of squares: no square or partial sum overflowed, and every
        // x / scale is finite: numpy reports nothing.
        for (std::size_t i = 0; i < n; ++i) {
            system.lhs[2 * i] /= system.scale[0];
            system.lhs[2 * i + 1] = one_scaled;
        }
    } else {
        ArrayFpEvents squaring(FpWarning::Multiply), summing(FpWarning::Reduce), dividing(FpWarning::Divide);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum = summing.apply(sum, squaring.apply(system.lhs[2 * i], system.lhs[2 * i]));
        for (std::size_t i = 0; i < n; ++i) {
            system.lhs[2 * i] = dividing.apply(system.lhs[2 * i], system.scale[0]);
            system.lhs[2 * i + 1] = dividing.apply(1.0, system.scale[1]);
        }
        squaring.report(system.warnings);
        summing.report(system.warnings);
        dividing.report(system.warnings);
    }
    system.rcond = static_cast<double>(n) * std::numeric_limits<double>::epsilon();
    return system;
}

LineFit polyfit_line_solution(const PolyfitSystem& system, double c0, double c1) {
    ArrayFpEvents dividing(FpWarning::Divide);
    LineFit fit;
    fit.line = {dividing.apply(c0, system.scale[0]), dividing.apply(c1, system.scale[1])};
    dividing.report(fit.warnings);
    return fit;
}

LineKb bed_line_fit(const PointList& profile, const LineFitter& fit) {
    BedLineRows rows = bed_line_rows(profile);
    if (rows.xs.empty()) raise(ErrorKind::TypeError, "expected non-empty vector for x");
    return fit(rows.xs, rows.zs);
}

LineKb polyfit_line(const std::vector<double>& xs, const std::vector<double>& zs, HostNumerics& numerics) {
    if (xs.empty()) raise(ErrorKind::TypeError, "expected non-empty vector for x");
    if (xs.size() != zs.size()) raise(ErrorKind::TypeError, "expected x and y to have same length");
    const PolyfitSystem system = polyfit_line_system(xs, zs);
    numerics.warn(system.warnings);
    const LstsqLine solved = numerics.lstsq(system.lhs, system.rhs, system.rcond);
    const LineFit fitted = polyfit_line_solution(system, solved.c0, solved.c1);
    numerics.warn(fitted.warnings);
    if (solved.rank != 2) numerics.rank_warning();
    return fitted.line;
}

LineKb bed_line_fit(const PointList& profile, HostNumerics& numerics) {
    return bed_line_fit(profile, [&](const std::vector<double>& xs, const std::vector<double>& zs) {
        return polyfit_line(xs, zs, numerics);
    });
}

LevelledColumns transformed(const std::vector<double>& xs, const std::vector<double>& zs, double k, double b,
                            HostNumerics& math) {
    if (xs.size() != zs.size()) {
        raise(ErrorKind::ValueError,
              "all the input array dimensions except for the concatenation axis must match exactly, but along "
              "dimension 0, the array at index 0 has size " +
                  std::to_string(xs.size()) + " and the array at index 1 has size " + std::to_string(zs.size()));
    }
    const double theta = math.arctan(k);
    const double cos_theta = math.cos(theta);
    const double sin_theta = math.sin(theta);
    const double minus_b = -b;
    LevelledColumns levelled;
    levelled.xs.resize(xs.size());
    levelled.zs.resize(xs.size());
    // The translation under the FPU's flags: the few instructions that read them
    // cost less than a test of every value.
    const FpStatus raised = fp_status_of([&] {
        for (std::size_t i = 0; i < xs.size(); ++i) {
            levelled.xs[i] = xs[i] + 0.0;  // the translation vector's 0 turns -0.0 into 0.0
            levelled.zs[i] = zs[i] + minus_b;
        }
    });
    if (raised.any()) {
        // One addition over the rows (x, z) + (0, -b), run again for numpy's warnings.
        ArrayFpEvents adding(FpWarning::Add);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            adding.apply(xs[i], 0.0);
            adding.apply(zs[i], minus_b);
        }
        adding.report(levelled.warnings);
    }
    math.dot_2x2(levelled.xs, levelled.zs, {{{cos_theta, -sin_theta}, {sin_theta, cos_theta}}});
    return levelled;
}

void reference_dot_2x2(std::vector<double>& xs, std::vector<double>& zs, const Mat2& m) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i], z = zs[i];
        xs[i] = (0.0 + x * m[0][0]) + z * m[1][0];
        zs[i] = (0.0 + x * m[0][1]) + z * m[1][1];
    }
}

}  // namespace tovalux
