// The four-node pressure-advance detection. The flow test pattern has eight rows
// of four printed test lines; each row is scanned by five consecutive profiles and
// each of its lines lies in one x window (node) of a profile. The points of every
// row, and of every line, are compared by shape with two reference point sets: the
// best row is chosen first, then the best line (pressure-advance key) of that row.
//
// Plain C++: the entry file reads the scans, fits the bed lines and levels the
// profiles, and supplies numpy's norm (ShapeHost).
#pragma once

#include "core/host_numerics.h"
#include "core/levelling.h"
#include "core/lines.h"
#include "core/points.h"
#include "flow/vocabulary.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tovalux::flow {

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
// "row1" .. "row8".
std::string four_node_row_key(int row);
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
// Those points as stored (`scan` is index-aligned with `levelled`).
NodePoints node_points(const PointList& scan, const NodeRows& rows);
NodePoints node_points(const PointList& scan, const LevelledColumns& levelled);

// The points gathered over the profile walk: per row, each profile's node 1 .. 4
// points one profile after the other, and per key (row and node) that node's points.
class FourNodeCollection {
public:
    void add(int row, const NodePoints& nodes);
    const PointList& row_points(int row) const { return rows_[row]; }
    const PointList& key_points(int row, int node) const { return keys_[row][node]; }

private:
    std::array<PointList, kFourNodeRows> rows_;
    std::array<NodePoints, kFourNodeRows> keys_;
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

// What the selection asks of the host: its numerics (np.linalg.norm of the
// differences), and the steps around each normalisation.
class ShapeHost {
public:
    explicit ShapeHost(HostNumerics& numerics) : numerics_(numerics) {}
    virtual ~ShapeHost() = default;
    HostNumerics& numerics() { return numerics_; }
    // Told before a candidate (a row's or a key's points) is normalised.
    virtual void normalizing(const PointList& candidate) { (void)candidate; }
    // Reports the warnings of one normalisation as numpy does.
    virtual void warn_normalisation(const std::vector<FpWarning>& warnings) { numerics_.warn(warnings); }

private:
    HostNumerics& numerics_;
};

// 1 / (1 + the distance between the candidate, normalised and brought to the
// reference's row count, and the normalised reference).
double shape_similarity(const PointList& candidate, const NormalisedCloud& reference, ShapeHost& host);

// The candidate that sorted(scores, key=similarity)[-1] picks: the host's stable sort
// compares with < alone, so a NaN stays where it falls (for fewer than 64 scores, the
// host's binary insertion sort after its first run). IndexError for no score.
std::size_t last_after_sort(const std::vector<double>& scores);

// The chosen key: the row most similar to `reference_row`, then among that row's
// keys the one most similar to `reference_key`; empty rows and keys take no part.
std::string four_node_choice(const FourNodeCollection& collected, const PointList& reference_row,
                             const PointList& reference_key, ShapeHost& host);

}  // namespace tovalux::flow
