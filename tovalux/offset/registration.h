// The rigid registration of the table profile onto a scan profile: the scan
// profile is first cleaned to the points of its dominant straight line (RANSAC),
// then one least-squares rigid motion, computed by singular value decomposition
// with rows paired by index, moves the table profile onto it.
#pragma once

#include "core/points.h"
#include "offset/host_ops.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovalux::offset {

// The line cleaning: up to kLineFits fits of kFirstLineCount lines, kLineCountStep
// more at each retry; inliers lie closer than kLineThreshold (mm) to the line.
inline constexpr double kLineThreshold = 0.05;
inline constexpr long long kFirstLineCount = 100, kLineCountStep = 10;
inline constexpr int kLineFits = 10;

// fitLinebyRANSAC: `num_iterations` lines through two drawn rows; a row is an
// inlier when its distance |(p - p0) x d| / |d| from the line is below
// `inlier_threshold`. The first line with the most inliers (at least one) wins;
// its inlier rows are returned in ascending order.
struct LineFit {
    bool found = false;
    Vec3 direction{}, point{};
    std::vector<std::size_t> inliers;
};
LineFit fit_line_ransac(const PointList& pts, long long num_iterations, double inlier_threshold, PairDraws& draws,
                        HostOps& host);

// ptsPreprocessing: up to ten line fits (100, 110, ... lines, threshold 0.05)
// until one keeps more than 800 rows and more than 65 % of them, or at least
// 75 %; the last fit's inliers resampled to the target's row count.
PointList pts_preprocessing(const PointList& target_pts, HostOps& host);

// The acceptance rule of one line fit: K inliers out of N rows.
enum class Acceptance { Accept, Retry };
Acceptance judge_line_fit(std::size_t inliers, std::size_t rows);

// calculate_transformation: the rigid motion (R, t) moving `source` onto `target`
// row by row, R = V U^T from the decomposition of H = (source - centre)^T
// (target - centre), without a reflection test, as a 4 x 4 matrix.
Mat4 calculate_transformation(const PointList& source, const PointList& target, HostOps& host);
// apply_transformation: each row as (x, y, z, 1) times the matrix, divided by w.
PointList apply_transformation(const PointList& points, const Mat4& transformation, HostOps& host);
// calculate_error: the sum of the distances between paired rows.
double calculate_error(const PointList& source, const PointList& target);

// icp_registration: cleans `target_pts` once, then `max_iterations` rigid fits of
// `source_pts` onto it (stopping when the error falls below `tolerance`).
// Throws UnboundLocalError when no iteration runs.
PointList icp_registration(const PointList& target_pts, const PointList& source_pts, long long max_iterations,
                           double tolerance, HostOps& host);

}  // namespace tovalux::offset
