#include "calib/xy_offset.h"

namespace tovalux::calib {

std::optional<TargetRun> target_run(const PointList& scan, const std::vector<double>& distances) {
    std::vector<double> xs, ys;
    xs.reserve(scan.size());
    ys.reserve(scan.size());
    for (std::size_t i = 0; i < scan.size() && i < distances.size(); ++i) {
        if (!(distances[i] > kTargetClearance)) continue;
        xs.push_back(scan[i].x);
        ys.push_back(scan[i].y);
    }
    if (xs.empty()) return std::nullopt;
    return run_figures(xs, ys, scan.front().x, scan.back().x);
}

}  // namespace tovalux::calib
