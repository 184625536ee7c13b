// The laser's x/y offset from a scan across the calibration target: the target
// points stand clear of the reference line fitted through a scan of the flat
// surface, the longest gap-free run of them is the target, and its ends with the
// caller's position give the offsets.
#pragma once

#include "core/points.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tovalux::calib {

inline constexpr double kTargetClearance = 0.05;      // mm from the reference line
inline constexpr std::size_t kMinTargetPoints = 200;  // fewer selected points: no result
inline constexpr double kRunGap = 0.5;                // mm of x that ends a run
inline constexpr int kTargetPosition = 90;            // mm, where the target's edge should lie

// The chosen run of target points and where it lies in the target scan.
struct TargetRun {
    double calib_len = 0;       // last x minus first x of the run
    double distance_right = 0;  // first x of the run minus the scan's first x
    double distance_left = 0;   // the scan's last x minus the run's last x
    double x1 = 0, x2 = 0;      // first and last x of the run
    double y2 = 0;              // last y of the run
};

// Selects the points of `scan` (millimetres) whose signed distance from the
// reference line is above 0.05, splits them into runs where x steps forward by
// 0.5 or more, and takes the run with the most points (the first of equals).
// Empty when fewer than 200 points are selected.
std::optional<TargetRun> target_run(const PointList& scan, const std::vector<double>& distances);

struct XyOffset {
    double x_offset = 0, y_offset = 0, confidence = 0;
};

// The offsets of a run, step by step in the order the device's figures are defined:
// x_offset = x_g - x1, x_c = x2 + x_offset, y_g = cy_less_90 + x_c,
// y_offset = y_g - y2, confidence = calib_len + the smaller end distance (the right
// one on a tie or a NaN). `x_g` is 90 - cx and `cy_less_90` is cy - 90, worked out
// by the caller in the caller's own number types.
XyOffset xy_offset(const TargetRun& run, double x_g, double cy_less_90);

}  // namespace tovalux::calib
