// The four-node pressure-advance detection. The flow test pattern has eight rows
// of four printed test lines; each row is scanned by five consecutive profiles and
// each of its lines lies in one x window (node) of a profile. The points of every
// row, and of every line, are compared by shape with two reference point sets: the
// best row is chosen first, then the best line (pressure-advance key) of that row.
//
// Plain C++: the host (FourNodeHost) hands over the profile pairs, runs the steps in
// their frames and supplies numpy's numerics; where it holds a profile in values the
// kernels do not compute with (other number types, texts, objects, or numpy
// functions a host replaced), it takes the Python code's steps on them itself.
#pragma once

#include "core/errors.h"
#include "core/host_frames.h"
#include "core/host_numerics.h"
#include "core/levelling.h"
#include "core/lines.h"
#include "core/points.h"
#include "flow/vocabulary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tovalux::flow {

// The nested functions of the detection, as its traceback entries name them.
inline constexpr const char* kFourNodeKb = "tovalux.flow_detection_new_version_4node.kb";
inline constexpr const char* kFourNodeTransformedShow = "tovalux.flow_detection_new_version_4node.transformed_show";
inline constexpr const char* kFourNodeTransformed = "tovalux.flow_detection_new_version_4node.transformed";
inline constexpr const char* kFourNodeNormalize = "tovalux.flow_detection_new_version_4node.normalize_point_cloud";
inline constexpr const char* kFourNodeProcessLength =
    "tovalux.flow_detection_new_version_4node.process_point_cloud_length";

// ---- rows and nodes of the pattern ---------------------------------------------------

inline constexpr int kFourNodeRows = 8;
inline constexpr int kNodesPerRow = 4;

// The profile indices first <= i < end over which one row is scanned.
struct RowWindow {
    std::size_t first, end;
    constexpr bool contains(std::size_t i) const { return first <= i && i < end; }
};
inline constexpr RowWindow kRowWindows[kFourNodeRows] = {{13, 18}, {33, 38},   {54, 59},   {74, 79},
                                                         {94, 99}, {116, 121}, {135, 140}, {156, 161}};

// The row (0 .. 7) whose window holds profile `index`, or -1.
int four_node_row(std::size_t index);
// The key of the line in node `node` (0 .. 3) of row `row`: "0.02" for row 0, node 0,
// rising by 0.002 node by node and row by row up to "0.082".
std::string four_node_key(int row, int node);

// The x' windows of the nodes, node 1 (largest x) first, and the depth below the bed
// line (z' < -60, strictly) at which a levelled point belongs to a printed line.
inline constexpr Node kFourNodeWindows[kNodesPerRow] = {{6500, 10000}, {2000, 6500}, {-2000, 2000}, {-6000, -2000}};
inline constexpr double kPrintedDepth = -60;

using NodePoints = std::array<PointList, kNodesPerRow>;
using NodeRows = std::array<std::vector<std::size_t>, kNodesPerRow>;

// The positions of the profile's points that lie deeper than kPrintedDepth below
// the bed line, by node window, in profile order, decided on the levelled columns.
NodeRows node_rows(const LevelledColumns& levelled);

// The same written for any number type (the host's values: binding/host_number.h),
// as the analysis walks it: a pass over the n levelled points per window, node 1
// first, each testing lo < x' < hi and then z' < -60 with the bounds as ints;
// `x_at(j)` and `z_at(j)` give x' and z' of point j. For doubles, node_rows gives
// the same in one pass.
template <class Num, class XAt, class ZAt>
NodeRows node_rows_with(std::size_t n, XAt&& x_at, ZAt&& z_at) {
    const Num depth(static_cast<long long>(kPrintedDepth));
    NodeRows nodes;
    for (int node = 0; node < kNodesPerRow; ++node) {
        const Num lo(static_cast<long long>(kFourNodeWindows[node].lo));
        const Num hi(static_cast<long long>(kFourNodeWindows[node].hi));
        for (std::size_t j = 0; j < n; ++j) {
            const Num x = x_at(j);
            if (!(lo < x && x < hi)) continue;
            const Num z = z_at(j);
            if (z < depth) nodes[node].push_back(j);
        }
    }
    return nodes;
}
// Those points as stored (`scan` is index-aligned with `levelled`).
NodePoints node_points(const PointList& scan, const NodeRows& rows);

// The points gathered over the profile walk: per row, each profile's node 1 .. 4
// points one profile after the other, and per key (row and node) that node's points.
// A profile the host holds adds only the number of its node points: the host
// scores every row or key they reach (held_points).
class FourNodeCollection {
public:
    void add(int row, const NodePoints& nodes);
    void add_held(int row, const NodeRows& nodes);
    const PointList& row_points(int row) const { return rows_[row]; }
    const PointList& key_points(int row, int node) const { return keys_[row][node]; }
    std::size_t held_row_points(int row) const { return held_rows_[row]; }
    std::size_t held_key_points(int row, int node) const { return held_keys_[row][node]; }

private:
    std::array<PointList, kFourNodeRows> rows_;
    std::array<NodePoints, kFourNodeRows> keys_;
    std::array<std::size_t, kFourNodeRows> held_rows_{};
    std::array<std::array<std::size_t, kNodesPerRow>, kFourNodeRows> held_keys_{};
};

// ---- shapes ------------------------------------------------------------------------------

// normalize_point_cloud: every column mapped onto 0 .. 1 by its own minimum and
// maximum, (p - min) / (max - min), N x 3 row-major. A column of one value is NaN
// throughout (0 / 0). `warnings` are the floating-point events numpy reports for the
// three array operations, in numpy's order (subtraction of the minima, the ranges,
// the division). ValueError as numpy's maximum for an empty set.
struct NormalisedCloud {
    std::vector<double> values;
    std::vector<FpWarning> warnings;
    std::size_t rows() const { return values.size() / 3; }
};
NormalisedCloud normalize_point_cloud(const PointList& points);

// The rows process_point_cloud_length keeps to bring n rows to `target`: the first
// `target` rows of a longer set; for a shorter one, the positions of
// np.linspace(0, n - 1, target) rounded halves to even, so rows repeat evenly spread.
// IndexError when rows are asked of an empty set.
std::vector<std::size_t> resampled_rows(std::size_t n, std::size_t target);

// The two stages of the selection, and a candidate of one: a row (node ==
// kNodesPerRow, its profiles' node 1 .. 4 points) or one key of a row.
enum class ShapeStage { Row, Key };
struct ShapeCandidate {
    int row;
    int node;
};

// A candidate's similarity: its value, and for a similarity the host computed in a
// type of its own (numpy's other floats, objects) the host's mark of that object,
// which it then compares itself.
struct ShapeScore {
    double value = 0;
    std::int64_t held = -1;
};

// What the selection asks of the host: its numerics (np.linalg.norm of the
// differences), the frame of the normalisation, and the scores of the candidates it
// holds.
class ShapeHost : public HostFrames {
public:
    explicit ShapeHost(HostNumerics& numerics) : numerics_(numerics) {}
    HostNumerics& numerics() { return numerics_; }

    // Whether the host scores the candidates itself (it does where a host replaced
    // numpy's functions); asked as a stage begins, when the host then normalises
    // the stage's reference too, and before each candidate.
    virtual bool scores_all() { return false; }
    // The stage begins, scores_all(): normalize_point_cloud of its reference.
    virtual void normalise_reference(ShapeStage stage, const PointList& reference) { (void)stage, (void)reference; }
    // The similarity of a candidate with held points (or of any, scores_all()), as
    // the host computes it: `plain` are the candidate's points of the profiles the
    // kernel holds, in walk order; `reference` the stage's reference normalised by
    // the kernel (unless scores_all()).
    virtual ShapeScore held_similarity(ShapeStage stage, ShapeCandidate candidate, const PointList& plain,
                                       const NormalisedCloud& reference);
    // a < b as the host compares similarities (either held).
    virtual bool held_less(const ShapeScore& a, const ShapeScore& b) { return a.value < b.value; }

private:
    HostNumerics& numerics_;
};

// 1 / (1 + the distance between the candidate, normalised and brought to the
// reference's row count, and the normalised reference); the normalisation's
// warnings are given in the frame normalize_point_cloud.
double shape_similarity(const PointList& candidate, const NormalisedCloud& reference, ShapeHost& host);

// The candidate that sorted(scores, key=similarity)[-1] picks: the host's stable sort
// compares with < alone, so a NaN stays where it falls (for fewer than 64 scores, the
// host's binary insertion sort after its first run). IndexError for no score.
// `less(a, b)` compares scores a and b.
template <class Less>
std::size_t last_after_sort(std::size_t n, Less&& less);
std::size_t last_after_sort(const std::vector<double>& scores);

template <class Less>
std::size_t last_after_sort(std::size_t n, Less&& less) {
    if (n == 0) raise(ErrorKind::IndexError, "list index out of range");
    if (n >= 64) raise(ErrorKind::RuntimeError, "last_after_sort: the host merges runs of 64 scores or more");
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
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

// The chosen key: the row most similar to `reference_row`, then among that row's
// keys the one most similar to `reference_key`; empty rows and keys take no part.
std::string four_node_choice(const FourNodeCollection& collected, const PointList& reference_row,
                             const PointList& reference_key, ShapeHost& host);

// ---- the detection over its two files ---------------------------------------------------

// One measured profile as kb gives it.
struct FourNodeProfile {
    // The host holds the scan profile or the bed line in values the kernels do not
    // compute with: it levels the profile and picks its node points itself.
    bool held = false;
    PointList scan;  // as stored, unless held
    LineKb bed;      // the table profile's bed line, unless held
};

// What the detection asks of its host, beyond the selection's steps.
class FourNodeHost : public ShapeHost {
public:
    using ShapeHost::ShapeHost;

    // len(json_data1.keys()).
    virtual std::size_t profile_count() = 0;
    // kb() at index i (run in its frame): the scan profile and the bed line fitted
    // on the table profile, or a profile the host holds; numpy's errors where they
    // are no point arrays.
    virtual FourNodeProfile kb(std::size_t i) = 0;
    // For the profile kb held: transformed (in its frame) and the node windows on
    // the values it gives (run in the frame transformed_show).
    virtual NodeRows held_node_rows() = 0;
    // The node positions of the profile kb gave last, as they join `row`.
    virtual void collected(int row, const NodeRows& nodes) { (void)row, (void)nodes; }
};

// The whole detection: the profile walk over the row windows (kb, transformed_show,
// the points joining their row and keys), then four_node_choice with the
// reference shapes.
std::string flow_detection_new_version_4node(FourNodeHost& host);

}  // namespace tovalux::flow
