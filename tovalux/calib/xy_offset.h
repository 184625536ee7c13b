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
template <class Num>
struct RunFigures {
    Num calib_len;       // last x minus first x of the run
    Num distance_right;  // first x of the run minus the scan's first x
    Num distance_left;   // the scan's last x minus the run's last x
    Num x1, x2;          // first and last x of the run
    Num y2;              // last y of the run
};
using TargetRun = RunFigures<double>;

// The run of the selected target points, given as their x and y in scan order,
// with the target scan's first and last x: the points split into runs where x
// steps forward by 0.5 or more (a step that is not a number ends a run too), the
// run with the most points wins (the first of equals). Each step is taken in the
// order of the device's code, on doubles or on the host's numbers. Nothing for
// fewer than 200 points.
template <class Num>
std::optional<RunFigures<Num>> run_figures(const std::vector<Num>& xs, const std::vector<Num>& ys,
                                           const Num& scan_first_x, const Num& scan_last_x) {
    const std::size_t n = xs.size();
    if (n < kMinTargetPoints) return std::nullopt;
    const Num gap(kRunGap);
    std::size_t best_first = 0, best_count = 0, first = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        bool ends = i == n;
        if (!ends) {
            const Num dx = xs[i] - xs[i - 1];
            ends = !(dx < gap);
        }
        if (!ends) continue;
        if (i - first > best_count) {
            best_count = i - first;
            best_first = first;
        }
        first = i;
    }
    const std::size_t last = best_first + best_count - 1;
    const Num calib_len = xs[last] - xs[best_first];
    const Num distance_right = xs[best_first] - scan_first_x;
    const Num distance_left = scan_last_x - xs[last];
    return RunFigures<Num>{calib_len, distance_right, distance_left, xs[best_first], xs[last], ys[last]};
}

// The target points of a scan: the x and y, in scan order, of the points whose
// signed distance from the reference line is more than 0.05 (not NaN).
struct TargetPoints {
    std::vector<double> xs, ys;
};
TargetPoints target_points(const PointList& scan, const std::vector<double>& distances);

template <class Num>
struct Offsets {
    Num x_offset, y_offset, confidence;
};
using XyOffset = Offsets<double>;

// The offsets of a run, step by step in the order the device's figures are defined:
// x_g = 90 - cx, x_offset = x_g - x1, x_c = x2 + x_offset, y_g = (cy - 90) + x_c,
// y_offset = y_g - y2, confidence = calib_len + the smaller end distance (the right
// one on a tie or a NaN). `x_g()` and `cy_less_90()` give 90 - cx and cy - 90 in the
// caller's own number types, each when its step comes.
template <class Num, class XG, class CyLess90>
Offsets<Num> offsets(const RunFigures<Num>& run, XG&& x_g, CyLess90&& cy_less_90) {
    const Num g = x_g();
    const Num x_offset = g - run.x1;
    const Num x_c = run.x2 + x_offset;
    const Num cy_less = cy_less_90();
    const Num y_g = cy_less + x_c;
    const Num y_offset = y_g - run.y2;
    const Num& smaller = run.distance_left < run.distance_right ? run.distance_left : run.distance_right;
    const Num confidence = run.calib_len + smaller;
    return {x_offset, y_offset, confidence};
}

inline XyOffset xy_offset(const TargetRun& run, double x_g, double cy_less_90) {
    return offsets(
        run, [&] { return x_g; }, [&] { return cy_less_90; });
}

}  // namespace tovalux::calib
