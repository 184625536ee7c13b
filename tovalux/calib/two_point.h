// The edge search of the two-point calibration: the calibration target shows in a
// scan as a first fall and a first rise of the distance reading, and the position
// worked out from the nearer point of each edge is the calibration result.
#pragma once

#include "core/points.h"

namespace tovalux::calib {

inline constexpr double kEdgeStep = 0.3;      // mm of z between neighbours that makes an edge
inline constexpr double kMinEdgeSpacing = 2;  // mm along x between the two nearer points
inline constexpr double kMaxEdgeWidth = 1;    // mm along x between the two points of one edge

struct TwoPointResult {
    enum class Kind {
        NoFall,    // (200, 200): no fall, whether or not there is a rise
        Rejected,  // (-200, -200): a fall without a rise, or edges of the wrong shape
        Found,     // (x, y)
    } kind;
    double x = 0;
    double y = 0;
};

// The edge search over a scan in millimetres, in scan order; `scan` must not be
// empty. The first fall and the first rise win; the search stops once it has both.
// The result is the mean x of the two nearer points plus 0.5 and their mean y plus
// 1, summed left to right as ((h0.x + h1.x) + 1) / 2 and (((h0.y + 1) + h1.y) + 1) / 2.
TwoPointResult two_point_edges(const PointList& scan);

}  // namespace tovalux::calib
