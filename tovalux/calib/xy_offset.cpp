#include "calib/xy_offset.h"

namespace tovalux::calib {

std::optional<TargetRun> target_run(const PointList& scan, const std::vector<double>& distances) {
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < scan.size() && i < distances.size(); ++i)
        if (distances[i] > kTargetClearance) selected.push_back(i);
    if (selected.size() < kMinTargetPoints) return std::nullopt;

    // Runs as [first, last] positions in `selected`; the longest by count wins,
    // the earliest of equals.
    std::size_t best_first = 0, best_count = 0;
    std::size_t first = 0;
    for (std::size_t i = 1; i <= selected.size(); ++i) {
        const bool ends = i == selected.size() || !(scan[selected[i]].x - scan[selected[i - 1]].x < kRunGap);
        if (!ends) continue;
        if (i - first > best_count) {
            best_count = i - first;
            best_first = first;
        }
        first = i;
    }
    const Point& start = scan[selected[best_first]];
    const Point& end = scan[selected[best_first + best_count - 1]];
    TargetRun run;
    run.calib_len = end.x - start.x;
    run.distance_right = start.x - scan.front().x;
    run.distance_left = scan.back().x - end.x;
    run.x1 = start.x;
    run.x2 = end.x;
    run.y2 = end.y;
    return run;
}

XyOffset xy_offset(const TargetRun& run, double x_g, double cy_less_90) {
    XyOffset offset;
    offset.x_offset = x_g - run.x1;
    const double x_c = run.x2 + offset.x_offset;
    const double y_g = cy_less_90 + x_c;
    offset.y_offset = y_g - run.y2;
    offset.confidence =
        run.calib_len + (run.distance_left < run.distance_right ? run.distance_left : run.distance_right);
    return offset;
}

}  // namespace tovalux::calib
