#include "flow/flow_detection_new_version_4node.h"

#include "core/errors.h"

#include <cmath>
#include <limits>
#include <string>

namespace tovalux::flow {

int four_node_row(std::size_t index) {
    for (int row = 0; row < kFourNodeRows; ++row)
        if (kRowWindows[row].contains(index)) return row;
    return -1;
}

std::string four_node_row_key(int row) { return "row" + std::to_string(row + 1); }

std::string four_node_key(int row, int node) { return line_key(kNodesPerRow * row + node); }

NodeRows node_rows(const LevelledColumns& levelled) {
    // The windows do not overlap, so one pass gives each window its points in
    // profile order, as a pass per window would.
    NodeRows nodes;
    for (std::size_t i = 0; i < levelled.xs.size(); ++i) {
        if (!(levelled.zs[i] < kPrintedDepth)) continue;
        for (int node = 0; node < kNodesPerRow; ++node) {
            if (kFourNodeWindows[node].contains(levelled.xs[i])) {
                nodes[node].push_back(i);
                break;
            }
        }
    }
    return nodes;
}

NodePoints node_points(const PointList& scan, const NodeRows& rows) {
    NodePoints nodes;
    for (int node = 0; node < kNodesPerRow; ++node) {
        nodes[node].reserve(rows[node].size());
        for (std::size_t i : rows[node]) nodes[node].push_back(scan[i]);
    }
    return nodes;
}

NodePoints node_points(const PointList& scan, const LevelledColumns& levelled) {
    return node_points(scan, node_rows(levelled));
}

void FourNodeCollection::add(int row, const NodePoints& nodes) {
    for (int node = 0; node < kNodesPerRow; ++node) {
        rows_[row].insert(rows_[row].end(), nodes[node].begin(), nodes[node].end());
        keys_[row][node].insert(keys_[row][node].end(), nodes[node].begin(), nodes[node].end());
    }
}

namespace {

// numpy's minimum and maximum reductions: the first NaN met stays.
double np_min(double a, double b) { return a < b || std::isnan(a) ? a : b; }
double np_max(double a, double b) { return a > b || std::isnan(a) ? a : b; }

}  // namespace

NormalisedCloud normalize_point_cloud(const PointList& points) {
    if (points.empty())
        raise(ErrorKind::ValueError, "zero-size array to reduction operation maximum which has no identity");
    double low[3] = {points[0].x, points[0].y, points[0].z};
    double high[3] = {points[0].x, points[0].y, points[0].z};
    for (const Point& p : points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int c = 0; c < 3; ++c) {
            low[c] = np_min(low[c], v[c]);
            high[c] = np_max(high[c], v[c]);
        }
    }
    NormalisedCloud cloud;
    cloud.values.resize(points.size() * 3);
    ArrayFpEvents shifted(FpWarning::Subtract), ranges(FpWarning::Subtract), divided(FpWarning::Divide);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double v[3] = {points[i].x, points[i].y, points[i].z};
        for (int c = 0; c < 3; ++c) cloud.values[3 * i + c] = shifted.apply(v[c], low[c]);
    }
    double range[3];
    for (int c = 0; c < 3; ++c) range[c] = ranges.apply(high[c], low[c]);
    for (std::size_t i = 0; i < cloud.values.size(); ++i)
        cloud.values[i] = divided.apply(cloud.values[i], range[i % 3]);
    shifted.report(cloud.warnings);
    ranges.report(cloud.warnings);
    divided.report(cloud.warnings);
    return cloud;
}

std::vector<std::size_t> resampled_rows(std::size_t n, std::size_t target) {
    std::vector<std::size_t> rows(target);
    if (n >= target) {
        for (std::size_t k = 0; k < target; ++k) rows[k] = k;
        return rows;
    }
    // np.linspace(0, n - 1, target): k * step with step = (n - 1) / (target - 1), the
    // last position exactly n - 1; for n == 1 the step is 0 and every position 0.
    const double stop = static_cast<double>(n) - 1;
    const double step = target > 1 ? stop / static_cast<double>(target - 1) : 0;
    for (std::size_t k = 0; k < target; ++k) {
        double position = static_cast<double>(k) * step;
        if (k == target - 1 && target > 1) position = stop;
        const double row = std::nearbyint(position);  // halves to even, as np.around
        if (n == 0)
            raise(ErrorKind::IndexError,
                  "index " + std::to_string(static_cast<long long>(row)) + " is out of bounds for axis 0 with size 0");
        rows[k] = static_cast<std::size_t>(row);
    }
    return rows;
}

double shape_similarity(const PointList& candidate, const NormalisedCloud& reference, ShapeHost& host) {
    host.normalizing(candidate);
    NormalisedCloud normalised = normalize_point_cloud(candidate);
    host.warn_normalisation(normalised.warnings);
    const std::size_t target = reference.rows();
    const std::vector<std::size_t> rows = resampled_rows(normalised.rows(), target);
    std::vector<double> difference(3 * target);
    for (std::size_t k = 0; k < target; ++k)
        for (int c = 0; c < 3; ++c)
            difference[3 * k + c] = normalised.values[3 * rows[k] + c] - reference.values[3 * k + c];
    const double distance = host.numerics().norm(difference, target);
    return 1.0 / (1.0 + distance);
}

std::size_t last_after_sort(const std::vector<double>& scores) {
    const std::size_t n = scores.size();
    if (n == 0) raise(ErrorKind::IndexError, "list index out of range");
    if (n >= 64) raise(ErrorKind::RuntimeError, "last_after_sort: the host merges runs of 64 scores or more");
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    auto less = [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; };
    // The first run: strictly descending (reversed in place) or not descending.
    std::size_t run = 1;
    if (n > 1) {
        run = 2;
        if (less(order[1], order[0])) {
            while (run < n && less(order[run], order[run - 1])) ++run;
            for (std::size_t a = 0, b = run - 1; a < b; ++a, --b) std::swap(order[a], order[b]);
        } else {
            while (run < n && !less(order[run], order[run - 1])) ++run;
        }
    }
    // Binary insertion of the rest, each after the items it is not less than.
    for (std::size_t start = run; start < n; ++start) {
        const std::size_t pivot = order[start];
        std::size_t l = 0, r = start;
        while (l < r) {
            const std::size_t p = l + ((r - l) >> 1);
            if (less(pivot, order[p]))
                r = p;
            else
                l = p + 1;
        }
        for (std::size_t p = start; p > l; --p) order[p] = order[p - 1];
        order[l] = pivot;
    }
    return order[n - 1];
}

namespace {

// Scores every non-empty candidate in order; returns the index (into `candidates`)
// of the chosen one.
std::size_t best_candidate(const std::vector<const PointList*>& candidates, const PointList& reference,
                           ShapeHost& host) {
    NormalisedCloud normalised_reference = normalize_point_cloud(reference);
    host.warn_normalisation(normalised_reference.warnings);
    std::vector<double> scores;
    std::vector<std::size_t> scored;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i]->empty()) continue;
        scores.push_back(shape_similarity(*candidates[i], normalised_reference, host));
        scored.push_back(i);
    }
    return scored[last_after_sort(scores)];
}

}  // namespace

std::string four_node_choice(const FourNodeCollection& collected, const PointList& reference_row,
                             const PointList& reference_key, ShapeHost& host) {
    std::vector<const PointList*> rows;
    for (int row = 0; row < kFourNodeRows; ++row) rows.push_back(&collected.row_points(row));
    const int row = static_cast<int>(best_candidate(rows, reference_row, host));
    std::vector<const PointList*> keys;
    for (int node = 0; node < kNodesPerRow; ++node) keys.push_back(&collected.key_points(row, node));
    const int node = static_cast<int>(best_candidate(keys, reference_key, host));
    return four_node_key(row, node);
}

}  // namespace tovalux::flow
