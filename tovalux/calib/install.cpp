#include "calib/install.h"

namespace tovalux::calib {

WindowCounts count_windows(const LevelledColumns& line) {
    // The windows of count_in_windows in one pass: on doubles the order of the
    // comparisons changes nothing.
    WindowCounts counts;
    for (std::size_t i = 0; i < line.xs.size() && i < line.zs.size(); ++i) {
        const double x = line.xs[i], z = line.zs[i];
        if (!(z < kDepth)) continue;
        if (kNormalWindowStart < x && x < 0) ++counts.normal;
        if (x >= 0) ++counts.error;
    }
    return counts;
}

}  // namespace tovalux::calib
