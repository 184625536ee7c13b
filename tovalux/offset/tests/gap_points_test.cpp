// The gap positions of a profile, the cut to three gaps, and the gap figures.
#include "offset/gap_points.h"

#include "core/errors.h"
#include "core/tests/raised.h"
#include "testing/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using tovalux::Error;
using tovalux::ErrorKind;
using tovalux::Point;
using tovalux::PointList;
using namespace tovalux;
using namespace tovalux::offset;
using Rows = std::vector<std::size_t>;

using vorlen_testing::kNaN;

// Removal goes by position: a position listed twice drops its row once, the listing order doesn't
// matter, and positions past the last row are ignored.
TEST(RemoveRows, KeepsTheUnlistedRowsInOrder) {
    const PointList pts{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    EXPECT_EQ(remove_rows(pts, {}), pts);
    EXPECT_EQ(remove_rows(pts, {3, 99}), pts);  // positions outside the rows match none
    EXPECT_EQ(remove_rows(pts, {2, 0, 2}), (PointList{{1, 1, 1}}));
    EXPECT_TRUE(remove_rows(pts, {0, 1, 2}).empty());
}

struct GapCase {
    const char* name;
    std::vector<double> xs;
    Rows expected;
};

class GapIndices : public testing::TestWithParam<GapCase> {};

// A step wider than 0.5 between neighbouring x values, up or down, adds both neighbours'
// positions. A step of exactly 0.5 is no gap, a NaN step compares false, and a row between two
// gaps is listed twice.
TEST_P(GapIndices, PairsAroundWideSteps) { EXPECT_EQ(gap_indices(GetParam().xs), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, GapIndices,
    testing::Values(GapCase{"step_of_exactly_0_5", {0.0, 0.5, 1.0}, {}}, GapCase{"one_gap", {0.0, 0.6, 0.7}, {0, 1}},
                    GapCase{"step_down", {1.0, 0.4}, {0, 1}}, GapCase{"shared_middle", {0, 1, 2}, {0, 1, 1, 2}},
                    GapCase{"nan_is_no_gap", {0, kNaN, 5}, {}}, GapCase{"one_value", {3}, {}}, GapCase{"none", {}, {}}),
    [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

TEST(RunBounds, FirstAndLastOfEachRun) {
    // Consecutive positions form one run, so 3 4 5 gives 3 and 5, and a lone position is reported
    // as both ends; an empty list raises IndexError.
    EXPECT_EQ(run_bounds({3, 4, 5, 40, 41, 80}), (Rows{3, 5, 40, 41, 80, 80}));
    EXPECT_EQ(run_bounds({0, 30}), (Rows{0, 30}));
    EXPECT_EQ(run_bounds({7}), (Rows{7, 7}));
    EXPECT_EQ(tovalux::raised([] { run_bounds({}); }).kind, ErrorKind::IndexError);
}

// Eight positions a0 b0 a1 b1 a2 b2 a3 b3 = rows 1 2 3 4 5 6 7 8 of a profile
// whose x values make run `shortest` the shortest (runs r0 .. r4).
std::vector<double> profile_with_shortest_run(int shortest) {
    // x of rows 0 .. 9; run k spans from the end of gap k-1 to the start of gap k.
    std::vector<double> runs{3, 3, 3, 3, 3};
    // With runs of 3 and gaps 1 wide, shortest 1 gives x values 0 3 4 5 6 9 10 13 14 17, so rows 2
    // to 3 span the run of 1.
    runs[shortest] = 1;
    std::vector<double> xs(10);
    xs[0] = 0;
    xs[1] = runs[0];
    for (int g = 0; g < 4; ++g) {
        xs[2 + 2 * g] = xs[1 + 2 * g] + 1;  // the gap itself
        if (g < 3) xs[3 + 2 * g] = xs[2 + 2 * g] + runs[g + 1];
    }
    xs[9] = xs[8] + runs[4];
    return xs;
}

class CutToSix : public testing::TestWithParam<int> {};

TEST_P(CutToSix, EightPositionsOnePass) {
    // One pass drops one neighbouring pair of positions, chosen by the shortest run, leaving six
    // of the eight.
    const Rows expected[] = {
        {1, 4, 5, 6, 7, 8}, {1, 2, 5, 6, 7, 8}, {1, 2, 3, 6, 7, 8}, {1, 2, 3, 4, 7, 8}, {1, 2, 3, 4, 5, 8}};
    Rows x_indexs{1, 2, 3, 4, 5, 6, 7, 8};
    cut_to_six_gaps(profile_with_shortest_run(GetParam()), x_indexs);
    EXPECT_EQ(x_indexs, expected[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(ShortestRun, CutToSix, testing::Range(0, 5));

// Ten positions take two cuts. The shortest runs are 0.5 and 1.0, and both cuts follow the run
// lengths measured before the first one.
TEST(CutToSix, TenPositionsTwoPassesOnRunsMeasuredOnce) {
    // runs [5.0, 1.0, 4.0, 0.5, 3.0, 6.0]
    const std::vector<double> xs{0, 5, 6, 7, 8, 12, 13, 13.5, 14.5, 17.5, 18.5, 24.5};
    Rows x_indexs{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    cut_to_six_gaps(xs, x_indexs);
    EXPECT_EQ(x_indexs, (Rows{1, 2, 7, 8, 9, 10}));
}

TEST(CutToSix, EqualRunsTakeTheLowerPosition) {
    Rows x_indexs{1, 2, 3, 4, 5, 6, 7, 8};
    // With every run equal, the cut matches the one the parametrised test expects for a shortest
    // run 0.
    cut_to_six_gaps({0, 2, 3, 5, 6, 8, 9, 11, 12, 14}, x_indexs);  // every run 2
    EXPECT_EQ(x_indexs, (Rows{1, 4, 5, 6, 7, 8}));
    Rows odd{1, 2, 3};
    // Three positions, an odd count, throw Error.
    EXPECT_THROW(cut_to_six_gaps({0, 2, 3, 5}, odd), Error);
}

TEST(GapFigures, MidpointSpacingsAndCentre) {
    const PointList pts{{1.0, 0, 9}, {1.2, 0, 9}, {3.0, 1, 9}, {3.4, 1, 9},
                        {6.0, 0, 9}, {6.2, 0, 9}, {7, 5, 5},   {8, 5, 5}};
    // The pairs' midpoints are 1.1, 3.2 and 6.1, so d1 = 3.2 - 1.1 = 2.1 and d2 = 6.1 - 3.2 = 2.9.
    const GapFigures g = gap_figures(pts, {0, 1, 2, 3, 4, 5});
    EXPECT_NEAR(g.d1, 2.1, 1e-12);
    EXPECT_NEAR(g.d2, 2.9, 1e-12);
    EXPECT_NEAR(g.dx, 3.4, 1e-12);
    EXPECT_EQ(g.ddy, 1.0);
    // Positions after the sixth are ignored.
    const GapFigures eight = gap_figures(pts, {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(eight.d1, g.d1);
    // Reversed pairs give midpoints that fall, so both spacings turn negative.
    const GapFigures backwards = gap_figures(pts, {5, 4, 3, 2, 1, 0});
    EXPECT_LT(backwards.d1, 0);
    EXPECT_LT(backwards.d2, 0);
}

}  // namespace
