/*
 * Chooses a pressure-advance key from the profile walk. Each profile inside a row window is
 * levelled, and its points deeper than the print depth are sorted into the four node windows.
 * Those points are filed per row and per key, or, for profiles the host holds, only counted.
 * four_node_choice then scores every row, and after that the keys of the winning row, against the
 * reference shapes. A score normalises each column to 0 .. 1, resamples to the reference's row
 * count and maps the Euclidean distance d to 1 / (1 + d); last_after_sort picks the winner as the
 * host's stable sort would.
 */
#include "flow/flow_detection_new_version_4node.h"

#include "flow/flow_detection_new_version_4node_shapes.h"

#include "core/errors.h"

#include <cmath>
#include <limits>
#include <string>

namespace tovalux::flow {

// Index 15 gives row 0; index 99 gives -1, as each window's end is exclusive.
int four_node_row(std::size_t index) {
    for (int row = 0; row < kFourNodeRows; ++row)
        if (kRowWindows[row].contains(index)) return row;
    return -1;
}

// Four keys per row, numbered across rows: row 2, node 1 asks line_key for index 9.
std::string four_node_key(int row, int node) { return line_key(kNodesPerRow * row + node); }

NodeRows node_rows(const LevelledColumns& levelled) {
    // The windows do not overlap, so one pass gives each window its points in
    // profile order, as a pass per window would.
    NodeRows nodes;
    for (std::size_t i = 0; i < levelled.xs.size(); ++i) {
        // A NaN z' fails this test and drops the point, as does an x' in no window; the break
        // keeps a point only in the first window that holds it.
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

// `scan` must hold every position node_rows gave, that is, be at least as long as the levelled
// columns.
NodePoints node_points(const PointList& scan, const NodeRows& rows) {
    NodePoints nodes;
    for (int node = 0; node < kNodesPerRow; ++node) {
        nodes[node].reserve(rows[node].size());
        for (std::size_t i : rows[node]) nodes[node].push_back(scan[i]);
    }
    return nodes;
}

// A row's list grows by node 1 .. 4 of one profile, then by the next profile's, the order the row
// reference keeps.
void FourNodeCollection::add(int row, const NodePoints& nodes) {
    for (int node = 0; node < kNodesPerRow; ++node) {
        rows_[row].insert(rows_[row].end(), nodes[node].begin(), nodes[node].end());
        keys_[row][node].insert(keys_[row][node].end(), nodes[node].begin(), nodes[node].end());
    }
}

// The counts let best_candidate see that a row or key has points to score even when its plain list
// is empty.
void FourNodeCollection::add_held(int row, const NodeRows& nodes) {
    for (int node = 0; node < kNodesPerRow; ++node) {
        held_rows_[row] += nodes[node].size();
        held_keys_[row][node] += nodes[node].size();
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
    // Folding np_min and np_max from the first point keeps any NaN as its column's minimum and
    // maximum, so the whole column normalises to NaN.
    for (const Point& p : points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int c = 0; c < 3; ++c) {
            low[c] = np_min(low[c], v[c]);
            high[c] = np_max(high[c], v[c]);
        }
    }
    NormalisedCloud cloud;
    cloud.values.resize(points.size() * 3);
    // Reporting the three collectors in turn gives numpy's event order: subtraction, ranges,
    // division.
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
        // Pinning the last position to n - 1 keeps rounding in k * step from moving it; n = 3,
        // target = 5 gives positions 0, 0.5, 1, 1.5, 2 and rows 0, 0, 1, 2, 2.
        if (k == target - 1 && target > 1) position = stop;
        const double row = std::nearbyint(position);  // halves to even, as np.around
        // With no rows, any target above 0 fails at the first position with index 0; a target of 0
        // has already returned an empty list.
        if (n == 0)
            raise(ErrorKind::IndexError,
                  "index " + std::to_string(static_cast<long long>(row)) + " is out of bounds for axis 0 with size 0");
        rows[k] = static_cast<std::size_t>(row);
    }
    return rows;
}

ShapeScore ShapeHost::held_similarity(ShapeStage, ShapeCandidate, const PointList&, const NormalisedCloud&) {
    // Reached only for candidates that best_candidate routes to the host, so a host with held
    // points or scores_all() must override it.
    raise(ErrorKind::RuntimeError, "a host that holds no profile scored a held candidate");
}

namespace {

void warn_normalisation(ShapeHost& host, const std::vector<FpWarning>& warnings) {
    if (!warnings.empty()) in_frame(host, kFourNodeNormalize, [&] { host.numerics().warn(warnings); });
}

}  // namespace

double shape_similarity(const PointList& candidate, const NormalisedCloud& reference, ShapeHost& host) {
    NormalisedCloud normalised = normalize_point_cloud(candidate);
    warn_normalisation(host, normalised.warnings);
    const std::size_t target = reference.rows();
    const std::vector<std::size_t> rows = resampled_rows(normalised.rows(), target);
    std::vector<double> difference(3 * target);
    for (std::size_t k = 0; k < target; ++k)
        for (int c = 0; c < 3; ++c)
            difference[3 * k + c] = normalised.values[3 * rows[k] + c] - reference.values[3 * k + c];
    const double distance = host.numerics().norm(difference, target);
    // A distance of 0 scores 1 and a distance of 3 scores 0.25; a NaN distance gives a NaN score.
    return 1.0 / (1.0 + distance);
}

std::size_t last_after_sort(const std::vector<double>& scores) {
    return last_after_sort(scores.size(), [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
}

namespace {

// A candidate's points as the kernel holds them, and how many the host holds.
struct CandidatePoints {
    ShapeCandidate id;
    const PointList* plain;
    std::size_t held;
};

// Scores every non-empty candidate in order; returns the index (into `candidates`)
// of the chosen one.
std::size_t best_candidate(ShapeStage stage, const std::vector<CandidatePoints>& candidates, const PointList& reference,
                           ShapeHost& host) {
    // Asked once per stage: a host that scores everything also normalises the reference, so
    // normalised_reference stays empty.
    const bool host_scores = host.scores_all();
    NormalisedCloud normalised_reference;
    if (host_scores) {
        host.normalise_reference(stage, reference);
    } else {
        normalised_reference = normalize_point_cloud(reference);
        warn_normalisation(host, normalised_reference.warnings);
    }
    std::vector<ShapeScore> scores;
    std::vector<std::size_t> scored;
    bool any_held = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const CandidatePoints& c = candidates[i];
        // Candidates with neither plain nor held points are left out and cannot win.
        if (c.plain->empty() && c.held == 0) continue;
        // A host that replaces numpy's functions while the stage runs is followed
        // from the next candidate on.
        if (host_scores || c.held > 0 || host.scores_all())
            scores.push_back(host.held_similarity(stage, c.id, *c.plain, normalised_reference));
        else
            scores.push_back({shape_similarity(*c.plain, normalised_reference, host)});
        // One host-marked score sends every comparison of the stage to held_less.
        any_held = any_held || scores.back().held >= 0;
        scored.push_back(i);
    }
    // When every candidate was empty, last_after_sort gets no score and raises IndexError.
    return scored[last_after_sort(scores.size(), [&](std::size_t a, std::size_t b) {
        return any_held ? host.held_less(scores[a], scores[b]) : scores[a].value < scores[b].value;
    })];
}

}  // namespace

std::string four_node_choice(const FourNodeCollection& collected, const PointList& reference_row,
                             const PointList& reference_key, ShapeHost& host) {
    std::vector<CandidatePoints> rows;
    for (int row = 0; row < kFourNodeRows; ++row)
        rows.push_back({{row, kNodesPerRow}, &collected.row_points(row), collected.held_row_points(row)});
    const int row = static_cast<int>(best_candidate(ShapeStage::Row, rows, reference_row, host));
    std::vector<CandidatePoints> keys;
    for (int node = 0; node < kNodesPerRow; ++node)
        keys.push_back({{row, node}, &collected.key_points(row, node), collected.held_key_points(row, node)});
    const int node = static_cast<int>(best_candidate(ShapeStage::Key, keys, reference_key, host));
    return four_node_key(row, node);
}

std::string flow_detection_new_version_4node(FourNodeHost& host) {
    FourNodeCollection collected;
    const std::size_t n = host.profile_count();
    for (std::size_t i = 0; i < n; ++i) {
        const int row = four_node_row(i);
        if (row < 0) continue;
        const FourNodeProfile profile = in_frame(host, kFourNodeKb, [&] { return host.kb(i); });
        const NodeRows nodes = in_frame(host, kFourNodeTransformedShow, [&] {
            // A held profile skips kernel levelling, yet its node rows still come under
            // transformed_show.
            if (profile.held) return host.held_node_rows();
            const LevelledColumns levelled = in_frame(host, kFourNodeTransformed, [&] {
                LevelledColumns columns = transformed(x_column(profile.scan), z_column(profile.scan), profile.bed.k,
                                                      profile.bed.b, host.numerics());
                // transformed's warnings are given while its frame is still open.
                host.numerics().warn(columns.warnings);
                return columns;
            });
            return node_rows(levelled);
        });
        if (profile.held)
            collected.add_held(row, nodes);
        else
            collected.add(row, node_points(profile.scan, nodes));
        host.collected(row, nodes);
    }
    return four_node_choice(collected, reference_row_shape(), reference_key_shape(), host);
}

}  // namespace tovalux::flow
