// The statistical filter at exactly two standard deviations, the reference
// segment of the table, and the trimmed mean for five to twenty results.
#include "offset/offset_dx_dy.h"

#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

using tovalux::Point;
using tovalux::PointList;
using namespace tovalux;
using namespace tovalux::offset;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StatisticalFilter, StrictAtTheBound) {
    const PointList pts{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0.5, 5}};
    EXPECT_EQ(statistical_filter(pts), PointList(pts.begin(), pts.begin() + 4));  // z exactly 2 sigma out
    EXPECT_EQ(statistical_filter(pts, 2.5), pts);
}

TEST(StatisticalFilter, ColumnsWithoutSpread) {
    EXPECT_TRUE(statistical_filter({{1, 2, 3}}).empty());
    EXPECT_TRUE(statistical_filter({{0, 2.0, 1}, {1, 2.0, 2}, {2, 2.0, 3}}).empty());
    PointList tenths;
    for (int i = 0; i < 10; ++i) tenths.push_back({double(i % 2), 0.1, double(i % 3)});
    EXPECT_EQ(statistical_filter(tenths).size(), 10u);  // the mean misses 0.1 by a rounding: every row passes
    EXPECT_TRUE(statistical_filter({{0, 0, 0}, {1, kNaN, 1}, {2, 1, 0}}).empty());
    EXPECT_TRUE(statistical_filter({}).empty());
}

TEST(StatisticalFilter, AgreesWithNumpyOnRandomPoints) {
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0, 1);
    for (int round = 0; round < 8; ++round) {
        PointList pts(50 + rng() % 2000);
        std::vector<double> flat;
        for (Point& p : pts) {
            p = {noise(rng) * 5, 100 + noise(rng) * 0.003, 25 + noise(rng) * 0.01};
            flat.insert(flat.end(), {p.x, p.y, p.z});
        }
        const std::vector<std::string> lines =
            reference::run({flat},
                           "p = a0.reshape(-1, 3)\n"
                           "keep = np.all(np.abs(p - np.mean(p, axis=0)) < 2.0 * np.std(p, axis=0), axis=1)\n"
                           "for i in np.where(keep)[0]: print(i)\n");
        const PointList kept = statistical_filter(pts);
        std::vector<std::string> ours;
        for (std::size_t i = 0, k = 0; i < pts.size() && k < kept.size(); ++i)
            if (pts[i] == kept[k]) ours.push_back(std::to_string(i)), ++k;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines, ours);
    }
}

PointList table_with_steps_after(std::size_t rows, std::vector<std::size_t> steps) {
    PointList pts;
    double x = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        pts.push_back({x, 0, 0});
        x += std::find(steps.begin(), steps.end(), i) != steps.end() ? 0.5 : 0.01;
    }
    return pts;
}

TEST(ReferenceSegment, LongestStretchAboveSixtyPercent) {
    EXPECT_FALSE(reference_segment(table_with_steps_after(5, {})));
    const auto six = reference_segment(table_with_steps_after(6, {}));
    ASSERT_TRUE(six);
    EXPECT_EQ(six->first, 1u);
    EXPECT_EQ(six->last, 4u);
    const auto hundred = reference_segment(table_with_steps_after(100, {19}));
    ASSERT_TRUE(hundred);
    EXPECT_EQ(hundred->first, 20u);
    EXPECT_EQ(hundred->last, 98u);
    const auto first_step = reference_segment(table_with_steps_after(100, {0}));
    ASSERT_TRUE(first_step);
    EXPECT_EQ(first_step->first, 1u);
    EXPECT_FALSE(reference_segment(table_with_steps_after(100, {49})));  // two equal halves
    EXPECT_FALSE(reference_segment({}));
    EXPECT_FALSE(reference_segment({{0, 0, 0}}));
}

TEST(DataHandlemean, TrimmedPositionsForFiveToTwentyResults) {
    // n -> the averaged positions (from 1) of the sorted values.
    const std::map<std::size_t, std::pair<std::size_t, std::size_t>> table{
        {5, {2, 4}},   {6, {2, 5}},   {7, {2, 5}},   {8, {2, 6}},   {9, {2, 7}},   {10, {3, 8}},
        {11, {3, 9}},  {12, {3, 10}}, {13, {3, 10}}, {14, {3, 11}}, {15, {4, 12}}, {16, {4, 13}},
        {17, {4, 14}}, {18, {4, 15}}, {19, {4, 15}}, {20, {5, 16}}};
    for (const auto& [n, range] : table) {
        std::vector<double> data;
        for (std::size_t i = n; i >= 1; --i) data.push_back(std::ldexp(1.0, static_cast<int>(i)));  // 2^i, descending
        double expected = 0;
        for (std::size_t k = range.first; k <= range.second; ++k) expected += std::ldexp(1.0, static_cast<int>(k));
        EXPECT_EQ(data_handle_mean(data), expected / static_cast<double>(range.second - range.first + 1)) << "n " << n;
    }
}

TEST(DataHandlemean, Examples) {
    EXPECT_EQ(data_handle_mean({1, 2, 3, 4, 100}), 3.0);
    EXPECT_EQ(data_handle_mean({5, 1, 4, 2, 3}), 3.0);
    EXPECT_EQ(data_handle_mean({1, 2, 3, 4, 5, 6, 7}), 3.5);
    EXPECT_EQ(data_handle_mean({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 5.5);
    EXPECT_EQ(data_handle_mean({4, 2}), 2.0);
    EXPECT_EQ(data_handle_mean({3, 1, 2, 4}), 2.0);
    EXPECT_TRUE(std::isnan(data_handle_mean({1})));
    EXPECT_TRUE(std::isnan(data_handle_mean({})));
}

TEST(DataHandlemean, AgreesWithNumpyBitForBit) {
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.3, 0.01);
    for (int round = 0; round < 10; ++round) {
        // Python's sort with a NaN among the values is reproduced for fewer than 64.
        std::vector<double> data(round == 9 ? 40 : 5 + rng() % 200);
        for (double& v : data) v = noise(rng);
        if (round == 9) data[3] = data[17] = kNaN;
        const std::vector<std::string> lines =
            reference::run({data},
                           "d = sorted(np.array(a0))\nd = d[int(len(d) * 0.2):]\nprint(float(np.mean(d[:int(len(d) * "
                           "0.8)])).hex())\n");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], reference::hex(data_handle_mean(data))) << "round " << round;
    }
}

}  // namespace
