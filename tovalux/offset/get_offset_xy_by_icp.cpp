/*
 * Measures one profile's offset in C++. Both profiles are resampled to the longer row count. The
 * rest then runs inside the host's frames in a fixed order: a rigid fit of the table onto the
 * scan, a trim of both to their common x range and a second resampling, the table rows that differ
 * from the scan, and the three gaps. dx comes from the gaps; dy comes from their spacings through
 * flank_dy, with warnings reported in numpy's order.
 */
#include "offset/get_offset_xy_by_icp.h"

#include "core/lines.h"
#include "offset/gap_points.h"
#include "offset/profile_ops.h"
#include "offset/qualnames.h"
#include "offset/registration.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovalux::offset {

namespace {

constexpr double kDegree = 3.141592653589793 / 180;  // np.radians multiplies by it

}  // namespace

ProfileOffset get_offset_xy_by_icp(const PointList& pts_t, const PointList& pts_s, HostOps& host) {
    // Both profiles take the larger row count: a 300-row scan and a 250-row table are both
    // resampled to 300.
    const auto max_length = static_cast<long long>(std::max(pts_s.size(), pts_t.size()));
    const PointList pts_s_f =
        in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(pts_s, max_length); });
    const PointList pts_t_f =
        in_frame(host, frame::kInterpolatePoints, [&] { return interpolate_points(pts_t, max_length); });
    return measure_resampled(pts_s_f, pts_t_f, host);
}

ProfileOffset measure_resampled(const PointList& pts_s_f, const PointList& pts_t_f, HostOps& host) {
    // The fit moves the table onto the scan. Only the transformed table is kept, and the scan is
    // used as it is.
    const PointList transformed_t_pts = in_frame(host, frame::kIcpRegistration, [&] {
        return icp_registration(pts_s_f, pts_t_f, kIcpIterations, kIcpTolerance, host);
    });
    PointList pts_t_f1, pts_s_f1;
    in_frame(host, frame::kCloudPtsSegmentation, [&] {
        // The trim gives a half-open run for each profile. Both runs are resampled to the larger
        // of the two run lengths, through the pointer-and-count form of interpolate_points.
        const TrimmedRuns runs = trim_to_common_range(transformed_t_pts, pts_s_f, kTrimEps);
        const std::size_t tab_rows = runs.tab_last - runs.tab_first, scan_rows = runs.scan_last - runs.scan_first;
        const auto length = static_cast<long long>(std::max(scan_rows, tab_rows));
        pts_s_f1 = in_frame(host, frame::kInterpolatePoints,
                            [&] { return interpolate_points(pts_s_f.data() + runs.scan_first, scan_rows, length); });
        pts_t_f1 = in_frame(host, frame::kInterpolatePoints, [&] {
            return interpolate_points(transformed_t_pts.data() + runs.tab_first, tab_rows, length);
        });
    });
    // Distances are taken from the trimmed table to the trimmed scan. Rows beyond
    // kTableSideThreshold become dis_indices, which getSixPtsDis removes or splits into runs.
    const std::vector<std::size_t> dis_indices = in_frame(host, frame::kExtractDifferentPoints, [&] {
        const std::vector<double> distances =
            in_frame(host, frame::kCalculateMinXDifference, [&] { return min_x_difference(pts_t_f1, pts_s_f1); });
        return different_indices(distances, kTableSideThreshold);
    });
    const std::optional<GapFigures> gaps =
        in_frame(host, frame::kGetSixPtsDis, [&] { return six_gap_points(pts_t_f1, pts_s_f1, dis_indices, host); });
    // Written as !(d != 0), so a zero spacing ends the measurement but a NaN spacing is not
    // rejected here.
    if (!gaps || !(gaps->d1 != 0) || !(gaps->d2 != 0)) return {};
    return {true, gaps->dx, flank_dy(gaps->d1, gaps->d2, host.numerics())};
}

double flank_dy(double d1, double d2, HostNumerics& numerics) {
    // numpy's scalar operations, each warning of what it raised as it goes.
    std::vector<FpWarning> warnings;
    using Scalar = NumpyScalar<double>;
    // The first batch of warnings (2·d1·d2 and d1 + d2) is reported before the tangent is taken,
    // and the second batch after it, matching the host's evaluation order.
    const Scalar twice = Scalar::apply(FpWarning::Multiply, 2, d1, warnings);
    const Scalar numerator = Scalar::apply(FpWarning::Multiply, twice.value(), d2, warnings);
    const Scalar spacing = Scalar::apply(FpWarning::Add, d1, d2, warnings);
    numerics.warn(warnings);
    warnings.clear();
    const double tangent = numerics.tan(kFlankDegrees * kDegree);
    const Scalar denominator = Scalar::apply(FpWarning::Multiply, spacing.value(), tangent, warnings);
    const Scalar quotient = Scalar::apply(FpWarning::Divide, numerator.value(), denominator.value(), warnings);
    // Example: d1 = d2 = 2 gives numerator 8 and spacing 4. With tan 25° ≈ 0.4663, the denominator
    // is ≈ 1.865, the quotient ≈ 4.289, and dy ≈ 5.211.
    const Scalar dy = Scalar::apply(FpWarning::Subtract, kTargetHeight, quotient.value(), warnings);
    numerics.warn(warnings);
    return dy.value();
}

bool measures_in_kernel(const PointList& pts) {
    // Every coordinate must be finite and at most kPlainMagnitude in size; an empty list
    // qualifies.
    auto plain = [](double v) { return std::isfinite(v) && std::fabs(v) <= kPlainMagnitude; };
    return std::all_of(pts.begin(), pts.end(), [&](const Point& p) { return plain(p.x) && plain(p.y) && plain(p.z); });
}

}  // namespace tovalux::offset
