/*
 * The kernel form of offsetDxDy. Every stored profile loses its z == 0 rows, and the table is
 * filtered statistically, falling back to the host when the kernel's arithmetic raises a
 * floating-point event. The longest smooth stretch of the table becomes the reference. Each
 * profile is measured against it through the HostOps hook, and enough counting pairs are combined
 * into trimmed means: in C++ when every value is plain and the sort and the arithmetic match the
 * host, otherwise by the host. Python's small-list sort is reproduced so that NaN orders match.
 */
#include "offset/offset_dx_dy.h"

#include "core/errors.h"
#include "core/fp_status.h"
#include "core/numeric.h"
#include "offset/get_offset_xy_by_icp.h"
#include "offset/qualnames.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovalux::offset {

namespace {

constexpr double kTableStep = 0.2;     // mm: a wider step in x breaks the table
constexpr double kSegmentShare = 0.6;  // the segment must hold more rows than this share
// trimmed_positions drops the lowest kBottomTrim share of the sorted values, then keeps kKeptShare
// of what remains.
constexpr double kBottomTrim = 0.2, kKeptShare = 0.8;
// Below this many values the host's sorted() is a binary insertion sort.
constexpr std::size_t kHostInsertionSort = 64;

// Python's sorted() of fewer than 64 values: the leading run (reversed when it
// strictly descends), then binary insertion with `<` alone. For values without
// NaN this is any stable ascending sort; with NaN it gives Python's order.
void python_sort_small(std::vector<double>& v) {
    const std::size_t n = v.size();
    if (n < 2) return;
    // The leading run, as Python finds it: a strictly descending run is reversed in place,
    // otherwise the longest non-descending prefix is taken.
    std::size_t run = 2;
    if (v[1] < v[0]) {
        while (run < n && v[run] < v[run - 1]) ++run;
        std::reverse(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(run));
    } else {
        while (run < n && !(v[run] < v[run - 1])) ++run;
    }
    for (std::size_t i = run; i < n; ++i) {
        const double pivot = v[i];
        std::size_t lo = 0, hi = i;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            // Equal values send lo to the right, so the pivot lands after its equals and the sort
            // stays stable.
            if (pivot < v[mid]) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        // Shifts [lo, i) one slot right to free position lo for the pivot.
        std::move_backward(v.begin() + static_cast<std::ptrdiff_t>(lo), v.begin() + static_cast<std::ptrdiff_t>(i),
                           v.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        v[lo] = pivot;
    }
}

}  // namespace

// Per coordinate, the mean and the population deviation (divided by n) are computed, with sums
// started from the first element. A point is kept only when every coordinate lies strictly within
// std_ratio deviations of its mean, so a constant coordinate (spread 0) keeps no point. An empty
// list returns empty.
PointList statistical_filter(const PointList& pts, double std_ratio) {
    const std::size_t n = pts.size();
    const double count = static_cast<double>(n);
    double mean[3] = {0, 0, 0}, spread[3] = {0, 0, 0};
    auto coord = [](const Point& p, int j) { return j == 0 ? p.x : j == 1 ? p.y : p.z; };
    for (int j = 0; j < 3; ++j) {
        double sum = n ? coord(pts[0], j) : 0.0;
        for (std::size_t i = 1; i < n; ++i) sum += coord(pts[i], j);
        mean[j] = sum / count;
        double squares = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = coord(pts[i], j) - mean[j];
            squares = i ? squares + d * d : d * d;
        }
        spread[j] = std_ratio * std::sqrt(squares / count);
    }
    PointList kept;
    kept.reserve(n);
    for (const Point& p : pts) {
        bool inside = true;
        for (int j = 0; j < 3 && inside; ++j) inside = std::fabs(coord(p, j) - mean[j]) < spread[j];
        if (inside) kept.push_back(p);
    }
    return kept;
}

// Breaks are every step in x wider than kTableStep, plus rows 0 and m - 2 always. The longest
// stretch between neighbouring breaks wins, the first of equal lengths, and it must exceed
// kSegmentShare of m. Example: 100 rows with no wide step give breaks {0, 98}; 98 > 60, so the
// segment is [1, 98). Fewer than three rows give no stretch and so nothing.
std::optional<RowRange> reference_segment(const PointList& pts_t_f) {
    const std::size_t m = pts_t_f.size();
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i + 1 < m; ++i)
        if (std::fabs(pts_t_f[i].x - pts_t_f[i + 1].x) > kTableStep || i == 0 || i == m - 2) breaks.push_back(i);
    std::size_t longest = 0, at = 0;
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
        if (breaks[k + 1] - breaks[k] > longest) {
            longest = breaks[k + 1] - breaks[k];
            at = k;
        }
    }
    if (!(static_cast<double>(longest) > static_cast<double>(m) * kSegmentShare)) return std::nullopt;
    return RowRange{breaks[at] + 1, breaks[at + 1]};
}

bool sorts_as_host(const std::vector<double>& data) {
    // Below 64 values, the local insertion sort matches the host. From 64 values on, the match
    // holds only without NaN, where stable_sort gives the host's order.
    return data.size() < kHostInsertionSort ||
           std::none_of(data.begin(), data.end(), [](double v) { return std::isnan(v); });
}

// Takes data by value, so the caller's vector keeps its order.
double data_handle_mean(std::vector<double> data) {
    if (data.size() < kHostInsertionSort ||
        std::any_of(data.begin(), data.end(), [](double v) { return std::isnan(v); })) {
        python_sort_small(data);
    } else {
        std::stable_sort(data.begin(), data.end());
    }
    // Example: 10 values remove 2, then keep floor(8 × 0.8) = 6, so positions [2, 8) are averaged.
    const RowRange kept = trimmed_positions(data.size());
    return np_mean(data.data() + kept.first, kept.last - kept.first);
}

RowRange trimmed_positions(std::size_t n) {
    // The casts truncate, which floors these non-negative products.
    const auto removed = static_cast<std::size_t>(static_cast<double>(n) * kBottomTrim);
    const auto kept = static_cast<std::size_t>(static_cast<double>(n - removed) * kKeptShare);
    return {removed, removed + kept};
}

// The hook's plain steps.
Measurement HostOps::measure(const PointList& reference, const PointList& profile) {
    // The plain measurement is the kernel's, with this hook as its host.
    const ProfileOffset r = get_offset_xy_by_icp(reference, profile, *this);
    if (!r.measured || !counts_as_measurement(r.dx, r.dy)) return {};
    return {true, true, r.dx, r.dy};
}

PointList HostOps::statistical_filter_on_host(const PointList& pts) { return statistical_filter(pts); }

void HostOps::combine_on_host() {
    raise(ErrorKind::RuntimeError, "the measurements can only be combined by the host's sort");
}

DxDy offset_dx_dy(const PointList& pts_t, std::vector<PointList> stored_profiles, HostOps& host) {
    // Each profile gives way to its filtered copy as that is made: one set of profiles is held.
    std::vector<PointList> pts_s = std::move(stored_profiles);
    // Each profile is replaced in place by its filtered copy.
    for (PointList& profile : pts_s)
        profile = in_frame(host, frame::kFilterNonzeroZ, [&] { return filter_nonzero_z(profile); });
    // Where the kernel's arithmetic raises a floating-point event, numpy's does too
    // and warns of it: numpy's own steps then give the warnings.
    const PointList pts_t_f = in_frame(host, frame::kStatisticalFilter, [&] {
        PointList kept;
        // The kernel's filter is kept only if it raised no floating-point event; otherwise the
        // host redoes it so that numpy's warnings appear.
        if (!fp_status_of([&] { kept = statistical_filter(pts_t); }).any()) return kept;
        return host.statistical_filter_on_host(pts_t);
    });
    const std::optional<RowRange> segment = reference_segment(pts_t_f);
    // The host's failure is reproduced only when some profile would have needed the reference.
    if (!segment && !pts_s.empty())
        raise(ErrorKind::UnboundLocalError, "local variable 'pts_t_f1' referenced before assignment");

    std::vector<double> dx_vec, dy_vec;
    bool plain = true;
    if (segment) {
        const PointList reference(pts_t_f.begin() + static_cast<std::ptrdiff_t>(segment->first),
                                  pts_t_f.begin() + static_cast<std::ptrdiff_t>(segment->last));
        for (const PointList& profile : pts_s) {
            const Measurement m = host.measure(reference, profile);
            if (!m.counts) continue;
            // plain stays true only while every counting measurement holds its values in C++.
            plain = plain && m.plain;
            dx_vec.push_back(m.dx);
            dy_vec.push_back(m.dy);
        }
    }
    DxDy result;
    if (dx_vec.size() >= kFewestCombined) {
        result.kind = DxDy::Kind::Means;
        // Short-circuit: the means are computed only when every value is plain and both lists sort
        // as the host sorts. A floating-point event during them also hands the combination to the
        // host, and the kind becomes HostMeans.
        const bool combined =
            plain && sorts_as_host(dx_vec) && sorts_as_host(dy_vec) && !fp_status_of([&] {
                                                                            result.dx_avr = data_handle_mean(dx_vec);
                                                                            result.dy_avr = data_handle_mean(dy_vec);
                                                                        }).any();
        if (!combined) {
            host.combine_on_host();
            result.kind = DxDy::Kind::HostMeans;
        }
    }
    // The hook prints after all measuring and combining, whether or not any pair counted.
    host.print_measurements();
    return result;
}

}  // namespace tovalux::offset
