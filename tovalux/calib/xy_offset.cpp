/*
 * Picks the target points: the x and y of each scan point whose paired distance exceeds the
 * clearance, reading both inputs only up to the shorter length.
 */
#include "calib/xy_offset.h"

namespace tovalux::calib {

TargetPoints target_points(const PointList& scan, const std::vector<double>& distances) {
    TargetPoints out;
    out.xs.reserve(scan.size());
    out.ys.reserve(scan.size());
    for (std::size_t i = 0; i < scan.size() && i < distances.size(); ++i) {
        if (!(distances[i] > kTargetClearance)) continue;
        out.xs.push_back(scan[i].x);
        out.ys.push_back(scan[i].y);
    }
    return out;
}

}  // namespace tovalux::calib
