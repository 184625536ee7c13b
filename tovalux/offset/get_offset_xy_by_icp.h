// getOffsetXYbyICP: the laser offset measured on one scan profile against the
// table profile. Both are resampled to one row count, the table profile is moved
// onto the line-cleaned scan profile by one rigid fit, both are trimmed to the x
// range they share, the table rows that the scan does not follow are taken out,
// and the midpoints of three gaps give dx and, through the 25-degree flank of the
// target, dy = 9.5 - 2 d1 d2 / ((d1 + d2) tan 25 deg).
#pragma once

#include "core/points.h"
#include "offset/host_ops.h"

namespace tovalux::offset {

inline constexpr long long kIcpIterations = 1;
inline constexpr double kIcpTolerance = 1e-06;
inline constexpr double kTrimEps = 0.012;             // mm: the two profiles' ends agree
inline constexpr double kTableSideThreshold = 0.055;  // mm: a table row the scan does not follow
inline constexpr int kFlankDegrees = 25;
inline constexpr double kTargetHeight = 9.5;  // mm

// Integer coordinates up to this magnitude take every step of the measurement
// exactly as doubles do (differences, the cross products of two differences, sums
// of two): the kernels may take arrays of such ints in place of numpy's int steps.
inline constexpr long long kExactIntCoordinate = 1LL << 24;

// Coordinates that are finite and no larger than this in magnitude raise no
// floating-point event in the measurement's arithmetic (their products of four
// stay finite) besides those it reports itself: a zero line direction, a zero
// d1 + d2. Profiles with others take numpy's own steps, which warn as they go.
inline constexpr double kPlainMagnitude = 1e60;
bool measures_in_kernel(const PointList& pts);

struct ProfileOffset {
    bool measured = false;  // false: no three gaps, or a zero spacing; the result is (0, 0)
    double dx = 0, dy = 0;
};

ProfileOffset get_offset_xy_by_icp(const PointList& pts_t, const PointList& pts_s, HostOps& host);

// dy = 9.5 - ((2 d1) d2) / ((d1 + d2) tan 25 deg) in numpy's scalar operations,
// with their warnings (a zero d1 + d2 divides by zero).
double flank_dy(double d1, double d2, HostNumerics& numerics);

// The measurement from its first resampling on: both profiles resampled to one row
// count (`pts_s_f` the scan profile, `pts_t_f` the table profile).
ProfileOffset measure_resampled(const PointList& pts_s_f, const PointList& pts_t_f, HostOps& host);

}  // namespace tovalux::offset
