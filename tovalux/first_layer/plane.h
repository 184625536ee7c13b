// The plane-fit height check of a printed first layer: how far points lie from
// the plane z = a*x + b*y + c, and the verdict over the print scan's points.
#pragma once

#include "core/lines.h"
#include "core/points.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace tovalux::first_layer {

// z = a*x + b*y + c: the slope along x, the slope along y, the height at x = y = 0.
struct Plane {
    double a = 0, b = 0, c = 0;
};

inline constexpr double kHeightThreshold = 0.5;    // mm from the plane
inline constexpr std::size_t kFarPointLimit = 10;  // more far points than this: bad layer

// The distance along the plane's normal, |((a*x + b*y) + c) - z| / sqrt(a*a + b*b + 1),
// in that order of operations; never negative. Written once for doubles and for
// values that take the host's arithmetic (`Num`, see binding/host_number.h), with
// the analysis's abs and np.sqrt.
template <class Num, class Abs, class Sqrt>
Num plane_distance(const Num& a, const Num& b, const Num& c, const Num& x, const Num& y, const Num& z, Abs&& abs,
                   Sqrt&& sqrt) {
    const Num ax = a * x;
    const Num by = b * y;
    const Num numerator = abs(ax + by + c - z);
    const Num aa = a * a;
    const Num bb = b * b;
    const Num denominator = sqrt(aa + bb + 1);
    return numerator / denominator;
}

double point_to_plane_distance(const Point& p, const Plane& plane);

// The same with the warnings numpy gives for it: every operation that involves a
// numpy float64 operand (`kinds` of a, b, c, x, y, z in that order) is numpy's and
// reports its flags ("... encountered in scalar multiply"), as is the final
// division by np.sqrt's float64; operations on host floats and ints never warn.
struct NumpyPlaneDistance {
    double value;
    std::vector<FpWarning> warnings;
};
NumpyPlaneDistance point_to_plane_distance(const Point& p, const Plane& plane, const ScalarKind (&kinds)[6]);
// Whether numpy may have warned computing `distance` through `plane`: every flag it
// reports leaves a nan or an infinity behind, in the distance or in its denominator.
inline bool plane_distance_may_warn(const Plane& plane, double distance) {
    return !std::isfinite(distance) || !std::isfinite(plane.a * plane.a + plane.b * plane.b + 1);
}

// Whether a distance counts as far (strictly more than 0.5 mm), for doubles and
// for the host's values (`Num`, see binding/host_number.h).
template <class Num>
bool is_far_from_plane(const Num& distance) {
    return distance > Num(kHeightThreshold);
}

// 1 when more than 10 points of the print scan lie far from the plane, else 0.
inline int height_verdict(std::size_t far_points) { return far_points > kFarPointLimit ? 1 : 0; }

// The height check over the print scan's `print_points` points, in the analysis's
// order: the plane fitted through both scans, then the distance of every print
// point, then the far ones counted. `Host` does the host's steps: fit_plane(),
// distance(i) of print point i (a value of its own type Host::Distance), and
// is_far(distance), which compares as is_far_from_plane.
template <class Host>
int height_check(std::size_t print_points, Host& host) {
    host.fit_plane();
    std::vector<typename Host::Distance> distances;
    distances.reserve(print_points);
    for (std::size_t i = 0; i < print_points; ++i) distances.push_back(host.distance(i));
    std::size_t far = 0;
    for (const auto& distance : distances) far += host.is_far(distance) ? 1 : 0;
    return height_verdict(far);
}

}  // namespace tovalux::first_layer
