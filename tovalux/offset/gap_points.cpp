/*
 * Instantiates the header's gap-finding templates for profiles held in C++. PlainXs, PlainRows and
 * PlainProfiles each supply the operations one template needs, using doubles as the number type.
 * cut_to_six_gaps, gap_figures and six_gap_points only wrap their template. remove_rows and
 * run_bounds are written directly.
 */
#include "offset/gap_points.h"

#include "core/errors.h"
#include "offset/profile_ops.h"
#include "offset/qualnames.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace tovalux::offset {

namespace {

// pts[:, 0] of the rows left by remove_rows: none left is a one-dimensional array.
std::vector<double> remaining_x(const PointList& pts) {
    // No rows left after removal raises numpy's two-index IndexError, not an empty column.
    if (pts.empty())
        raise(ErrorKind::IndexError, "too many indices for array: array is 1-dimensional, but 2 were indexed");
    return x_column(pts);
}

}  // namespace

PointList remove_rows(const PointList& pts, const std::vector<std::size_t>& index) {
    // Rows are marked by position, so duplicate indices and indices past the end change nothing.
    std::vector<bool> removed(pts.size(), false);
    for (std::size_t i : index)
        if (i < pts.size()) removed[i] = true;
    PointList kept;
    kept.reserve(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (!removed[i]) kept.push_back(pts[i]);
    return kept;
}

std::vector<std::size_t> gap_indices(const std::vector<double>& xs) {
    return gap_indices<double>(xs.size(), [&](std::size_t i) { return xs[i]; });
}

std::vector<std::size_t> run_bounds(const std::vector<std::size_t>& dis_indices) {
    if (dis_indices.empty()) raise(ErrorKind::IndexError, "index 0 is out of bounds for axis 0 with size 0");
    std::vector<std::size_t> indexs{dis_indices.front()};
    // Runs are split where neighbouring entries differ by more than kRunStep in either direction.
    // For example, [3, 4, 50, 51] gives front 3, then 4 and 50 around the step of 46, then back
    // 51: [3, 4, 50, 51].
    for (std::size_t i = 0; i + 1 < dis_indices.size(); ++i) {
        const std::size_t a = dis_indices[i], b = dis_indices[i + 1];
        if ((a > b ? a - b : b - a) > kRunStep) {
            indexs.push_back(a);
            indexs.push_back(b);
        }
    }
    indexs.push_back(dis_indices.back());
    return indexs;
}

namespace {

// The x column of a profile held in C++.
struct PlainXs {
    using Num = double;
    const std::vector<double>& xs;

    double x(std::size_t row) const {
        // Past the end, this raises numpy's out-of-bounds IndexError, with the row and the size in
        // the message.
        if (row >= xs.size())
            raise(ErrorKind::IndexError, "index " + std::to_string(row) + " is out of bounds for axis 0 with size " +
                                             std::to_string(xs.size()));
        return xs[row];
    }
    // On an empty column, xs.size() - 1 wraps to the largest size_t, so x() raises the IndexError.
    double last_x() const { return x(xs.size() - 1); }
    // min() keeps the first of equal values and only moves on to a smaller one.
    static std::size_t shortest(const std::vector<double>& runs) {
        std::size_t shortest = 0;
        for (std::size_t i = 1; i < runs.size(); ++i)
            if (runs[i] < runs[shortest]) shortest = i;
        return shortest;
    }
};

struct PlainRows {
    using Num = double;
    const PointList& pts;

    // at() throws std::out_of_range for a position past the end.
    const Point& row(std::size_t i) const { return pts.at(i); }
    static Point midpoint(const Point& a, const Point& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }
    static double x(const Point& p) { return p.x; }
    static double y(const Point& p) { return p.y; }
};

// getSixPtsDis's steps on profiles held in C++.
struct PlainProfiles {
    using Profile = PointList;
    using Figures = GapFigures;

    static PointList remove_rows(const PointList& pts, const std::vector<std::size_t>& index) {
        return offset::remove_rows(pts, index);
    }
    // Going through remaining_x makes an empty profile raise the IndexError.
    static std::vector<double> x_column(const PointList& pts) { return remaining_x(pts); }
    static std::vector<std::size_t> gap_positions(const std::vector<double>& xs) { return gap_indices(xs); }
    // The profile argument is not used; the x column already holds what the cut needs.
    static void cut_to_six(const PointList&, const std::vector<double>& xs, std::vector<std::size_t>& x_indexs) {
        cut_to_six_gaps(xs, x_indexs);
    }
    static std::vector<double> min_x_difference(const PointList& source, const PointList& target) {
        return offset::min_x_difference(source, target);
    }
    // The source profile is ignored; the distances alone decide which rows differ.
    static std::vector<std::size_t> rows_beyond(const std::vector<double>& distances, const PointList&,
                                                double threshold) {
        return different_indices(distances, threshold);
    }
    static GapFigures figures(const PointList& pts, const std::vector<std::size_t>& x_indexs) {
        return gap_figures(pts, x_indexs);
    }
};

}  // namespace

void cut_to_six_gaps(const std::vector<double>& xs, std::vector<std::size_t>& x_indexs) {
    PlainXs plain{xs};
    cut_to_six_gaps_with(plain, x_indexs);
}

GapFigures gap_figures(const PointList& pts, const std::vector<std::size_t>& x_indexs) {
    PlainRows rows{pts};
    return gap_figures_with(rows, x_indexs);
}

std::optional<GapFigures> six_gap_points(const PointList& pts_t_f1, const PointList& pts_s_f1,
                                         const std::vector<std::size_t>& dis_indices, HostOps& host) {
    PlainProfiles profiles;
    return six_gaps_with(profiles, pts_t_f1, pts_s_f1, dis_indices, host);
}

}  // namespace tovalux::offset
