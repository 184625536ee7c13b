// offsetDxDy after its two temp files are read: the statistical filter of the
// table points, the reference segment cut out of them, every scan profile measured
// against it (through the hook, as the module namespace binds the measurement), which
// measurements count, the trimmed mean that combines them, and the printed line.
#pragma once

#include "core/points.h"
#include "offset/host_ops.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tovalux::offset {

// statisticalFilter: the rows whose every coordinate lies strictly closer than
// std_ratio population standard deviations to its column's mean (means and
// deviations summed row by row, as numpy reduces along the rows).
inline constexpr double kStdRatio = 2.0;
PointList statistical_filter(const PointList& pts, double std_ratio = kStdRatio);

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

// The positions [first, last) of the sorted values that dataHandlemean averages.
RowRange trimmed_positions(std::size_t n);

// Whether data_handle_mean orders `data` as the host's sorted() orders it: always
// for fewer than 64 values, and for more when none is NaN (any stable sort then).
bool sorts_as_host(const std::vector<double>& data);

// The result of offsetDxDy: the integers (0, 0) when fewer than five profiles
// counted, the trimmed means of the kept values, or means the host computed on
// values it alone holds (host.combine_on_host()).
struct DxDy {
    enum class Kind { Zeros, Means, HostMeans };
    Kind kind = Kind::Zeros;
    double dx_avr = 0, dy_avr = 0;
};

// offsetDxDy from the table points (readTempJson's rows) and the stored scan
// profiles (readTempJsonList's, in index order): each profile without its zero-z
// points, the table filtered and cut, every profile measured through host.measure,
// the means, and host.print_measurements() after them. Throws UnboundLocalError
// when there are profiles but no reference segment. The profiles are taken over (a
// caller moves them in), so that their filtered copies take their places.
DxDy offset_dx_dy(const PointList& pts_t, std::vector<PointList> stored_profiles, HostOps& host);

}  // namespace tovalux::offset
