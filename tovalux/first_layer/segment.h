// Classification of one first-layer segment: the bed profile and the print
// profile of one scan position, measured against the bed line, and the G-code
// cloud asked where no material was found.
#pragma once

#include "gcode_area.h"

#include "core/lines.h"
#include "core/points.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tovalux::first_layer {

// Distances in millimetres.
inline constexpr double kMaterialDistance = 0.055;  // material: farther than this below the bed line
inline constexpr double kThinMaterial = 0.05;       // thin material: mean material distance below this
inline constexpr double kHighPointDistance = 0.4;   // high point: at least this far from the bed line
inline constexpr std::size_t kManyHighPoints = 60;  // high points that make a segment code 1
inline constexpr double kAreaMarginX = 1;           // the G-code area reaches this far beyond the print in x
inline constexpr double kAreaMarginY = 0.3;         // and this far in y

// np.round(np.array(profile) / 1000, 3) of a profile (to_working_unit_rounded),
// with numpy's warnings for its three operations over the whole array in
// `warnings`: the division, then the rounding's product with 1000 and its quotient
// by 1000 (the rint between them raises nothing on a product). The conversion runs
// under the FPU's flags; only where it raised one are the operations run again
// one by one.
PointList rounded_millimetres(const PointList& raw, std::vector<FpWarning>& warnings);

// The codes a segment can get.
enum SegmentCodeValue : int {
    kGood = 0,
    kTooManyHighPoints = 1,
    kMaterialMissing = 2,  // no material, but the G-code has some in the area
    kThinLayer = 3,
    kNoMaterialAnywhere = 20,  // no material, and none in the G-code either
    kEmptyBedProfile = 6,
    kEmptyPrintProfile = 7,
    kEmptyGcode = 8,
};

struct SegmentCode {
    int code = kGood;
    // Code 1 only: how many high points, and the mean of their distances.
    std::size_t high_count = 0;
    double high_mean = 0;
};

// The code of a segment with an empty input, tested in the order bed profile,
// print profile, G-code cloud, each asked (`bed_empty()`, ...) only when the ones
// before it hold points; nothing when all three do.
template <class BedEmpty, class PrintEmpty, class GcodeEmpty>
std::optional<SegmentCode> empty_input_code(BedEmpty&& bed_empty, PrintEmpty&& print_empty, GcodeEmpty&& gcode_empty) {
    if (bed_empty()) return SegmentCode{kEmptyBedProfile};
    if (print_empty()) return SegmentCode{kEmptyPrintProfile};
    if (gcode_empty()) return SegmentCode{kEmptyGcode};
    return std::nullopt;
}

// The segment of `print` (millimetres, rounded to the micrometre), given for
// every print point the bed line's height at its x (`line_z`) and its distance
// from the bed line in the x-z plane (`distances`). A point is material when it
// lies more than 0.055 below the bed line; a point at least 0.4 away on either
// side is a high point. Without material the G-code decides (2 or 20) in the
// print's x-y extent widened by the margins; with material, 60 or more high
// points give code 1, else the thin-material test gives 3 or 0.
SegmentCode classify_segment(const PointList& print, const std::vector<double>& line_z,
                             const std::vector<double>& distances, GcodeArea& gcode);

// The print's x-y extent widened by the area margins (NaN coordinates make the
// box NaN, as numpy's min and max propagate them).
AreaBox material_area(const PointList& print);

}  // namespace tovalux::first_layer
