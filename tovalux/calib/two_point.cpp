#include "calib/two_point.h"

#include <cmath>

namespace tovalux::calib {

TwoPointResult two_point_edges(const PointList& scan) {
    // Row 0 belongs to the rise, row 1 to the fall; `nearer` holds the smaller-z
    // point of each edge, `farther` the larger-z one.
    Point nearer[2], farther[2];
    bool fall = false, rise = false;
    Point previous = scan.front();
    for (const Point& point : scan) {
        if (previous.z - point.z > kEdgeStep && !fall) {
            farther[1] = previous;
            nearer[1] = point;
            fall = true;
        }
        if (point.z - previous.z > kEdgeStep && !rise) {
            farther[0] = point;
            nearer[0] = previous;
            rise = true;
        }
        if (fall && rise) break;
        previous = point;
    }
    if (!fall) return {TwoPointResult::Kind::NoFall};
    if (!rise) return {TwoPointResult::Kind::Rejected};
    if (std::fabs(nearer[0].x - nearer[1].x) < kMinEdgeSpacing) return {TwoPointResult::Kind::Rejected};
    if (std::fabs(nearer[0].x - farther[0].x) > kMaxEdgeWidth || std::fabs(nearer[1].x - farther[1].x) > kMaxEdgeWidth)
        return {TwoPointResult::Kind::Rejected};
    const double x = (nearer[0].x + nearer[1].x + 1) / 2;
    const double y = (nearer[0].y + 1 + nearer[1].y + 1) / 2;
    return {TwoPointResult::Kind::Found, x, y};
}

}  // namespace tovalux::calib
