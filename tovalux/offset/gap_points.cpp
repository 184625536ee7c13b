#include "offset/gap_points.h"

#include "core/errors.h"
#include "offset/profile_ops.h"
#include "offset/qualnames.h"

#include <cmath>
#include <cstdlib>

namespace tovalux::offset {

namespace {

// pts[:, 0] of the rows left by remove_rows: none left is a one-dimensional array.
std::vector<double> remaining_x(const PointList& pts) {
    if (pts.empty())
        raise(ErrorKind::IndexError, "too many indices for array: array is 1-dimensional, but 2 were indexed");
    return x_column(pts);
}

}  // namespace

PointList remove_rows(const PointList& pts, const std::vector<std::size_t>& index) {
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

void cut_to_six_gaps(const std::vector<double>& xs, std::vector<std::size_t>& x_indexs) {
    auto x_at = [&](std::size_t row) {
        if (row >= xs.size())
            raise(ErrorKind::IndexError, "index " + std::to_string(row) + " is out of bounds for axis 0 with size " +
                                             std::to_string(xs.size()));
        return xs[row];
    };
    if (x_indexs.empty()) raise(ErrorKind::IndexError, "list index out of range");
    std::vector<double> runs{x_at(x_indexs[0]) - x_at(0)};
    for (std::size_t i = 1; i + 2 < x_indexs.size(); i += 2) runs.push_back(x_at(x_indexs[i + 1]) - x_at(x_indexs[i]));
    runs.push_back(x_at(xs.size() - 1) - x_at(x_indexs.back()));
    for (;;) {
        if (runs.empty()) raise(ErrorKind::ValueError, "min() arg is an empty sequence");
        // min() keeps the first of equal values and only moves on to a smaller one.
        std::size_t shortest = 0;
        for (std::size_t i = 1; i < runs.size(); ++i)
            if (runs[i] < runs[shortest]) shortest = i;
        for (std::size_t position : {shortest + 2, shortest + 1}) {
            if (position >= x_indexs.size()) raise(ErrorKind::IndexError, "pop index out of range");
            x_indexs.erase(x_indexs.begin() + static_cast<std::ptrdiff_t>(position));
        }
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(shortest));
        if (x_indexs.size() == 6) return;
    }
}

GapFigures gap_figures(const PointList& pts, const std::vector<std::size_t>& x_indexs) {
    if (x_indexs.size() < 6) raise(ErrorKind::IndexError, "list index out of range");
    auto midpoint = [&](std::size_t k) {
        const Point& a = pts.at(x_indexs[k]);
        const Point& b = pts.at(x_indexs[k + 1]);
        return Point{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    };
    const Point pt01 = midpoint(0), pt23 = midpoint(2), pt45 = midpoint(4);
    return {pt23.x - pt01.x, pt45.x - pt23.x, (pt23.x + (pt01.x + pt45.x) / 2) / 2, pt23.y - (pt01.y + pt45.y) / 2};
}

SixGaps six_gap_points(const PointList& pts_t_f1, const PointList& pts_s_f1,
                       const std::vector<std::size_t>& dis_indices, HostOps& host) {
    auto figures = [&](const PointList& pts, const std::vector<std::size_t>& indexs) {
        return SixGaps{true, in_frame(host, frame::kGetD1D2Dx, [&] { return gap_figures(pts, indexs); })};
    };
    const PointList pts_t_remove =
        in_frame(host, frame::kRemoveDisPts, [&] { return remove_rows(pts_t_f1, dis_indices); });
    const std::vector<double> table_xs = remaining_x(pts_t_remove);
    std::vector<std::size_t> x_indexs = in_frame(host, frame::kGetIndexsX, [&] { return gap_indices(table_xs); });
    if (x_indexs.size() == 6) return figures(pts_t_remove, x_indexs);
    if (x_indexs.size() > 6) {
        in_frame(host, frame::kIndexsXMoreSix, [&] { cut_to_six_gaps(table_xs, x_indexs); });
        return figures(pts_t_remove, x_indexs);
    }
    PointList pts_s_remove;
    x_indexs = in_frame(host, frame::kIndexsXLessSix, [&] {
        const std::vector<std::size_t> scan_rows = in_frame(host, frame::kExtractDifferentPoints, [&] {
            const std::vector<double> distances =
                in_frame(host, frame::kCalculateMinXDifference, [&] { return min_x_difference(pts_s_f1, pts_t_f1); });
            return different_indices(distances, kScanSideThreshold);
        });
        pts_s_remove = in_frame(host, frame::kRemoveDisPts, [&] { return remove_rows(pts_s_f1, scan_rows); });
        const std::vector<double> scan_xs = remaining_x(pts_s_remove);
        return in_frame(host, frame::kGetIndexsX, [&] { return gap_indices(scan_xs); });
    });
    if (x_indexs.size() == 6) return figures(pts_s_remove, x_indexs);
    x_indexs = in_frame(host, frame::kGetIndexsXByDisIndices, [&] { return run_bounds(dis_indices); });
    if (x_indexs.size() == 6) return figures(pts_t_f1, x_indexs);
    return {};
}

}  // namespace tovalux::offset
