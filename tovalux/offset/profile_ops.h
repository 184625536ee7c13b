// Row-wise operations on the profiles of the offset measurement: resampling by
// row index, the nearest-x searches, trimming two profiles to the x range they
// share, and the rows of one profile that the other does not follow. Profiles
// are point arrays in millimetres, x along the laser line.
#pragma once

#include "core/points.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tovalux::offset {

inline constexpr double kStepLimit = 0.1;  // mm: no blending across a wider step in x

// interpolate_points: `target_length` rows at positions (i / (T - 1)) * (N - 1)
// of the N input rows; whole positions copy their row, others blend the two
// neighbours, except across a step of more than 0.1 in x, where the row after
// the step is repeated. T <= 0 gives no rows. Throws ZeroDivisionError for T = 1
// and IndexError for an empty `pts` (with the message of an empty list when
// `pts_is_list`, else numpy's).
PointList interpolate_points(const PointList& pts, long long target_length, bool pts_is_list = false);
PointList interpolate_points(const Point* pts, std::size_t n, long long target_length, bool pts_is_list = false);

// numpy's argmin of |xs[i] - v| over i in [first, last): the lowest index among
// equal smallest distances, the first NaN distance when there is one. Sorted
// runs (non-decreasing or non-increasing, all finite) are searched by bisection.
class NearestInRun {
public:
    explicit NearestInRun(std::vector<double> xs);
    std::size_t operator()(std::size_t first, std::size_t last, double v) const;
    const std::vector<double>& xs() const { return xs_; }

private:
    std::vector<double> xs_;
    int order_;  // 1 non-decreasing, -1 non-increasing, 0 neither (plain pass)
};

// The same search over a whole column in any order: the column is sorted once,
// each look-up bisects.
class NearestX {
public:
    explicit NearestX(std::vector<double> xs);
    std::size_t operator()(double v) const;

private:
    std::vector<double> xs_;
    std::vector<double> values_;          // distinct finite x, ascending
    std::vector<std::size_t> first_row_;  // lowest row holding each of them
    std::size_t first_nan_;               // xs_.size() when no x is NaN
};

// Plain argmin of |xs[i] - v| over [first, last), for the cases the sorted
// searches leave to it and for checking them.
std::size_t argmin_distance(const std::vector<double>& xs, std::size_t first, std::size_t last, double v);

// The trimming of cloudPtsSegmentation: the start alignment cuts rows at the
// start until the two first x agree within `eps` (the searched profile keeps its
// nearest row), the end alignment then cuts at the end until the two last x agree
// (the nearest row goes). Returns the rows [first, last) that each profile keeps;
// the caller resamples both to the longer count. Throws IndexError when a profile
// runs out of rows and ValueError for a first or last x that is NaN (where the
// alignment could never end).
struct TrimmedRuns {
    std::size_t tab_first, tab_last, scan_first, scan_last;
};
TrimmedRuns trim_to_common_range(const PointList& pts_tab, const PointList& pts_scan, double eps = 0.012);

// calculate_min_x_difference: per source row, |x gap| + |z gap| to the target row
// nearest in x. Throws ValueError for an empty target under a non-empty source.
std::vector<double> min_x_difference(const PointList& source, const PointList& target);

// extractDifferentPoints: the ascending positions of the source rows whose
// distance exceeds `threshold` (a NaN distance never does).
std::vector<std::size_t> different_indices(const std::vector<double>& distances, double threshold);

}  // namespace tovalux::offset
