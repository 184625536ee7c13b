/*
 * Supplies plain-double rows to the row-wise templates in profile_ops.h and implements the
 * nearest-x searches they use. PlainResampling feeds interpolate_rows, Run feeds trim_runs, and
 * PlainDifferenceRows feeds min_x_difference_with, each with Num = double. NearestInRun searches a
 * slice of one profile's x column, and NearestX searches a whole column. Both return numpy's
 * argmin of the absolute x distance, using bisection when the order of the values allows it and a
 * plain pass otherwise. Errors go through raise with the host's exception kind and message.
 */
#include "offset/profile_ops.h"

#include "core/errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tovalux::offset {

namespace {

// Raised as ValueError by each search when its range is empty.
const char* const kEmptyArgmin = "attempt to get argmin of an empty sequence";

// The resampling's steps on rows held in C++.
class PlainResampling {
public:
    using Num = double;

    // out is filled row by row and moved out by interpolate_points; nothing is reserved for a
    // non-positive target_length.
    PlainResampling(const Point* pts, std::size_t n, long long target_length, bool pts_is_list)
        : pts_(pts), n_(n), pts_is_list_(pts_is_list) {
        if (target_length > 0) out.reserve(static_cast<std::size_t>(target_length));
    }
    long long size() const { return static_cast<long long>(n_); }
    double x(long long i) const { return pts_[i].x; }
    // Rows past the end are asked for only when there is none.
    void copy(long long i) {
        // With n = 0 and T >= 2, interpolate_rows computes index = share * (0 - 1), which is 0 at
        // i = 0, so copy(0) is the first call and raises here. For n > 0, every index lies in [0,
        // n - 1].
        if (n_ == 0)
            raise(ErrorKind::IndexError,
                  pts_is_list_ ? "list index out of range" : "index 0 is out of bounds for axis 0 with size 0");
        out.push_back(pts_[i]);
    }
    // keep is 1 - fraction. Example: index 2.25 gives lower 2, upper 3, keep 0.75, fraction 0.25.
    void blend(long long i, double keep, double fraction, long long j) {
        const Point& a = pts_[i];
        const Point& b = pts_[j];
        out.push_back({keep * a.x + fraction * b.x, keep * a.y + fraction * b.y, keep * a.z + fraction * b.z});
    }

    PointList out;

private:
    const Point* pts_;
    std::size_t n_;
    bool pts_is_list_;
};

}  // namespace

PointList interpolate_points(const Point* pts, std::size_t n, long long target_length, bool pts_is_list) {
    PlainResampling rows(pts, n, target_length, pts_is_list);
    interpolate_rows(rows, target_length);
    return std::move(rows.out);
}

PointList interpolate_points(const PointList& pts, long long target_length, bool pts_is_list) {
    return interpolate_points(pts.data(), pts.size(), target_length, pts_is_list);
}

// ---- nearest-x searches ---------------------------------------------------------

std::size_t argmin_distance(const std::vector<double>& xs, std::size_t first, std::size_t last, double v) {
    // An empty range raises the same ValueError as numpy's argmin of an empty sequence.
    if (first >= last) raise(ErrorKind::ValueError, kEmptyArgmin);
    std::size_t best = first;
    double best_distance = std::fabs(xs[first] - v);
    // A NaN distance wins at once, as numpy's argmin returns the first NaN.
    if (std::isnan(best_distance)) return first;
    for (std::size_t i = first + 1; i < last; ++i) {
        const double d = std::fabs(xs[i] - v);
        if (std::isnan(d)) return i;
        // The strict < keeps the lowest index on ties. With xs {1, 3} and v = 2, both distances
        // are 1, so row 0 is returned.
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

NearestInRun::NearestInRun(std::vector<double> xs) : xs_(std::move(xs)) {
    // Any non-finite x forces the plain pass, since differences with an infinity can give NaN and
    // break the monotone distances.
    bool finite = std::all_of(xs_.begin(), xs_.end(), [](double x) { return std::isfinite(x); });
    if (!finite) {
        order_ = 0;
    } else if (std::is_sorted(xs_.begin(), xs_.end())) {
        order_ = 1;
    } else if (std::is_sorted(xs_.begin(), xs_.end(), std::greater<double>())) {
        order_ = -1;
    } else {
        order_ = 0;
    }
}

// Both sorted orders meet in one path: p splits the run at v, lower_bound for ascending runs and
// partition_point on x > v for descending ones.
std::size_t NearestInRun::operator()(std::size_t first, std::size_t last, double v) const {
    if (first >= last) raise(ErrorKind::ValueError, kEmptyArgmin);
    // An unsorted run, or a v that is infinite or NaN, falls back to argmin_distance.
    if (order_ == 0 || !std::isfinite(v)) return argmin_distance(xs_, first, last, v);
    const auto begin = xs_.begin();
    // Rows before p lie on the far side of v from the rows from p on; along the
    // run, distances fall towards p and rise after it.
    const auto p = static_cast<std::size_t>(
        (order_ > 0 ? std::lower_bound(begin + first, begin + last, v)
                    : std::partition_point(begin + first, begin + last, [v](double x) { return x > v; })) -
        begin);
    // When p == first, every kept row is on one side of v and distances only rise, so the first
    // row is nearest.
    if (p == first) return p;
    const double before = std::fabs(xs_[p - 1] - v);
    // Row p wins only when it is strictly closer; on a tie the rows before p have lower indices.
    if (p < last && std::fabs(xs_[p] - v) < before) return p;
    // The lowest row whose distance equals the one just before p.
    return static_cast<std::size_t>(
        std::partition_point(begin + first, begin + p, [&](double x) { return std::fabs(x - v) > before; }) - begin);
}

// first_nan_ starts at size(), which means no NaN has been seen.
NearestX::NearestX(std::vector<double> xs) : xs_(std::move(xs)), first_nan_(xs_.size()) {
    std::vector<std::size_t> rows;
    rows.reserve(xs_.size());
    for (std::size_t i = 0; i < xs_.size(); ++i) {
        if (std::isnan(xs_[i])) {
            first_nan_ = std::min(first_nan_, i);
        } else {
            rows.push_back(i);
        }
    }
    // A stable sort keeps equal x values in row order, so the deduplication below records the
    // lowest row for each value.
    std::stable_sort(rows.begin(), rows.end(), [this](std::size_t a, std::size_t b) { return xs_[a] < xs_[b]; });
    for (std::size_t row : rows) {
        if (values_.empty() || values_.back() != xs_[row]) {
            values_.push_back(xs_[row]);
            first_row_.push_back(row);
        }
    }
}

std::size_t NearestX::operator()(double v) const {
    if (xs_.empty()) raise(ErrorKind::ValueError, kEmptyArgmin);
    // Any NaN in the column makes that row's distance NaN for every v, so numpy returns the first
    // NaN row.
    if (first_nan_ < xs_.size()) return first_nan_;
    // A NaN v makes every distance NaN, so row 0 is returned.
    if (std::isnan(v)) return 0;
    if (!std::isfinite(v)) return argmin_distance(xs_, 0, xs_.size(), v);
    const std::size_t p =
        static_cast<std::size_t>(std::lower_bound(values_.begin(), values_.end(), v) - values_.begin());
    const double inf = std::numeric_limits<double>::infinity();
    const double below = p > 0 ? std::fabs(values_[p - 1] - v) : inf;
    const double above = p < values_.size() ? std::fabs(values_[p] - v) : inf;
    const double nearest = std::min(below, above);
    // Every value at the nearest distance, on either side: the lowest row wins.
    std::size_t best = std::numeric_limits<std::size_t>::max();
    // Ties across neighbouring values are resolved by the lowest row. With values {1, 3},
    // first_row {4, 0} and v = 2, both sides are at distance 1, so the result is row 0.
    for (std::size_t g = p; g > 0 && std::fabs(values_[g - 1] - v) == nearest; --g)
        best = std::min(best, first_row_[g - 1]);
    for (std::size_t g = p; g < values_.size() && std::fabs(values_[g] - v) == nearest; ++g)
        best = std::min(best, first_row_[g]);
    return best;
}

// ---- common x range -------------------------------------------------------------

namespace {

// One profile held in C++ as the run [first, last) of its rows.
struct Run {
    using Num = double;

    // nearest_in holds the whole x column; first and last narrow the rows still kept.
    NearestInRun nearest_in;
    std::size_t first = 0, last = 0;

    explicit Run(const PointList& pts) : nearest_in(x_column(pts)), last(pts.size()) {}
    double first_x() const {
        if (first == last) raise(ErrorKind::IndexError, "index 0 is out of bounds for axis 0 with size 0");
        return nearest_in.xs()[first];
    }
    double last_x() const {
        if (first == last) raise(ErrorKind::IndexError, "index -1 is out of bounds for axis 0 with size 0");
        return nearest_in.xs()[last - 1];
    }
    std::size_t nearest(double v) const { return nearest_in(first, last, v); }
    void keep_from(std::size_t row) { first = row; }
    void keep_to(std::size_t row) { last = row; }
    void drop_first() { ++first; }
    // This is clamped at first so that last never passes below it; a run with one row left becomes
    // empty.
    void drop_last_two() { last = last - first >= 2 ? last - 2 : first; }
};

}  // namespace

// Returns each profile's kept rows as indices into its own point list.
TrimmedRuns trim_to_common_range(const PointList& pts_tab, const PointList& pts_scan, double eps) {
    Run tab(pts_tab), scan(pts_scan);
    trim_runs(tab, scan, eps);
    return {tab.first, tab.last, scan.first, scan.last};
}

// ---- differing rows ---------------------------------------------------------------

namespace {

// calculate_min_x_difference's rows held in C++, the target searched by bisection.
class PlainDifferenceRows {
public:
    using Num = double;

    // nearest_ is built over the target's x column once, so each source row's look-up is a
    // bisection.
    PlainDifferenceRows(const PointList& source, const PointList& target)
        : source_(source), target_(target), nearest_(x_column(target)) {
        distances.reserve(source.size());
    }
    // Returns null once every source row has been used, which ends the template's while loop.
    const Point* next_source() { return next_ < source_.size() ? &source_[next_++] : nullptr; }
    const Point* nearest(const Point* s) const { return &target_[nearest_(s->x)]; }
    static double x(const Point* p) { return p->x; }
    static double z(const Point* p) { return p->z; }
    static double target_x(const Point* p) { return p->x; }
    static double target_z(const Point* p) { return p->z; }
    static double abs(double v) { return std::fabs(v); }
    void add(double d) { distances.push_back(d); }

    std::vector<double> distances;

private:
    // These are references: source and target must outlive the object, which holds only inside
    // min_x_difference.
    const PointList& source_;
    const PointList& target_;
    NearestX nearest_;
    std::size_t next_ = 0;
};

}  // namespace

std::vector<double> min_x_difference(const PointList& source, const PointList& target) {
    // An empty source returns before the target is searched, so an empty target raises only under
    // a non-empty source.
    if (source.empty()) return {};
    PlainDifferenceRows rows(source, target);
    min_x_difference_with(rows);
    return std::move(rows.distances);
}

// A comparison with NaN is false, so a NaN distance is never listed.
std::vector<std::size_t> different_indices(const std::vector<double>& distances, double threshold) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < distances.size(); ++i)
        if (distances[i] > threshold) rows.push_back(i);
    return rows;
}

}  // namespace tovalux::offset
