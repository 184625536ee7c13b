/*
 * Turns the scans of many printed lines into a flow key in the raw unit. For each usable profile
 * index, flow_detection_matrix fits the table line, keeps the scan x values below it through
 * matrix_kept_x, and gives numpy's warnings at once. Lines that kept nothing are dropped, so later
 * positions count kept lines only. matrix_answer then takes each kept line's largest x, finds and
 * thins its peaks, measures both node widths of the chosen lines and lets matrix_choice pick the
 * key. Each failing step throws with numpy's error kind and message.
 */
#include "flow/flow_detection_matrix.h"

#include "core/errors.h"
#include "core/levelling.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tovalux::flow {

namespace {
// numpy's text for a one-dimensional shape, used in the broadcast message: 3 gives "(3,)".
std::string shape(std::size_t n) { return "(" + std::to_string(n) + ",)"; }
}  // namespace

MatrixKept matrix_kept_x(const std::vector<double>& xs, const std::vector<double>& zs, LineKb table_line,
                         HostNumerics& math) {
    const double k = table_line.k;
    const double b = table_line.b;
    // Computed once and shared by every point's distance.
    const double denominator = std::sqrt(math.power(k, 2) + 1);
    MatrixKept kept;
    // The FPU keeps its flags: the selection runs with them cleared, and only when
    // it raised one numpy would report are the operations of the points whose
    // distance is not finite (every such flag leaves one so) asked for theirs.
    // np.abs and the comparisons raise nothing numpy reports.
    const FpStatus raised = fp_status_of([&] {
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double line = k * xs[i] + b;
            const double distance = std::fabs(zs[i] - line) / denominator;
            // A NaN distance, z or x fails every one of these comparisons, so such a point is
            // never kept.
            if (distance > kMatrixMinDistance && zs[i] < line && std::fabs(xs[i]) <= kMatrixMaxAbsX)
                kept.x.push_back(xs[i]);
        }
    });
    // No flag raised means no warnings to give, and the replay below is skipped.
    if (!raised.any()) return kept;
    ArrayFpEvents multiplying(FpWarning::Multiply), adding(FpWarning::Add), subtracting(FpWarning::Subtract),
        dividing(FpWarning::Divide);
    // Only points whose distance is not finite are replayed, each step through its own counter so
    // multiply, add, subtract and divide warnings stay apart.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double line = k * xs[i] + b;
        if (std::isfinite(std::fabs(zs[i] - line) / denominator)) continue;
        const double height = adding.apply(multiplying.apply(k, xs[i]), b);
        dividing.apply(std::fabs(subtracting.apply(zs[i], height)), denominator);
    }
    // Reported in the order numpy evaluates the distance expression: k * x, then + b, then z -
    // line, then the division.
    multiplying.report(kept.warnings);
    adding.report(kept.warnings);
    subtracting.report(kept.warnings);
    dividing.report(kept.warnings);
    // The selection computes k * x + b again, with the same events.
    multiplying.report(kept.warnings);
    adding.report(kept.warnings);
    return kept;
}

std::vector<std::size_t> matrix_peaks(const std::vector<double>& largest_x) {
    // Number of first differences: n values give n - 1, and an empty list gives none.
    const std::size_t d = largest_x.empty() ? 0 : largest_x.size() - 1;
    auto rise_at = [&](std::size_t j) { return largest_x[j + 1] - largest_x[j] > 0; };
    auto fall_at = [&](std::size_t j) { return largest_x[j + 1] - largest_x[j] < 0; };
    // diff[7:99] and diff[8:100], cut to the differences that exist.
    const std::size_t rises =
        std::min(d, kMatrixPeakEnd) > kMatrixPeakStart ? std::min(d, kMatrixPeakEnd) - kMatrixPeakStart : 0;
    // Worked: 50 values give d = 49, so rises covers diff[7..48] (42 entries) and falls covers
    // diff[8..48] (41); 10 values give d = 9, with rises 2 and falls 1.
    const std::size_t falls = std::min(d, kMatrixPeakEnd + 1) > kMatrixPeakStart + 1
                                  ? std::min(d, kMatrixPeakEnd + 1) - kMatrixPeakStart - 1
                                  : 0;
    // A run of length 1 broadcasts against the other. With 10 values, falls is 1, pairs is 2 and
    // both pairs test diff[8] < 0. The runs are equal only once d reaches 100. For 11 to 100
    // values they differ by one and neither is 1, so this throws.
    std::size_t pairs;
    if (rises == falls || falls == 1)
        pairs = rises;
    else if (rises == 1)
        pairs = falls;
    else
        raise(ErrorKind::ValueError,
              "operands could not be broadcast together with shapes " + shape(rises) + " " + shape(falls) + " ");
    std::vector<std::size_t> peaks;
    for (std::size_t r = 0; r < pairs; ++r) {
        // A length-1 run stays at its single index instead of advancing with r.
        const std::size_t rise = kMatrixPeakStart + (rises == 1 ? 0 : r);
        const std::size_t fall = kMatrixPeakStart + 1 + (falls == 1 ? 0 : r);
        // Pair r records position r + 8, the index whose value the rise at r + 7 reaches.
        if (rise_at(rise) && fall_at(fall)) peaks.push_back(r + kMatrixPeakStart + 1);
    }
    return peaks;
}

std::vector<std::size_t> matrix_thinned(const std::vector<std::size_t>& peaks) {
    if (peaks.empty()) raise(ErrorKind::IndexError, "index 0 is out of bounds for axis 0 with size 0");
    // Each later peak is compared with the peak just before it in `peaks`, kept or not: peaks 10,
    // 13, 19 keep 10 (13 - 10 = 3 is dropped) and 19 (19 - 13 = 6).
    std::vector<std::size_t> chosen{peaks.front()};
    for (std::size_t i = 1; i < peaks.size(); ++i)
        if (peaks[i] - peaks[i - 1] >= kMatrixMinPeakGap) chosen.push_back(peaks[i]);
    return chosen;
}

double matrix_node_width(const std::vector<double>& kept_x, Node node) {
    std::vector<double> inside;
    for (double x : kept_x)
        if (node.contains(x)) inside.push_back(x);
    auto width = node_width(inside);
    // np.ptp of an empty selection: this form has no width-0 default.
    if (!width) raise(ErrorKind::ValueError, "zero-size array to reduction operation maximum which has no identity");
    return *width;
}

std::vector<double> matrix_widths(const std::vector<std::vector<double>>& kept_x_of_lines,
                                  const std::vector<std::size_t>& chosen) {
    std::vector<double> widths;
    widths.reserve(2 * chosen.size());
    for (Node node : {kMatrixNode1, kMatrixNode2})
        for (std::size_t position : chosen) widths.push_back(matrix_node_width(kept_x_of_lines[position], node));
    return widths;
}

}  // namespace tovalux::flow

namespace tovalux::flow {

// n = 0 gives 0.02 and each step adds 0.002, so n = 31 reaches 0.082 and n = 32 is the first key
// above it.
std::string matrix_key(std::size_t n) { return pa_key(0.02 + static_cast<double>(n) * 0.002); }

std::string matrix_choice(const std::vector<double>& widths) {
    WidthTable table;
    for (std::size_t n = 0; n < widths.size(); ++n) table.store(matrix_key(n), widths[n]);
    std::string closest_key = table.closest(kMatrixTarget).key;
    // Only 33 or more widths, that is 17 or more chosen lines, can name a key above the limit, so
    // with fewer chosen lines this branch does not run.
    if (key_value(closest_key) > kHighestKeyValue) {
        const auto& entries = table.entries();
        std::vector<std::size_t> ranking(entries.size());
        for (std::size_t i = 0; i < ranking.size(); ++i) ranking[i] = i;
        auto distance = [&](std::size_t i) { return std::fabs(entries[i].width - kMatrixTarget); };
        std::stable_sort(ranking.begin(), ranking.end(),
                         [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
        // Starts at rank 1, taking rank 0 as the table's own best; if no later key qualifies, the
        // over-limit key is returned unchanged.
        for (std::size_t r = 1; r < ranking.size(); ++r) {
            if (key_value(entries[ranking[r]].key) <= kHighestKeyValue) {
                closest_key = entries[ranking[r]].key;
                break;
            }
        }
    }
    return closest_key;
}

std::string matrix_answer(const std::vector<std::vector<double>>& kept_x_of_lines) {
    std::vector<double> largest_x;
    largest_x.reserve(kept_x_of_lines.size());
    for (const auto& kept : kept_x_of_lines) {
        // The largest of the x values, as np.max gives it (kept x are never NaN).
        double largest = kept.front();
        for (double x : kept)
            if (x > largest) largest = x;
        largest_x.push_back(largest);
    }
    // Peak positions index kept_x_of_lines directly, so they count kept lines, not profile
    // indices.
    std::vector<std::size_t> chosen = matrix_thinned(matrix_peaks(largest_x));
    return matrix_choice(matrix_widths(kept_x_of_lines, chosen));
}

std::string flow_detection_matrix(MatrixHost& host) {
    HostNumerics& numerics = host.numerics();
    std::vector<std::vector<double>> kept_x_of_lines;
    const std::size_t n = host.profile_count();
    for (std::size_t i = 0; i < n; ++i) {
        // The column references hold only until the next usable(), so both are read within this
        // iteration.
        if (!host.usable(i)) continue;
        const XzColumns& table = host.table_columns();
        const LineKb table_line = polyfit_line(table.xs, table.zs, numerics);
        const XzColumns& scan = host.scan_columns();
        MatrixKept kept = matrix_kept_x(scan.xs, scan.zs, table_line, numerics);
        // Each line's warnings are given right after its selection, before the next profile is
        // read.
        numerics.warn(kept.warnings);
        if (!kept.x.empty()) kept_x_of_lines.push_back(std::move(kept.x));
    }
    return matrix_answer(kept_x_of_lines);
}

}  // namespace tovalux::flow
