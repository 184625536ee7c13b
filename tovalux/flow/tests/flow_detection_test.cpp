// Single-profile measurement: which points each node gathers, and the whole
// measurement with the module's own line functions.
#include "flow/flow_detection.h"
#include "support/plain_numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tovalux::flow;

// The plain numerics in place of the host's numpy (tests/support/plain_numerics.h).
tovalux::PlainNumerics plain_math;

// One case for the single-profile gather: each point's distance is given directly rather than
// computed, with each node's expected gathered flag and width. Widths are compared with EXPECT_EQ,
// so they must come out exact in double.
struct GatherCase {
    const char* why;
    std::vector<double> xs, zs, distances;
    bool gathered1, gathered2;
    double width1, width2;
};

// Lets gtest name a failing parameter by its why text instead of printing the vectors.
void PrintTo(const GatherCase& c, std::ostream* os) { *os << c.why; }

class SingleGather : public ::testing::TestWithParam<GatherCase> {};

// Bed line z = 1 (mm); the distances are given, so their bounds are exact.
TEST_P(SingleGather, WindowDistanceAndSideAreAllStrict) {
    const GatherCase& c = GetParam();
    // The bed-line callback returns 1.0 for every x, so "below the line" means z < 1 in every
    // window.
    TestLineMeasures m = measure_test_lines({c.xs, c.zs}, c.distances, [](double) { return 1.0; });
    EXPECT_EQ(m.node1.gathered, c.gathered1) << c.why;
    EXPECT_EQ(m.node2.gathered, c.gathered2) << c.why;
    EXPECT_EQ(m.node1.width, c.width1) << c.why;
    EXPECT_EQ(m.node2.width, c.width2) << c.why;
}

// From these cases, node 1's window is open (0.3, 3.8), node 2's is open (-2.8, 0.0), and a point
// needs a distance under 0.25. In "both nodes", node 1 keeps x 0.5 and 3.5 (width 3.0) and node 2
// keeps -2.0 and -0.5 (width 1.5). A single kept point gives width 0 with gathered still true.
INSTANTIATE_TEST_SUITE_P(
    Points, SingleGather,
    ::testing::Values(
        GatherCase{"window bounds excluded",
                   {0.3, 3.8, -2.8, 0.0},
                   {0.9, 0.9, 0.9, 0.9},
                   {0.1, 0.1, 0.1, 0.1},
                   false,
                   false,
                   0,
                   0},
        GatherCase{"distance 0.25 excluded", {1.0, 2.0, -1.0}, {0.9, 0.9, 0.9}, {0.25, 0.1, 0.3}, true, false, 0, 0},
        GatherCase{
            "on or above the line excluded", {1.0, 2.0, 3.0}, {1.0, 1.1, 0.95}, {0, 0.1, 0.05}, true, false, 0, 0},
        GatherCase{
            "both nodes", {-2.0, -0.5, 0.5, 3.5}, {0.9, 0.8, 0.9, 0.9}, {0.1, 0.2, 0.1, 0.1}, true, true, 3.0, 1.5}));

// Height is the largest minus the smallest z of the gathered points: 0.9 and 0.8 bound the three,
// and 0.85 lies between them.
TEST(SingleGather, HeightIsTheZExtent) {
    TestLineMeasures m =
        measure_test_lines({{1.0, 2.0, 3.0}, {0.9, 0.8, 0.85}}, {0.1, 0.2, 0.15}, [](double) { return 1.0; });
    EXPECT_EQ(m.node1.height, 0.9 - 0.8);
}

// x 0.1 lies outside both windows and x 2.0 has distance 0.5, so neither reaches the bed-line
// callback; this pins the order as window, then distance, then line.
TEST(SingleGather, BedLineAskedOnlyAfterWindowAndDistancePass) {
    std::vector<double> asked;
    measure_test_lines({{0.1, 1.0, 2.0, -1.0}, {0.9, 0.9, 0.9, 0.9}}, {0.1, 0.1, 0.5, 0.1}, [&](double x) {
        asked.push_back(x);
        return 1.0;
    });
    EXPECT_EQ(asked, (std::vector<double>{1.0, -1.0}));
}

TEST(SingleProfile, FitLeavesOutTheLastFiftyPoints) {
    // 60 points: the first 10 on the bed z = 1.0 + 0.01 x, the last 50 (not fitted) in
    // node 1, 0.1 below the bed line.
    ProfileXz profile;
    for (int i = 0; i < 10; ++i) {
        profile.xs.push_back(-3.0 + 0.25 * i);
        profile.zs.push_back(1.0 + 0.01 * profile.xs.back());
    }
    for (int i = 0; i < 50; ++i) {
        profile.xs.push_back(1.0 + 0.05 * i);
        profile.zs.push_back(1.0 + 0.01 * profile.xs.back() - 0.1);
    }
    // The bed line is fitted to all but the last 50 points, here only the ten bed points, and that
    // fitted line then decides which of the 60 points lie below it.
    SingleProfileMeasures m = measure_single_profile(profile, plain_math);
    EXPECT_NEAR(m.fit.line.k, 0.01, 1e-12);
    EXPECT_NEAR(m.fit.line.b, 1.0, 1e-12);
    EXPECT_TRUE(m.measures.node1.gathered);
    // Width is the x extent of node 1's points, from 1.0 up to the last x, 1.0 + 0.05 * 49.
    EXPECT_EQ(m.measures.node1.width, profile.xs.back() - 1.0);
    EXPECT_FALSE(m.measures.node2.gathered);  // the bed points lie on the line
}

TEST(SingleProfile, FiftyPointsOrFewerGatherNothing) {
    ProfileXz profile{{1.0, 2.0, -1.0}, {0.9, 0.9, 0.9}};
    SingleProfileMeasures m = measure_single_profile(profile, plain_math);
    // Dropping the last 50 of three points leaves nothing to fit, so the slope comes out NaN and,
    // as the next two checks expect, neither node gathers.
    EXPECT_TRUE(std::isnan(m.fit.line.k));
    EXPECT_FALSE(m.measures.node1.gathered);
    EXPECT_FALSE(m.measures.node2.gathered);
}

}  // namespace

namespace {

struct ReportCase {
    const char* why;
    tovalux::flow::TestLineMeasures measures;
    tovalux::flow::MeasureRounding rounding;
    const char* expected;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.why; }

class SingleReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SingleReport, PrintsEachValueAsTheHostRoundsAndShowsIt) {
    EXPECT_EQ(single_profile_report(GetParam().measures, GetParam().rounding), GetParam().expected) << GetParam().why;
}

using tovalux::flow::MeasureRounding;

// A node that gathered nothing prints as the integer 0, while a gathered width of zero prints as
// 0.0; values are rounded to three places. 0.5595 - 0.5 lands next to the halfway point 0.0595:
// round() of a Python float rounds the exact binary value and gives 0.059, while numpy's float64
// rounding gives 0.06.
INSTANTIATE_TEST_SUITE_P(
    Lines, SingleReport,
    ::testing::Values(ReportCase{"rounded floats, an empty node as 0",
                                 {{true, 3.1234567, 0.1499999}, {}},
                                 MeasureRounding::HostFloat,
                                 "node1_width: 3.123, node1_heigth: 0.15, node2_width: 0, node2_heigth: 0"},
                      ReportCase{"one point: 0.0",
                                 {{true, 0.0, 0.0}, {true, 1.23456, 0.2}},
                                 MeasureRounding::HostFloat,
                                 "node1_width: 0.0, node1_heigth: 0.0, node2_width: 1.235, node2_heigth: 0.2"},
                      ReportCase{"halfway in text: round() of a float",
                                 {{true, 0.5595 - 0.5, 0.0}, {}},
                                 MeasureRounding::HostFloat,
                                 "node1_width: 0.059, node1_heigth: 0.0, node2_width: 0, node2_heigth: 0"},
                      ReportCase{"halfway in text: round() of a numpy float64",
                                 {{true, 0.5595 - 0.5, 0.0}, {}},
                                 MeasureRounding::NumpyFloat64,
                                 "node1_width: 0.06, node1_heigth: 0.0, node2_width: 0, node2_heigth: 0"}));

}  // namespace
