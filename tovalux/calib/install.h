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

// Counts the deep points of the levelled line scan in the two windows, one pass
// over the points for each window as the device's code goes: `pairs.each(f)` calls
// f(x', z') for every point in order, `Pairs::Num` is their number type (double, or
// the host's numbers). A point whose x' or z' is NaN counts in neither.
template <class Pairs>
WindowCounts count_in_windows(Pairs& pairs) {
    using Num = typename Pairs::Num;
    const Num start(kNormalWindowStart), zero(0), depth(kDepth);
    WindowCounts counts;
    pairs.each([&](const Num& x, const Num& z) {
        if (start < x && x < zero && z < depth) ++counts.normal;
    });
    pairs.each([&](const Num& x, const Num& z) {
        if (x >= zero && z < depth) ++counts.error;
    });
    return counts;
}

// The same on columns levelled in float64.
WindowCounts count_windows(const LevelledColumns& line);

// 1 (fail) when the normal window is empty or the error window is not, else 0.
inline int install_verdict(const WindowCounts& counts) { return counts.normal == 0 || counts.error > 0 ? 1 : 0; }

}  // namespace tovalux::calib
