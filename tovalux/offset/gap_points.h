// The three gaps along x from which a profile's offset is read: each gap is the
// pair (last row before it, first row after it), or the first and last row of a
// run of differing rows; the gap midpoints give the spacings d1, d2 and the
// centre dx.
#pragma once

#include "core/errors.h"
#include "core/host_frames.h"
#include "core/points.h"
#include "offset/host_ops.h"
#include "offset/qualnames.h"

#include <cmath>
#include <cstddef>
#include <optional>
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
// reaches six. Written once over the profile's x column: `Xs` gives
//   Num              a number (double, or the host's)
//   x(row)           pts[row][0]; numpy's IndexError past the end
//   last_x()         pts[-1][0]
//   shortest(runs)   the position of the first smallest run (min(), then list.index())
template <class Xs>
void cut_to_six_gaps_with(Xs& xs, std::vector<std::size_t>& x_indexs) {
    using Num = typename Xs::Num;
    if (x_indexs.empty()) raise(ErrorKind::IndexError, "list index out of range");
    // Operands in statements of their own, left first, as the host evaluates them.
    const Num first = xs.x(x_indexs[0]);
    std::vector<Num> runs{first - xs.x(0)};
    for (std::size_t i = 1; i + 2 < x_indexs.size(); i += 2) {
        const Num run_end = xs.x(x_indexs[i + 1]);
        runs.push_back(run_end - xs.x(x_indexs[i]));
    }
    const Num last = xs.last_x();
    runs.push_back(last - xs.x(x_indexs.back()));
    for (;;) {
        if (runs.empty()) raise(ErrorKind::ValueError, "min() arg is an empty sequence");
        const std::size_t shortest = xs.shortest(runs);
        for (std::size_t position : {shortest + 2, shortest + 1}) {
            if (position >= x_indexs.size()) raise(ErrorKind::IndexError, "pop index out of range");
            x_indexs.erase(x_indexs.begin() + static_cast<std::ptrdiff_t>(position));
        }
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(shortest));
        if (x_indexs.size() == 6) return;
    }
}
void cut_to_six_gaps(const std::vector<double>& xs, std::vector<std::size_t>& x_indexs);

// getD1D2Dx: from the midpoints of rows (0, 1), (2, 3) and (4, 5) of `x_indexs`.
template <class Num>
struct GapFiguresOf {
    Num d1, d2, dx, ddy;
};
using GapFigures = GapFiguresOf<double>;

// Written once over the rows: `Rows` gives
//   Num                a number (double, or the host's)
//   row(i)             pts[i]
//   midpoint(a, b)     (a + b) / 2 of two rows
//   x(r), y(r)         r[0], r[1]
template <class Rows>
GapFiguresOf<typename Rows::Num> gap_figures_with(Rows& rows, const std::vector<std::size_t>& x_indexs) {
    using Num = typename Rows::Num;
    if (x_indexs.size() < 6) raise(ErrorKind::IndexError, "list index out of range");
    auto midpoint = [&](std::size_t k) {
        const auto a = rows.row(x_indexs[k]);
        const auto b = rows.row(x_indexs[k + 1]);
        return rows.midpoint(a, b);
    };
    const auto pt01 = midpoint(0);
    const auto pt23 = midpoint(2);
    const auto pt45 = midpoint(4);
    // Operands in statements of their own, left first, as the host evaluates them.
    const Num x23 = rows.x(pt23);
    const Num d1 = x23 - rows.x(pt01);
    const Num x45 = rows.x(pt45);
    const Num d2 = x45 - rows.x(pt23);
    const Num centre = rows.x(pt23);
    const Num x01 = rows.x(pt01);
    const Num outer = x01 + rows.x(pt45);
    const Num dx = (centre + outer / Num(2)) / Num(2);
    const Num middle_y = rows.y(pt23);
    const Num y01 = rows.y(pt01);
    const Num outer_y = y01 + rows.y(pt45);
    const Num ddy = middle_y - outer_y / Num(2);
    return {d1, d2, dx, ddy};
}
GapFigures gap_figures(const PointList& pts, const std::vector<std::size_t>& x_indexs);

// extractDifferentPoints(target, source, threshold)'s positions, over the steps
// of getSixPtsDis below.
template <class Profiles>
std::vector<std::size_t> different_rows_with(Profiles& s, const typename Profiles::Profile& target,
                                             const typename Profiles::Profile& source, double threshold,
                                             HostOps& host) {
    const auto distances =
        in_frame(host, frame::kCalculateMinXDifference, [&] { return s.min_x_difference(source, target); });
    return s.rows_beyond(distances, source, threshold);
}

// getSixPtsDis: the first of its three routes that yields six gap positions
// (the table without its differing rows, the scan without its own, the runs of
// differing table rows); nothing when none does. Written once over the profiles'
// steps: `Profiles` gives
//   Profile, Figures              a profile and getD1D2Dx's figures of one
//   remove_rows(p, rows)          removeDisPts
//   x_column(p)                   p[:, 0]
//   gap_positions(xs)             getIndexs_x
//   cut_to_six(p, xs, x_indexs)   indexs_xMoreSix
//   min_x_difference(source, target), rows_beyond(distances, source, threshold)
//                                 calculate_min_x_difference and the rest of extractDifferentPoints
//   figures(p, x_indexs)          getD1D2Dx
template <class Profiles>
std::optional<typename Profiles::Figures> six_gaps_with(Profiles& s, const typename Profiles::Profile& pts_t_f1,
                                                         const typename Profiles::Profile& pts_s_f1,
                                                         const std::vector<std::size_t>& dis_indices, HostOps& host) {
    using Profile = typename Profiles::Profile;
    auto figures = [&](const Profile& pts, const std::vector<std::size_t>& x_indexs) {
        return std::optional<typename Profiles::Figures>(
            in_frame(host, frame::kGetD1D2Dx, [&] { return s.figures(pts, x_indexs); }));
    };
    const Profile pts_t_remove = in_frame(host, frame::kRemoveDisPts, [&] { return s.remove_rows(pts_t_f1, dis_indices); });
    const auto table_xs = s.x_column(pts_t_remove);
    std::vector<std::size_t> x_indexs = in_frame(host, frame::kGetIndexsX, [&] { return s.gap_positions(table_xs); });
    if (x_indexs.size() == 6) return figures(pts_t_remove, x_indexs);
    if (x_indexs.size() > 6) {
        in_frame(host, frame::kIndexsXMoreSix, [&] { s.cut_to_six(pts_t_remove, table_xs, x_indexs); });
        return figures(pts_t_remove, x_indexs);
    }
    Profile pts_s_remove;
    x_indexs = in_frame(host, frame::kIndexsXLessSix, [&] {
        const std::vector<std::size_t> scan_rows = in_frame(host, frame::kExtractDifferentPoints, [&] {
            return different_rows_with(s, pts_t_f1, pts_s_f1, kScanSideThreshold, host);
        });
        pts_s_remove = in_frame(host, frame::kRemoveDisPts, [&] { return s.remove_rows(pts_s_f1, scan_rows); });
        const auto scan_xs = s.x_column(pts_s_remove);
        return in_frame(host, frame::kGetIndexsX, [&] { return s.gap_positions(scan_xs); });
    });
    if (x_indexs.size() == 6) return figures(pts_s_remove, x_indexs);
    x_indexs = in_frame(host, frame::kGetIndexsXByDisIndices, [&] { return run_bounds(dis_indices); });
    if (x_indexs.size() == 6) return figures(pts_t_f1, x_indexs);
    return std::nullopt;
}

// getSixPtsDis on profiles held in C++.
std::optional<GapFigures> six_gap_points(const PointList& pts_t_f1, const PointList& pts_s_f1,
                                         const std::vector<std::size_t>& dis_indices, HostOps& host);

}  // namespace tovalux::offset
