// The regression sums, the line distances and the x/y offset of the target run.
#include "calib/xy_offset.h"
#include "calib/regression.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace tovalux;
using namespace tovalux::calib;

// The distances as the module works them out: the numerators, then the division.
std::vector<double> line_distances(const std::vector<double>& xs, const std::vector<double>& ys, double a, double b,
                                   double c, double norm) {
    std::vector<double> out(xs.size());
    line_numerators(DoubleColumn::of(xs), DoubleColumn::of(ys), a, b, c, out.data());
    divide_all(out.data(), out.size(), norm);
    return out;
}

TEST(Regression, SumsAndDistancesMatchTheReference) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    std::vector<double> xs, zs;
    for (int i = 0; i < 1500; ++i) {
        xs.push_back(-40 + 0.05 * i + noise(rng));
        zs.push_back(25.3 + 0.0031 * xs.back() + noise(rng));
    }
    auto expected = reference::run({xs, zs}, R"(
from reference import calib
N = len(a0)
for v in (sum(a0), sum(a1), sum(a0 ** 2), sum(a0 * a1)): print(float(v).hex())
for v in calib.get_distance_from_point_to_line_arrary(a0, a1, np.float64(0.0031), -1, np.float64(25.3)):
    print(float(v).hex())
)");
    ASSERT_EQ(expected.size(), 4 + xs.size());
    NormalEquations eq = normal_equations(xs, zs);
    EXPECT_EQ(eq.n, xs.size());
    EXPECT_EQ(reference::hex(eq.sum_x), expected[0]);
    EXPECT_EQ(reference::hex(eq.sum_y), expected[1]);
    EXPECT_EQ(reference::hex(eq.sum_x2), expected[2]);
    EXPECT_EQ(reference::hex(eq.sum_xy), expected[3]);
    std::vector<double> d = line_distances(xs, zs, 0.0031, -1, 25.3, std::sqrt(0.0031 * 0.0031 + 1));
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(reference::hex(d[i]), expected[4 + i]) << i;
}

TEST(Regression, DistanceOfThePointFromTheLine) {
    EXPECT_EQ(line_distances({0}, {0}, 3, 4, 10, 5), std::vector<double>{2.0});
    EXPECT_EQ(line_distances({0, 0}, {0, 2}, 2, -1, 1, std::sqrt(5.0)),
              (std::vector<double>{1 / std::sqrt(5.0), -1 / std::sqrt(5.0)}));
}

// A target scan with x from 0 to `last_x` in `step`s and the points whose
// distance is `selected(i)` marked as target points.
struct Scan {
    PointList points;
    std::vector<double> distances;
};

// The target run of a scan as the module finds it: its target points, then their run.
std::optional<TargetRun> target_run(const PointList& scan, const std::vector<double>& distances) {
    const TargetPoints points = target_points(scan, distances);
    return run_figures(points.xs, points.ys, scan.front().x, scan.back().x);
}

template <class Selected>
Scan scan(std::size_t n, double step, Selected&& selected) {
    Scan s;
    for (std::size_t i = 0; i < n; ++i) {
        s.points.push_back({step * static_cast<double>(i), 12.0, 30});
        s.distances.push_back(selected(i) ? 1.0 : 0.05);
    }
    return s;
}

TEST(XyOffset, WorkedExample) {
    // 1001 points 0.1 apart from 0 to 100; the target run from 50 to 70.
    Scan s = scan(1001, 0.1, [](std::size_t i) { return i >= 500 && i <= 700; });
    for (std::size_t i = 0; i < s.points.size(); ++i) s.points[i].x = static_cast<double>(i) / 10;
    auto run = target_run(s.points, s.distances);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->calib_len, 20.0);
    EXPECT_EQ(run->distance_right, 50.0);
    EXPECT_EQ(run->distance_left, 30.0);
    XyOffset offset = xy_offset(*run, 90 - 30, 60 - 90);
    EXPECT_EQ(offset.x_offset, 10.0);
    EXPECT_EQ(offset.y_offset, 38.0);
    EXPECT_EQ(offset.confidence, 50.0);
}

TEST(XyOffset, TwoHundredSelectedPointsAreNeeded) {
    auto count = [](std::size_t n) { return [n](std::size_t i) { return i < n; }; };
    EXPECT_FALSE(target_run(scan(300, 0.1, count(199)).points, scan(300, 0.1, count(199)).distances));
    Scan s = scan(300, 0.1, count(200));
    EXPECT_TRUE(target_run(s.points, s.distances));
}

TEST(XyOffset, AStepOfExactlyHalfAMillimetreEndsTheRun) {
    // 150 points 0.25 apart, a step of exactly 0.5, then 120 more: the first run wins.
    Scan s = scan(270, 0.25, [](std::size_t) { return true; });
    for (std::size_t i = 150; i < s.points.size(); ++i) s.points[i].x += 0.25;
    auto run = target_run(s.points, s.distances);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->x1, 0);
    EXPECT_EQ(run->x2, 149 * 0.25);
    // Just below 0.5 the points stay one run.
    for (std::size_t i = 150; i < s.points.size(); ++i) s.points[i].x -= 0.25 + 1e-9;
    EXPECT_EQ(target_run(s.points, s.distances)->x2, s.points.back().x);
}

TEST(XyOffset, RunsCountPointsNotExtentAndTheEarlierWinsTies) {
    // Runs of 100 points (extent 9.9), 100 points 0.4 apart (extent 39.6), 120 points.
    Scan s = scan(320, 0.1, [](std::size_t) { return true; });
    double x = 0;
    for (std::size_t i = 0; i < 320; ++i) {
        x += i == 100 || i == 200 ? 5 : (i > 100 && i < 200 ? 0.4 : 0.1);
        s.points[i].x = x;
    }
    EXPECT_EQ(target_run(s.points, s.distances)->x1, s.points[200].x);
    s.points.resize(200);
    s.distances.resize(200);
    s.points.push_back({1000, 0, 0});
    s.distances.push_back(1);
    EXPECT_EQ(target_run(s.points, s.distances)->x1, s.points[0].x);
}

TEST(XyOffset, BackwardStepsStayInTheRunAndNanEndsIt) {
    Scan s = scan(400, 0.1, [](std::size_t) { return true; });
    for (std::size_t i = 300; i < s.points.size(); ++i) s.points[i].x -= 80;  // far backwards: the same run
    EXPECT_EQ(target_run(s.points, s.distances)->x2, s.points.back().x);
    for (std::size_t i = 300; i < s.points.size(); ++i) s.points[i].x += 80;
    s.points[300].x = std::nan("");  // the NaN step ends the run, and so does the step after it
    auto run = target_run(s.points, s.distances);
    EXPECT_EQ(run->x1, 0);
    EXPECT_EQ(run->x2, s.points[299].x);
}

}  // namespace
