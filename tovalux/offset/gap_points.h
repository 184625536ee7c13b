// The three gaps along x from which a profile's offset is read: each gap is the
// pair (last row before it, first row after it), or the first and last row of a
// run of differing rows; the gap midpoints give the spacings d1, d2 and the
// centre dx.
#pragma once

#include "core/points.h"
#include "offset/host_ops.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace tovalux::offset {

inline constexpr double kGapWidth = 0.5;            // mm: a wider step in x is a gap
inline constexpr std::size_t kRunStep = 30;         // rows: a wider step between differing rows starts a new run
inline constexpr double kScanSideThreshold = 0.09;  // mm: differing scan rows in the second route

// removeDisPts: the rows whose position is not listed in `index`, in order.
PointList remove_rows(const PointList& pts, const std::vector<std::size_t>& index);

// getIndexs_x: (i, i + 1) for every neighbour pair more than 0.5 apart in x, of
// `n` rows whose x `x_at(i)` gives as a `Num` (double, or the host's number).
template <class Num, class XAt>
std::vector<std::size_t> gap_indices(std::size_t n, XAt&& x_at) {
    using std::abs;
    std::vector<std::size_t> indexs;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Num x = x_at(i);
        const Num next = x_at(i + 1);
        if (abs(x - next) > Num(kGapWidth)) {
            indexs.push_back(i);
            indexs.push_back(i + 1);
        }
    }
    return indexs;
}
std::vector<std::size_t> gap_indices(const std::vector<double>& xs);

// getIndexs_xbyDis_indices: the first entry, both entries around every step of
// more than 30, the last entry. Throws IndexError for an empty list.
std::vector<std::size_t> run_bounds(const std::vector<std::size_t>& dis_indices);

// indexs_xMoreSix: shortens a list of eight or more gap positions to six by
// dropping, pass by pass, the two positions after the shortest run (runs are
// measured once, before the first pass). Throws IndexError when the list never
// reaches six.
void cut_to_six_gaps(const std::vector<double>& xs, std::vector<std::size_t>& x_indexs);

// getD1D2Dx: from the midpoints of rows (0, 1), (2, 3) and (4, 5) of `x_indexs`.
struct GapFigures {
    double d1, d2, dx, ddy;
};
GapFigures gap_figures(const PointList& pts, const std::vector<std::size_t>& x_indexs);

// getSixPtsDis: the first of its three routes that yields six gap positions
// (the table without its differing rows, the scan without its own, the runs of
// differing table rows); nothing when none does.
struct SixGaps {
    bool found = false;
    GapFigures figures{};
};
SixGaps six_gap_points(const PointList& pts_t_f1, const PointList& pts_s_f1,
                       const std::vector<std::size_t>& dis_indices, HostOps& host);

}  // namespace tovalux::offset
