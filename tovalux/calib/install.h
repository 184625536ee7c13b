// The factory installation test of the laser: the line scan, levelled to the bed
// line of the table scan, must show material in the 4 mm before x' = 0 and none
// from x' = 0 on. Raw unit (thousandths of a millimetre) throughout.
#pragma once

#include "core/levelling.h"

#include <cstddef>

namespace tovalux::calib {

inline constexpr int kDepth = -150;               // z' below this: material on the bed
inline constexpr int kNormalWindowStart = -4000;  // the normal window is (-4000, 0)

struct WindowCounts {
    std::size_t normal = 0;  // deep points with -4000 < x' < 0
    std::size_t error = 0;   // deep points with x' >= 0
};

// Counts the deep points of the levelled line scan in the two windows; a point
// whose x' or z' is NaN counts in neither.
WindowCounts count_windows(const LevelledColumns& line);

// 1 (fail) when the normal window is empty or the error window is not, else 0.
inline int install_verdict(const WindowCounts& counts) { return counts.normal == 0 || counts.error > 0 ? 1 : 0; }

}  // namespace tovalux::calib
