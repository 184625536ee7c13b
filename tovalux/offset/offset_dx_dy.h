// The parts of offsetDxDy around the per-profile measurement: the statistical
// filter of the table points, the reference segment cut out of them, which
// measurements count, and the trimmed mean that combines them.
#pragma once

#include "core/points.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tovalux::offset {

// statisticalFilter: the rows whose every coordinate lies strictly closer than
// std_ratio population standard deviations to its column's mean (means and
// deviations summed row by row, as numpy reduces along the rows).
PointList statistical_filter(const PointList& pts, double std_ratio = 2.0);

// The reference segment: the rows strictly between the two break positions of the
// longest stretch without a step of more than 0.2 in x (first such stretch on a
// tie), when its counted length exceeds 60 % of the rows. Break positions are the
// steps, row 0 and row M - 2. Rows [first, last).
struct RowRange {
    std::size_t first, last;
};
std::optional<RowRange> reference_segment(const PointList& pts_t_f);

// A profile's (dx, dy) counts unless both are zero.
inline bool counts_as_measurement(double dx, double dy) { return !(dx == 0 && dy == 0); }

// More than four measurements are combined; fewer give (0, 0).
inline constexpr std::size_t kFewestCombined = 5;

// dataHandlemean: sorted ascending, the lowest int(n * 0.2) dropped, of the m left
// the first int(m * 0.8) averaged (numpy's mean; NaN when none is left).
double data_handle_mean(std::vector<double> data);

}  // namespace tovalux::offset
