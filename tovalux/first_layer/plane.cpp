#include "plane.h"

#include <cmath>

namespace tovalux::first_layer {

double point_to_plane_distance(const Point& p, const Plane& plane) {
    const double along_normal = ((plane.a * p.x + plane.b * p.y) + plane.c) - p.z;
    return std::fabs(along_normal) / std::sqrt(plane.a * plane.a + plane.b * plane.b + 1);
}

}  // namespace tovalux::first_layer
