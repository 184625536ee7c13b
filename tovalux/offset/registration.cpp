/*
 * Registers a source profile onto a target profile by ICP. First the target is cleaned: a 3D line
 * is fitted by RANSAC with more draws on each retry, and its inliers are resampled back to the
 * target's row count. Then each iteration builds a rigid transform from centroids and an SVD,
 * applies it in homogeneous coordinates, and sums the point-to-point distances. It stops once that
 * error falls below the tolerance. Products, the SVD, the random draws and division warnings go
 * through host.numerics(), and every step runs inside in_frame under its name from qualnames.h.
 */
#include "offset/registration.h"

#include "core/errors.h"
#include "core/numeric.h"
#include "offset/profile_ops.h"
#include "offset/qualnames.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace tovalux::offset {

namespace {

// The rows of a profile as three columns, for one pass per sampled line.
struct Columns {
    // Column copies let count_inliers run over three contiguous arrays.
    std::vector<double> x, y, z;
    explicit Columns(const PointList& pts) : x(pts.size()), y(pts.size()), z(pts.size()) {
        for (std::size_t i = 0; i < pts.size(); ++i) {
            x[i] = pts[i].x;
            y[i] = pts[i].y;
            z[i] = pts[i].z;
        }
    }
    std::size_t size() const { return x.size(); }
};

// |(p - p0) x d|^2 of row i, in np.cross's and np.linalg.norm's order of operations.
inline double cross_norm2(const Columns& c, std::size_t i, const Vec3& p0, const Vec3& d) {
    const double v0 = c.x[i] - p0[0], v1 = c.y[i] - p0[1], v2 = c.z[i] - p0[2];
    const double c0 = v1 * d[2] - v2 * d[1];
    const double c1 = v2 * d[0] - v0 * d[2];
    const double c2 = v0 * d[1] - v1 * d[0];
    // The grouping (c0² + c1²) + c2² fixes the order of the additions, and count_inliers repeats
    // it exactly.
    return (c0 * c0 + c1 * c1) + c2 * c2;
}

// The point-to-line distance is compared with the threshold. With norm_d = 0 the ratio is inf or
// NaN, which never counts as an inlier.
inline bool is_inlier(double cross2, double norm_d, double threshold) { return std::sqrt(cross2) / norm_d < threshold; }

// The number of rows closer than `threshold` to the line. Squared lengths far
// from the bound (threshold * |d|)^2 decide without the root and the division;
// only those within a relative 1e-12 of it, where rounding could tip the
// comparison, are taken the exact way.
std::size_t count_inliers(const Columns& c, const Vec3& p0, const Vec3& d, double norm_d, double threshold,
                          std::vector<double>& scratch) {
    const std::size_t n = c.size();
    scratch.resize(n);
    {
        const double* __restrict xs = c.x.data();
        const double* __restrict ys = c.y.data();
        const double* __restrict zs = c.z.data();
        double* __restrict out = scratch.data();
        const double x0 = p0[0], y0 = p0[1], z0 = p0[2], dx = d[0], dy = d[1], dz = d[2];
        for (std::size_t i = 0; i < n; ++i) {
            const double v0 = xs[i] - x0, v1 = ys[i] - y0, v2 = zs[i] - z0;
            const double c0 = v1 * dz - v2 * dy;
            const double c1 = v2 * dx - v0 * dz;
            const double c2 = v0 * dy - v1 * dx;
            out[i] = (c0 * c0 + c1 * c1) + c2 * c2;
        }
    }
    // A row is an inlier when sqrt(s) / |d| < threshold, that is, roughly when s < (threshold *
    // |d|)².
    const double bound = threshold * norm_d;
    const double bound2 = bound * bound;
    std::size_t count = 0;
    // The shortcut is used only when scaling bound2 by 1 ± 1e-12 can neither underflow nor
    // overflow.
    if (threshold > 0 && bound2 > 1e-250 && bound2 < 1e250) {
        const double below = bound2 * (1 - 1e-12), above = bound2 * (1 + 1e-12);
        for (std::size_t i = 0; i < n; ++i) {
            const double s = scratch[i];
            count += s < below;
            // Only rows in the band around the bound take the exact test. A NaN s fails both
            // comparisons, reaches is_inlier, and is not counted.
            if (!(s < below) && !(s > above)) count += is_inlier(s, norm_d, threshold);
        }
        return count;
    }
    // scratch keeps every squared length afterwards, which report_division_by_zero reads.
    for (std::size_t i = 0; i < n; ++i) count += is_inlier(scratch[i], norm_d, threshold);
    return count;
}

// Two drawn rows that are equal give a zero direction: numpy then divides the
// rows' cross-product lengths by 0 and reports it (x / 0 and 0 / 0 apart).
void report_division_by_zero(const std::vector<double>& cross2, HostOps& host) {
    bool divide_by_zero = false, invalid = false;
    for (double s : cross2) {
        // When the direction is zero, s > 0 gives x / 0 and a divide warning, while s == 0 gives 0
        // / 0 and an invalid warning.
        divide_by_zero = divide_by_zero || (s > 0 && std::isfinite(s));
        invalid = invalid || s == 0;
    }
    if (!divide_by_zero && !invalid) return;
    std::vector<FpWarning::Kind> kinds;
    if (divide_by_zero) kinds.push_back(FpWarning::DivideByZero);
    if (invalid) kinds.push_back(FpWarning::Invalid);
    host.numerics().warn(kinds, "divide");
}

}  // namespace

LineFit fit_line_ransac(const PointList& pts, long long num_iterations, double inlier_threshold, PairDraws& draws,
                        HostOps& host) {
    LineFit fit;
    const Columns columns(pts);
    std::vector<double> scratch;
    std::size_t best_count = 0;
    double best_norm = 0;
    for (long long iteration = 0; iteration < num_iterations; ++iteration) {
        const auto [first, second] = draws.draw(pts.size());
        const Point& a = pts[first];
        const Point& b = pts[second];
        const Vec3 p0{a.x, a.y, a.z};
        const Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
        // The length of d comes from the host's dot, so it is rounded as the host rounds it.
        const double norm_d = std::sqrt(host.numerics().dot(d, d));
        const std::size_t count = count_inliers(columns, p0, d, norm_d, inlier_threshold, scratch);
        // Called after count_inliers, because scratch must first hold this draw's squared lengths.
        if (norm_d == 0) report_division_by_zero(scratch, host);
        // The strict > keeps the earliest best draw on ties. A count of 0 is never chosen, so
        // fit.found stays false when no draw has an inlier or num_iterations <= 0.
        if (count > best_count) {
            best_count = count;
            best_norm = norm_d;
            fit.found = true;
            fit.direction = d;
            fit.point = p0;
        }
    }
    if (!fit.found) return fit;
    fit.inliers.reserve(best_count);
    // The inlier rows are recomputed with the same arithmetic for the chosen line only.
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (is_inlier(cross_norm2(columns, i, fit.point, fit.direction), best_norm, inlier_threshold))
            fit.inliers.push_back(i);
    return fit;
}

// Examples: 900 inliers of 1200 rows are accepted (900 > 800 and 900 > 780); 700 of 1000 are
// retried (700 < 750); 760 of 1000 are accepted.
Acceptance judge_line_fit(std::size_t inliers, std::size_t rows) {
    const double k = static_cast<double>(inliers), n = static_cast<double>(rows);
    if (inliers > 800 && k > 0.65 * n) return Acceptance::Accept;
    if (k < 0.75 * n) return Acceptance::Retry;
    return Acceptance::Accept;
}

PointList pts_preprocessing(const PointList& target_pts, HostOps& host) {
    const std::size_t n = target_pts.size();
    long long count = kFirstLineCount;
    LineFit fit;
    // The last fit is kept even when no run is accepted; each retry adds kLineCountStep draws.
    for (int run = 0; run < kLineFits; ++run) {
        fit = in_frame(host, frame::kFitLineByRansac, [&] {
            auto draws = host.numerics().pair_draws();
            return fit_line_ransac(target_pts, count, kLineThreshold, *draws, host);
        });
        if (judge_line_fit(fit.inliers.size(), n) == Acceptance::Accept) break;
        count += kLineCountStep;
    }
    PointList inliers;
    inliers.reserve(fit.inliers.size());
    for (std::size_t i : fit.inliers) inliers.push_back(target_pts[i]);
    // When no line was found the inlier list is empty, and for two or more rows the resampling
    // raises IndexError with the empty-list message.
    return in_frame(host, frame::kInterpolatePoints,
                    [&] { return interpolate_points(inliers, static_cast<long long>(n), /*pts_is_list=*/!fit.found); });
}

namespace {

// np.mean(pts, axis=0): the rows added in order, from the first, then divided by N.
Vec3 column_means(const PointList& pts) {
    // An empty list gives 0 / 0, that is NaN, in every coordinate.
    Vec3 sum{0, 0, 0};
    if (!pts.empty()) sum = {pts[0].x, pts[0].y, pts[0].z};
    for (std::size_t i = 1; i < pts.size(); ++i) {
        sum[0] += pts[i].x;
        sum[1] += pts[i].y;
        sum[2] += pts[i].z;
    }
    const double n = static_cast<double>(pts.size());
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

PointList centred(const PointList& pts, const Vec3& centre) {
    PointList out(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i)
        out[i] = {pts[i].x - centre[0], pts[i].y - centre[1], pts[i].z - centre[2]};
    return out;
}

}  // namespace

Mat4 calculate_transformation(const PointList& source, const PointList& target, HostOps& host) {
    const Vec3 source_centre = column_means(source);
    const Vec3 target_centre = column_means(target);
    // H is Aᵀ B of the centred point sets; then R = Vtᵀ Uᵀ, and the translation moves R times the
    // source centre onto the target centre.
    const Mat3 h = host.numerics().dot_at_b(centred(source, source_centre), centred(target, target_centre));
    const Svd svd = host.numerics().svd(h);
    const Mat3 r = host.numerics().dot_at_bt(svd.vt, svd.u);
    const Vec3 moved_centre = host.numerics().dot(r, source_centre);
    Mat4 t{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t[i][j] = r[i][j];
        t[i][3] = target_centre[i] - moved_centre[i];
    }
    // The bottom row (0, 0, 0, 1) keeps w at 1 for the transforms built here.
    t[3] = {0, 0, 0, 1};
    return t;
}

PointList apply_transformation(const PointList& points, const Mat4& transformation, HostOps& host) {
    std::vector<Vec4> rows(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) rows[i] = {points[i].x, points[i].y, points[i].z, 1.0};
    const std::vector<Vec4> moved = host.numerics().dot_rows(transformation, rows);
    PointList out(moved.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const Vec4& m = moved[i];
        // Each row is divided by its w to return from homogeneous coordinates.
        out[i] = {m[0] / m[3], m[1] / m[3], m[2] / m[3]};
    }
    return out;
}

double calculate_error(const PointList& source, const PointList& target) {
    // Unequal row counts raise numpy's broadcast ValueError text.
    if (source.size() != target.size())
        raise(ErrorKind::ValueError, "operands could not be broadcast together with shapes (" +
                                         std::to_string(source.size()) + ",3) (" + std::to_string(target.size()) +
                                         ",3) ");
    std::vector<double> lengths(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const double dx = source[i].x - target[i].x, dy = source[i].y - target[i].y, dz = source[i].z - target[i].z;
        lengths[i] = std::sqrt((dx * dx + dy * dy) + dz * dz);
    }
    return np_sum(lengths.data(), lengths.size());
}

PointList icp_registration(const PointList& target_pts, const PointList& source_pts, long long max_iterations,
                           double tolerance, HostOps& host) {
    const PointList new_target =
        in_frame(host, frame::kPtsPreprocessing, [&] { return pts_preprocessing(target_pts, host); });
    // This stays empty when max_iterations <= 0, which raises UnboundLocalError below.
    std::optional<PointList> transformed;
    PointList source = source_pts;
    for (long long iteration = 0; iteration < max_iterations; ++iteration) {
        const Mat4 t = in_frame(host, frame::kCalculateTransformation,
                                [&] { return calculate_transformation(source, new_target, host); });
        PointList moved =
            in_frame(host, frame::kApplyTransformation, [&] { return apply_transformation(source, t, host); });
        const double error = in_frame(host, frame::kCalculateError, [&] { return calculate_error(moved, new_target); });
        // source takes a copy before moved is moved into transformed; the reverse order would
        // leave source empty for the next iteration.
        source = moved;
        transformed = std::move(moved);
        // A NaN error is never below the tolerance, so the loop then runs to max_iterations.
        if (std::fabs(error) < tolerance) break;
    }
    if (!transformed)
        raise(ErrorKind::UnboundLocalError, "local variable 'transformed_source_pts' referenced before assignment");
    return std::move(*transformed);
}

}  // namespace tovalux::offset
