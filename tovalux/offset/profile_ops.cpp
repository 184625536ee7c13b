#include "offset/profile_ops.h"

#include "core/errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tovalux::offset {

namespace {

const char* const kEmptyArgmin = "attempt to get argmin of an empty sequence";

}  // namespace

PointList interpolate_points(const Point* pts, std::size_t n, long long target_length, bool pts_is_list) {
    PointList out;
    if (target_length <= 0) return out;
    if (target_length == 1) raise(ErrorKind::ZeroDivisionError, "division by zero");
    if (n == 0)
        raise(ErrorKind::IndexError,
              pts_is_list ? "list index out of range" : "index 0 is out of bounds for axis 0 with size 0");
    out.reserve(static_cast<std::size_t>(target_length));
    const double steps = static_cast<double>(target_length - 1);
    const double span = static_cast<double>(static_cast<long long>(n) - 1);
    for (long long i = 0; i < target_length; ++i) {
        const double index = (static_cast<double>(i) / steps) * span;
        const double lower_f = std::floor(index);
        const auto lower = static_cast<std::size_t>(lower_f);
        const auto upper = static_cast<std::size_t>(std::ceil(index));
        const double fraction = index - lower_f;
        const Point& a = pts[lower];
        if (lower == upper) {
            out.push_back(a);
            continue;
        }
        const Point& b = pts[upper];
        if (std::fabs(a.x - b.x) > kStepLimit) {
            out.push_back(b);
            continue;
        }
        const double keep = 1 - fraction;
        out.push_back({keep * a.x + fraction * b.x, keep * a.y + fraction * b.y, keep * a.z + fraction * b.z});
    }
    return out;
}

PointList interpolate_points(const PointList& pts, long long target_length, bool pts_is_list) {
    return interpolate_points(pts.data(), pts.size(), target_length, pts_is_list);
}

// ---- nearest-x searches ---------------------------------------------------------

std::size_t argmin_distance(const std::vector<double>& xs, std::size_t first, std::size_t last, double v) {
    if (first >= last) raise(ErrorKind::ValueError, kEmptyArgmin);
    std::size_t best = first;
    double best_distance = std::fabs(xs[first] - v);
    if (std::isnan(best_distance)) return first;
    for (std::size_t i = first + 1; i < last; ++i) {
        const double d = std::fabs(xs[i] - v);
        if (std::isnan(d)) return i;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

NearestInRun::NearestInRun(std::vector<double> xs) : xs_(std::move(xs)) {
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

std::size_t NearestInRun::operator()(std::size_t first, std::size_t last, double v) const {
    if (first >= last) raise(ErrorKind::ValueError, kEmptyArgmin);
    if (order_ == 0 || !std::isfinite(v)) return argmin_distance(xs_, first, last, v);
    const auto begin = xs_.begin();
    // Rows before p lie on the far side of v from the rows from p on; along the
    // run, distances fall towards p and rise after it.
    const auto p = static_cast<std::size_t>(
        (order_ > 0 ? std::lower_bound(begin + first, begin + last, v)
                    : std::partition_point(begin + first, begin + last, [v](double x) { return x > v; })) -
        begin);
    if (p == first) return p;
    const double before = std::fabs(xs_[p - 1] - v);
    if (p < last && std::fabs(xs_[p] - v) < before) return p;
    // The lowest row whose distance equals the one just before p.
    return static_cast<std::size_t>(
        std::partition_point(begin + first, begin + p, [&](double x) { return std::fabs(x - v) > before; }) - begin);
}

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
    if (first_nan_ < xs_.size()) return first_nan_;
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
    for (std::size_t g = p; g > 0 && std::fabs(values_[g - 1] - v) == nearest; --g)
        best = std::min(best, first_row_[g - 1]);
    for (std::size_t g = p; g < values_.size() && std::fabs(values_[g] - v) == nearest; ++g)
        best = std::min(best, first_row_[g]);
    return best;
}

// ---- common x range -------------------------------------------------------------

namespace {

// One profile as the run [first, last) of its rows.
struct Run {
    NearestInRun nearest;
    std::size_t first = 0, last = 0;

    explicit Run(const PointList& pts) : nearest(x_column(pts)), last(pts.size()) {}
    double first_x() const {
        if (first == last) raise(ErrorKind::IndexError, "index 0 is out of bounds for axis 0 with size 0");
        return nearest.xs()[first];
    }
    double last_x() const {
        if (first == last) raise(ErrorKind::IndexError, "index -1 is out of bounds for axis 0 with size 0");
        return nearest.xs()[last - 1];
    }
    std::size_t nearest_to(double v) const { return nearest(first, last, v); }
    void drop_first() { ++first; }
    void drop_last_two() { last = last - first >= 2 ? last - 2 : first; }
};

}  // namespace

TrimmedRuns trim_to_common_range(const PointList& pts_tab, const PointList& pts_scan, double eps) {
    Run tab(pts_tab), scan(pts_scan);
    for (;;) {
        const double d = scan.first_x() - tab.first_x();
        if (d < 0) {
            scan.first = scan.nearest_to(tab.first_x());
            if (std::fabs(scan.first_x() - tab.first_x()) < eps) break;
            tab.drop_first();
        } else if (d > 0) {
            tab.first = tab.nearest_to(scan.first_x());
            if (std::fabs(scan.first_x() - tab.first_x()) < eps) break;
            scan.drop_first();
        } else if (d == 0) {
            break;
        } else {
            raise(ErrorKind::ValueError, "cannot trim profiles whose first x is not a number");
        }
    }
    for (;;) {
        const double e = scan.last_x() - tab.last_x();
        if (e > 0) {
            scan.last = scan.nearest_to(tab.last_x());
            if (std::fabs(scan.last_x() - tab.last_x()) < eps) break;
            tab.drop_last_two();
        } else if (e < 0) {
            tab.last = tab.nearest_to(scan.last_x());
            if (std::fabs(scan.last_x() - tab.last_x()) < eps) break;
            scan.drop_last_two();
        } else if (e == 0) {
            break;
        } else {
            raise(ErrorKind::ValueError, "cannot trim profiles whose last x is not a number");
        }
    }
    return {tab.first, tab.last, scan.first, scan.last};
}

// ---- differing rows ---------------------------------------------------------------

std::vector<double> min_x_difference(const PointList& source, const PointList& target) {
    std::vector<double> distances;
    if (source.empty()) return distances;
    NearestX nearest(x_column(target));
    distances.reserve(source.size());
    for (const Point& s : source) {
        const Point& t = target[nearest(s.x)];
        distances.push_back(std::fabs(s.x - t.x) + std::fabs(s.z - t.z));
    }
    return distances;
}

std::vector<std::size_t> different_indices(const std::vector<double>& distances, double threshold) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < distances.size(); ++i)
        if (distances[i] > threshold) rows.push_back(i);
    return rows;
}

}  // namespace tovalux::offset
