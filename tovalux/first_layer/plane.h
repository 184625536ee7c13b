// The plane-fit height check of a printed first layer: how far points lie from
// the plane z = a*x + b*y + c, and the verdict over the print scan's points.
#pragma once

#include "core/points.h"

#include <cstddef>

namespace tovalux::first_layer {

// z = a*x + b*y + c: the slope along x, the slope along y, the height at x = y = 0.
struct Plane {
    double a = 0, b = 0, c = 0;
};

inline constexpr double kHeightThreshold = 0.5;  // mm from the plane
inline constexpr std::size_t kFarPointLimit = 10;  // more far points than this: bad layer

// The distance along the plane's normal, |((a*x + b*y) + c) - z| / sqrt(a*a + b*b + 1),
// in that order of operations; never negative.
double point_to_plane_distance(const Point& p, const Plane& plane);

// Whether a distance counts as far (strictly more than 0.5 mm).
inline bool is_far_from_plane(double distance) { return distance > kHeightThreshold; }

// 1 when more than 10 points of the print scan lie far from the plane, else 0.
inline int height_verdict(std::size_t far_points) { return far_points > kFarPointLimit ? 1 : 0; }

}  // namespace tovalux::first_layer
