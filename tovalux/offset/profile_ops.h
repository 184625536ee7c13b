// Row-wise operations on the profiles of the offset measurement: resampling by
// row index, the nearest-x searches, trimming two profiles to the x range they
// share, and the rows of one profile that the other does not follow. Profiles
// are point arrays in millimetres, x along the laser line.
#pragma once

#include "core/errors.h"
#include "core/points.h"

#include <cmath>

#include <cstddef>
#include <utility>
#include <vector>

namespace tovalux::offset {

inline constexpr double kStepLimit = 0.1;  // mm: no blending across a wider step in x

// interpolate_points: `target_length` rows at positions (i / (T - 1)) * (N - 1)
// of the N input rows; whole positions copy their row, others blend the two
// neighbours, except across a step of more than 0.1 in x, where the row after
// the step is repeated. T <= 0 gives no rows; T = 1 raises ZeroDivisionError.
// Written once over the steps that read and make rows, each taken in the order of
// the device's code: `Steps` gives
//   Num                    a number (double, or the host's)
//   size()                 len(pts), asked again at every row
//   x(i)                   pts[i][0]
//   copy(i)                appends (a copy of) pts[i]; the host's IndexError past the end
//   blend(i, keep, f, j)   appends keep * pts[i] + f * pts[j]
template <class Steps>
void interpolate_rows(Steps& s, long long target_length) {
    using Num = typename Steps::Num;
    using std::abs;
    for (long long i = 0; i < target_length; ++i) {
        if (target_length == 1) raise(ErrorKind::ZeroDivisionError, "division by zero");
        const double share = static_cast<double>(i) / static_cast<double>(target_length - 1);
        const double index = share * static_cast<double>(s.size() - 1);
        const double lower_f = std::floor(index);
        const auto lower = static_cast<long long>(lower_f);
        const auto upper = static_cast<long long>(std::ceil(index));
        const double fraction = index - lower_f;
        if (lower == upper) {
            s.copy(lower);
            continue;
        }
        const Num lower_x = s.x(lower);
        const Num upper_x = s.x(upper);
        if (abs(lower_x - upper_x) > Num(kStepLimit)) {
            s.copy(upper);
            continue;
        }
        s.blend(lower, 1 - fraction, fraction, upper);
    }
}

// The resampling of rows held in C++. An empty `pts` raises IndexError with the
// message of an empty list when `pts_is_list`, else numpy's.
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
// (the nearest row goes). Throws ValueError for a first or last x that is NaN
// (where the alignment could never end). Written once over the profiles, each a
// `Run` of rows that gives
//   Num                          a number (double, or the host's)
//   first_x(), last_x()          x of the first and last row kept (the host's
//                                IndexError when none is)
//   nearest(v)                   the kept row nearest v in x (numpy's argmin)
//   keep_from(r), keep_to(r)     keeps the rows from r on, before r
//   drop_first(), drop_last_two()
template <class Run>
void trim_runs(Run& tab, Run& scan, double eps) {
    using Num = typename Run::Num;
    using std::abs;
    const Num zero(0);
    // |scan x - tab x| < eps of the first (`first`) or last rows.
    const auto ends_agree = [&](bool first) {
        const Num scan_x = first ? scan.first_x() : scan.last_x();
        const Num tab_x = first ? tab.first_x() : tab.last_x();
        return abs(scan_x - tab_x) < Num(eps);
    };
    for (;;) {
        const Num scan_x = scan.first_x();
        const Num d = scan_x - tab.first_x();
        if (d < zero) {
            const Num x_tmp = tab.first_x();
            scan.keep_from(scan.nearest(x_tmp));
            if (ends_agree(true)) break;
            tab.drop_first();
        } else if (d > zero) {
            const Num x_tmp = scan.first_x();
            tab.keep_from(tab.nearest(x_tmp));
            if (ends_agree(true)) break;
            scan.drop_first();
        } else if (d == zero) {
            break;
        } else {
            raise(ErrorKind::ValueError, "cannot trim profiles whose first x is not a number");
        }
    }
    for (;;) {
        const Num scan_x = scan.last_x();
        const Num e = scan_x - tab.last_x();
        if (e > zero) {
            const Num x_tmp = tab.last_x();
            scan.keep_to(scan.nearest(x_tmp));
            if (ends_agree(false)) break;
            tab.drop_last_two();
        } else if (e < zero) {
            const Num x_tmp = scan.last_x();
            tab.keep_to(tab.nearest(x_tmp));
            if (ends_agree(false)) break;
            scan.drop_last_two();
        } else if (e == zero) {
            break;
        } else {
            raise(ErrorKind::ValueError, "cannot trim profiles whose last x is not a number");
        }
    }
}

// The trimming of profiles held in C++: the rows [first, last) that each keeps;
// the caller resamples both to the longer count. A profile that runs out of rows
// raises numpy's IndexError.
struct TrimmedRuns {
    std::size_t tab_first, tab_last, scan_first, scan_last;
};
TrimmedRuns trim_to_common_range(const PointList& pts_tab, const PointList& pts_scan, double eps = 0.012);

// calculate_min_x_difference: per source row, |x gap| + |z gap| to the target row
// nearest in x. Throws ValueError for an empty target under a non-empty source.
// Written once over the rows: `Rows` gives
//   Num                      a number (double, or the host's)
//   next_source()            the next source row, or none (the host's for loop)
//   nearest(s)               the target row nearest s in x (numpy's argmin)
//   x(s), z(s)               a source row's x and z
//   target_x(t), target_z(t) a target row's x and z
//   abs(v)                   np.abs of a number
//   add(d)                   appends a row's distance
template <class Rows>
void min_x_difference_with(Rows& rows) {
    using Num = typename Rows::Num;
    // Operands in statements of their own, left first, as the host evaluates them.
    while (const auto source = rows.next_source()) {
        const auto target = rows.nearest(source);
        const Num source_x = rows.x(source);
        const Num x_gap = source_x - rows.target_x(target);
        const Num x_part = rows.abs(x_gap);
        const Num source_z = rows.z(source);
        const Num z_gap = source_z - rows.target_z(target);
        const Num z_part = rows.abs(z_gap);
        rows.add(x_part + z_part);
    }
}
std::vector<double> min_x_difference(const PointList& source, const PointList& target);

// extractDifferentPoints: the ascending positions of the source rows whose
// distance exceeds `threshold` (a NaN distance never does).
std::vector<std::size_t> different_indices(const std::vector<double>& distances, double threshold);

}  // namespace tovalux::offset
