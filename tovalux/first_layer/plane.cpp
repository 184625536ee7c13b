#include "plane.h"

#include <cmath>

namespace tovalux::first_layer {

double point_to_plane_distance(const Point& p, const Plane& plane) {
    return plane_distance(
        plane.a, plane.b, plane.c, p.x, p.y, p.z, [](double v) { return std::fabs(v); },
        [](double v) { return std::sqrt(v); });
}

}  // namespace tovalux::first_layer
