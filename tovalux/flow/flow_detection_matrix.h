// The peak-based matrix form of the flow-line detection, in the raw unit. Every
// scanned line keeps the scan points well below its table line; the largest kept
// x of consecutive lines rises and falls across the printed pattern, and its
// peaks choose the lines whose two nodes are measured. Widths are labelled with
// consecutive keys and the one closest to 1350 (1.35 mm) at or below 0.082 wins.
#pragma once

#include "core/host_numerics.h"
#include "core/lines.h"
#include "core/points.h"
#include "flow/profile_walk.h"
#include "flow/vocabulary.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tovalux::flow {

inline constexpr double kMatrixMinDistance = 75;
inline constexpr double kMatrixMaxAbsX = 5000;
inline constexpr double kMatrixTarget = 1350;
inline constexpr std::size_t kMatrixPeakStart = 7;   // the peak search looks at diff[7:99] > 0 ...
inline constexpr std::size_t kMatrixPeakEnd = 99;    // ... beside diff[8:100] < 0
inline constexpr std::size_t kMatrixMinPeakGap = 5;  // peaks closer than this to the one before are dropped

inline constexpr Node kMatrixNode1{1000, 5000};
inline constexpr Node kMatrixNode2{-2500, 1000};

// The x values of the scan points kept for one line, in profile order: farther
// than 75 from the table line, strictly below it, and |x| <= 5000.
// k ** 2 of the numpy float64 slope is numpy's own power (`math`). `warnings` are
// numpy's for the array operations of the distances (k * x, + b, z - line, the
// division) and then of the selection's k * x + b, in that order.
struct MatrixKept {
    std::vector<double> x;
    std::vector<FpWarning> warnings;
};
MatrixKept matrix_kept_x(const std::vector<double>& xs, const std::vector<double>& zs, LineKb table_line,
                         HostNumerics& math);

// Peak positions over the largest kept x of each kept line, ascending: position p
// is a peak when diff[p-1] > 0 and diff[p] < 0, with the two runs diff[7:99] and
// diff[8:100] paired as numpy broadcasts them. Runs of unequal length where
// neither has one element throw ValueError (numpy's broadcast message).
std::vector<std::size_t> matrix_peaks(const std::vector<double>& largest_x);

// The first peak, then every peak more than 4 positions after the peak just
// before it. Throws IndexError when there is no peak.
std::vector<std::size_t> matrix_thinned(const std::vector<std::size_t>& peaks);

// np.ptp of the kept x inside `node`. Throws ValueError when none lies inside.
double matrix_node_width(const std::vector<double>& kept_x, Node node);

// The widths of the chosen lines: node 1 of every chosen line, then node 2.
std::vector<double> matrix_widths(const std::vector<std::vector<double>>& kept_x_of_lines,
                                  const std::vector<std::size_t>& chosen);

}  // namespace tovalux::flow

namespace tovalux::flow {

// The key of width n: str(round(0.02 + n * 0.002, 3)), numbered on across node 1
// of every chosen line and then node 2.
std::string matrix_key(std::size_t n);

// Files the widths under their keys and answers the key closest to 1350 among
// those whose value is at most 0.082, equal distances to the smaller n. The
// table's best key is taken when it qualifies; otherwise the ranking of all keys
// by distance (stable) is walked from its second entry.
std::string matrix_choice(const std::vector<double>& widths);

// The whole choice from the kept x of every kept line (lines that kept no point
// are left out by the caller): peaks of the largest kept x, thinning, widths of
// the chosen lines, key. Throws where the analysis fails (no peak, unequal runs,
// an empty node).
std::string matrix_answer(const std::vector<std::vector<double>>& kept_x_of_lines);

// ---- the form over its two files -----------------------------------------------

// What the matrix form asks of its host beyond the walk: the x and z columns of
// the two profiles, the only ones it uses.
class MatrixHost : public ProfileWalkHost {
public:
    using ProfileWalkHost::ProfileWalkHost;
    // Columns 0 and 2 of np.array of the table profile of the index usable() passed
    // last, numpy's errors where it is no such rows; kept until the next usable().
    virtual const XzColumns& table_columns() = 0;
    // The same of the scan profile.
    virtual const XzColumns& scan_columns() = 0;
};

// The whole form: every usable index in turn, its table line fitted (np.polyfit),
// its scan points kept (numpy's warnings given), then matrix_answer. Throws where
// the analysis fails; the caller answers that with kMatrixFallbackKey.
std::string flow_detection_matrix(MatrixHost& host);

}  // namespace tovalux::flow
