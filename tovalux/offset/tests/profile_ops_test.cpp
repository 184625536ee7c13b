// Resampling by row index, the nearest-x searches against numpy's argmin, the
// common x-range trimming and the differing rows.
#include "offset/profile_ops.h"

#include "core/errors.h"
#include "core/tests/raised.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

using tovalux::ErrorKind;
using tovalux::Point;
using tovalux::PointList;
using tovalux::Raised;
using tovalux::raised;
using namespace tovalux;
using namespace tovalux::offset;

using vorlen_testing::kNaN;

// Builds one row per x with y counting up from 10 and z counting down from 20, so every row stays
// distinguishable in the expectations; for example {0, 1, 2} gives (0, 10, 20), (1, 11, 19) and
// (2, 12, 18).
PointList rows_of_x(std::initializer_list<double> xs) {
    PointList pts;
    double k = 0;
    // The comma operator keeps the push and the increment in one loop body, so k advances once per
    // row.
    for (double x : xs) pts.push_back({x, 10 + k, 20 - k}), ++k;
    return pts;
}

// Keeps only the x column, so the trim expectations can compare the rows that remain by their x
// values.
std::vector<double> xs_of(const PointList& pts) {
    std::vector<double> xs;
    for (const Point& p : pts) xs.push_back(p.x);
    return xs;
}

// ---- interpolate_points ---------------------------------------------------------

TEST(InterpolatePoints, LengthsWithoutRowsOrWithOneRow) {
    // A length of zero or below gives no rows, whatever the input, and even for an empty input.
    EXPECT_TRUE(interpolate_points(rows_of_x({1, 2}), 0).empty());
    EXPECT_TRUE(interpolate_points(rows_of_x({1, 2}), -3).empty());
    EXPECT_TRUE(interpolate_points(PointList{}, 0).empty());
    // A single row asked for length 1 must raise ZeroDivisionError, while the same row asked for
    // length 3 succeeds (one_row_repeated below).
    EXPECT_EQ(raised([] { interpolate_points(rows_of_x({1}), 1); }).kind, ErrorKind::ZeroDivisionError);
    // An empty input with a positive length must fail with numpy's IndexError text; with the third
    // argument true, the same call must report the plain list message instead.
    EXPECT_EQ(raised([] { interpolate_points(PointList{}, 2); }),
              (Raised{ErrorKind::IndexError, "index 0 is out of bounds for axis 0 with size 0"}));
    EXPECT_EQ(raised([] { interpolate_points(PointList{}, 2, true); }),
              (Raised{ErrorKind::IndexError, "list index out of range"}));
}

// The name field becomes the gtest parameter name through the lambda at the instantiation, so it
// may hold only letters, digits and underscores.
struct ResampleCase {
    const char* name;
    PointList pts;
    long long length;
    PointList expected;
};

class Resample : public testing::TestWithParam<ResampleCase> {};

// Whole PointLists are compared with exact equality, so the expected values must be the exact
// floating results, such as 0.07500000000000001.
TEST_P(Resample, GivesTheRows) {
    EXPECT_EQ(interpolate_points(GetParam().pts, GetParam().length), GetParam().expected);
}

// Rows 0.05 apart in x are blended, as in midpoints, and a step of exactly 0.1 still blends. Steps
// of 0.5 or 1 give whole copies of the following row: in upsampling_across_a_gap, 5 positions over
// 2 rows give row 0 once and then row 1 four times. Shrinking 5 rows to 3 copies rows 0, 2 and 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resample,
    testing::Values(
        ResampleCase{"one_row_repeated", {{1, 2, 3}}, 3, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
        ResampleCase{"midpoints",
                     {{0, 0, 0}, {0.05, 1, 2}, {0.1, 2, 4}},
                     5,
                     {{0, 0, 0}, {0.025, 0.5, 1}, {0.05, 1, 2}, {0.07500000000000001, 1.5, 3}, {0.1, 2, 4}}},
        ResampleCase{"down_by_copies", rows_of_x({0, 1, 2, 3, 4}), 3, {{0, 10, 20}, {2, 12, 18}, {4, 14, 16}}},
        ResampleCase{"step_up_repeats_the_row_after",
                     {{0, 0, 0}, {1.0, 1, 1}, {1.5, 2, 2}},
                     5,
                     {{0, 0, 0}, {1.0, 1, 1}, {1.0, 1, 1}, {1.5, 2, 2}, {1.5, 2, 2}}},
        ResampleCase{"step_down_too",
                     {{0, 0, 0}, {1.5, 1, 1}, {1.0, 2, 2}},
                     5,
                     {{0, 0, 0}, {1.5, 1, 1}, {1.5, 1, 1}, {1.0, 2, 2}, {1.0, 2, 2}}},
        ResampleCase{"step_of_exactly_0_1_blends",
                     {{0, 0, 0}, {0.0, 1, 1}, {0.1, 2, 2}},
                     5,
                     {{0, 0, 0}, {0, 0.5, 0.5}, {0, 1, 1}, {0.05, 1.5, 1.5}, {0.1, 2, 2}}},
        ResampleCase{"upsampling_across_a_gap",
                     {{0, 0, 0}, {1, 1, 1}},
                     5,
                     {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}),
    [](const testing::TestParamInfo<ResampleCase>& info) { return std::string(info.param.name); });

// Asking for the input's own length does not give a plain copy: the position computed for row 1
// comes out just below 1, so its y is the blend with weight f instead of row 1 itself. Only the
// first and last rows come back exactly.
TEST(InterpolatePoints, OwnLengthBlendsWherePositionsAreNotWhole) {
    PointList pts;
    for (int i = 0; i < 50; ++i) pts.push_back({i * 0.01, i * 1.0, 3.0 * i});
    const PointList out = interpolate_points(pts, 50);
    // The weight is the one just below 1, so out[1].y differs from 1.0 in its last bits and exact
    // equality checks the blend.
    const double f = 0.9999999999999999;
    EXPECT_EQ(out[1].y, (1 - f) * 0 + f * 1.0);
    EXPECT_EQ(out.front(), pts.front());
    EXPECT_EQ(out.back(), pts.back());
}

// Lays the rows out as x, y, z in turn, matching numpy's ravel of an (n, 3) array, so each
// reference line lines up with one value.
std::vector<double> flat(const PointList& pts) {
    std::vector<double> v;
    for (const Point& p : pts) v.insert(v.end(), {p.x, p.y, p.z});
    return v;
}

// Steps of up to 0.12 in x are usually taken, but one step in seven is 20 times larger, so both
// blending and copying get exercised. Each round uses 5 to 304 rows and a length from 2 to 601.
TEST(InterpolatePoints, AgreesWithPlainNumpyBitForBit) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(0, 0.12), coord(-30, 30);
    for (int round = 0; round < 12; ++round) {
        PointList pts(5 + rng() % 300);
        double x = coord(rng);
        // x grows by each step in turn, so the x column never decreases.
        for (Point& p : pts) p = {x += step(rng) * (rng() % 7 ? 1 : 20), coord(rng), coord(rng)};
        const long long length = 2 + static_cast<long long>(rng() % 600);
        // The reference takes the nested interpolate_points out of getOffsetXYbyICP's code
        // constants and runs it with only np in its globals. It prints each value as float.hex(),
        // so the comparison is bit for bit.
        const std::vector<std::string> lines = reference::run(
            {flat(pts), {static_cast<double>(length)}},
            "from reference import offset\n"
            "import types\n"
            "code = offset.getOffsetXYbyICP.__code__\n"
            "inner = [c for c in code.co_consts if getattr(c, 'co_name', '') == 'interpolate_points'][0]\n"
            "interpolate_points = types.FunctionType(inner, {'np': np})\n"
            "for v in interpolate_points(a0.reshape(-1, 3), int(a1[0])).ravel(): print(float(v).hex())\n");
        const std::vector<double> ours = flat(interpolate_points(pts, length));
        // ASSERT ends the round at the first count or value mismatch and prints the index of the
        // value that differs.
        ASSERT_EQ(lines.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(lines[i], reference::hex(ours[i])) << "value " << i;
    }
}

// ---- nearest-x searches ---------------------------------------------------------

std::vector<double> random_column(std::mt19937& rng, std::size_t n, int order) {
    // There are 81 grid values, the multiples of 0.05 from -2 to 2, so columns of up to 80 rows
    // are full of repeats.
    std::uniform_int_distribution<int> grid(-40, 40);
    std::vector<double> xs(n);
    for (double& x : xs) x = grid(rng) * 0.05;  // duplicates and ties on both sides
    // A positive order sorts ascending, a negative one descending, and zero leaves the column
    // shuffled.
    if (order > 0) std::sort(xs.begin(), xs.end());
    if (order < 0) std::sort(xs.begin(), xs.end(), std::greater<double>());
    return xs;
}

// NearestInRun must return the same row as a plain argmin over every half-open subrange [first,
// last), for ascending, descending and unsorted columns.
TEST(NearestInRun, AgreesWithArgminOnRandomRuns) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> value(-2.5, 2.5);
    for (int order : {1, -1, 0}) {
        for (int round = 0; round < 200; ++round) {
            const std::vector<double> xs = random_column(rng, 1 + rng() % 60, order);
            NearestInRun nearest(xs);
            // first is in [0, n) and last is in first + 1 to n, so the run always holds at least
            // one row.
            const std::size_t first = rng() % xs.size(), last = first + 1 + rng() % (xs.size() - first);
            // The probes are a random value, a value taken from the column (which may be
            // duplicated), a point exactly halfway between two grid values, and a multiple of
            // 0.025, which lands either on a grid value or halfway between two.
            for (double v : {value(rng), xs[rng() % xs.size()], xs[first] + 0.025, std::round(value(rng) * 40) / 40})
                ASSERT_EQ(nearest(first, last, v), argmin_distance(xs, first, last, v)) << "order " << order;
        }
    }
}

// Every tenth round puts infinity into one row, so that row is never the nearest to a finite
// probe.
TEST(NearestX, AgreesWithArgminOnRandomColumns) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> value(-2.5, 2.5);
    for (int round = 0; round < 400; ++round) {
        std::vector<double> xs = random_column(rng, 1 + rng() % 80, 0);
        if (round % 10 == 0) xs[rng() % xs.size()] = std::numeric_limits<double>::infinity();
        NearestX nearest(xs);
        // A multiple of 0.025 plus 0.025 again lands on a grid value or halfway between two, so
        // equal distances are probed often.
        for (double v : {value(rng), xs[rng() % xs.size()], std::round(value(rng) * 40) / 40 + 0.025})
            ASSERT_EQ(nearest(v), argmin_distance(xs, 0, xs.size(), v));
    }
}

// On equal distances the lower index wins in either order. The first NaN row wins over an exact
// match, a NaN probe gives row 0, the first of several duplicates is taken, and an empty column
// raises ValueError.
TEST(NearestX, NotANumberAndEqualDistances) {
    EXPECT_EQ(NearestX({0.0, 0.5})(0.25), 0u);  // equally far: the lower row
    EXPECT_EQ(NearestX({0.5, 0.0})(0.25), 0u);
    EXPECT_EQ(NearestX({1.0, kNaN, 0.25, kNaN})(0.25), 1u);  // the first NaN
    EXPECT_EQ(NearestX({1.0, 0.25})(kNaN), 0u);
    EXPECT_EQ(NearestX({3.0, 1.0, 1.0, 2.0})(1.2), 1u);  // duplicates: the first of them
    EXPECT_EQ(raised([] { NearestX({})(1.0); }).kind, ErrorKind::ValueError);
}

// ---- common x range -------------------------------------------------------------

struct TrimCase {
    // tab_left and scan_left are the x values expected to survive in each profile.
    const char* name;
    PointList tab, scan;
    std::vector<double> tab_left, scan_left;
};

class Trim : public testing::TestWithParam<TrimCase> {};

TEST_P(Trim, KeepsTheSharedRange) {
    const TrimCase& c = GetParam();
    // The result holds half-open index ranges [first, last) into each input. They are turned back
    // into x values for the comparison.
    const TrimmedRuns r = trim_to_common_range(c.tab, c.scan, 0.012);
    const std::vector<double> tab = xs_of(c.tab), scan = xs_of(c.scan);
    EXPECT_EQ(std::vector<double>(tab.begin() + r.tab_first, tab.begin() + r.tab_last), c.tab_left);
    EXPECT_EQ(std::vector<double>(scan.begin() + r.scan_first, scan.begin() + r.scan_last), c.scan_left);
}

// The profile that starts later fixes the start: in scan_starts_first, the scan keeps 0.005, its
// row nearest the table's 0. A nearest row that is 0.012 away or farther is rejected, since
// strict_test drops 0.012. When no row is close enough, the start moves on until one is: in
// no_row_within_eps, both profiles keep from 0.5.
INSTANTIATE_TEST_SUITE_P(Cases, Trim,
                         testing::Values(TrimCase{"equal_ends",
                                                  rows_of_x({0, 0.25, 0.5, 0.75, 1.0}),
                                                  rows_of_x({0, 0.5, 1.0}),
                                                  {0, 0.25, 0.5, 0.75, 1.0},
                                                  {0, 0.5, 1.0}},
                                         TrimCase{"scan_starts_first",
                                                  rows_of_x({0, 0.25, 0.5}),
                                                  rows_of_x({-0.5, -0.25, 0.005, 0.25, 0.5}),
                                                  {0, 0.25, 0.5},
                                                  {0.005, 0.25, 0.5}},
                                         TrimCase{"cut_comes_before_the_test",
                                                  rows_of_x({0, 0.25, 0.5}),
                                                  rows_of_x({-0.008, 0.004, 0.25, 0.5}),
                                                  {0, 0.25, 0.5},
                                                  {0.004, 0.25, 0.5}},
                                         TrimCase{"table_starts_first",
                                                  rows_of_x({-0.75, -0.5, -0.25, 0, 0.25, 0.5}),
                                                  rows_of_x({0.005, 0.25, 0.5}),
                                                  {0, 0.25, 0.5},
                                                  {0.005, 0.25, 0.5}},
                                         TrimCase{"no_row_within_eps",
                                                  rows_of_x({0, 0.25, 0.5, 0.75, 1.0, 1.25}),
                                                  rows_of_x({-0.25, 0.125, 0.5, 0.875, 1.25}),
                                                  {0.5, 0.75, 1.0, 1.25},
                                                  {0.5, 0.875, 1.25}},
                                         TrimCase{"strict_test",
                                                  rows_of_x({0, 0.25, 0.5}),
                                                  rows_of_x({-0.25, 0.012, 0.25, 0.5}),
                                                  {0.25, 0.5},
                                                  {0.25, 0.5}},
                                         TrimCase{"end_cut_drops_the_nearest_row",
                                                  rows_of_x({0, 0.25, 0.5, 0.75, 1.0}),
                                                  rows_of_x({0, 0.25, 0.5, 0.75, 0.995, 1.0, 1.005}),
                                                  {0, 0.25, 0.5, 0.75, 1.0},
                                                  {0, 0.25, 0.5, 0.75, 0.995}},
                                         TrimCase{"end_cut_on_the_table",
                                                  rows_of_x({0, 0.25, 0.5, 0.75, 0.995, 1.0, 1.005}),
                                                  rows_of_x({0, 0.25, 0.5, 0.75, 1.0}),
                                                  {0, 0.25, 0.5, 0.75, 0.995},
                                                  {0, 0.25, 0.5, 0.75, 1.0}},
                                         TrimCase{"equal_distances_take_the_lower_row",
                                                  rows_of_x({0, 0.25, 0.5}),
                                                  rows_of_x({-0.5, -0.25, 0.25, 0.5}),
                                                  {0.25, 0.5},
                                                  {0.25, 0.5}},
                                         TrimCase{"descending_profiles",
                                                  rows_of_x({1.0, 0.75, 0.5}),
                                                  rows_of_x({1.5, 1.25, 0.995, 0.75, 0.5, 0.495}),
                                                  {1.0, 0.75},
                                                  {0.995, 0.75}}),
                         [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// The scan reaches 1.25 on the table's own 0.25 grid, one row past the table's last x of 1.0, and
// the trim must then raise numpy's index -1 error.
TEST(Trim, RunsOutOfRowsOnGridsWiderThanItsTest) {
    const Raised past_the_rows = raised([] {
        trim_to_common_range(rows_of_x({0, 0.25, 0.5, 0.75, 1.0}), rows_of_x({0, 0.25, 0.5, 0.75, 1.0, 1.25}));
    });
    EXPECT_EQ(past_the_rows, (Raised{ErrorKind::IndexError, "index -1 is out of bounds for axis 0 with size 0"}));
    // An empty table must raise IndexError for index 0.
    EXPECT_EQ(raised([] { trim_to_common_range(PointList{}, rows_of_x({1})); }),
              (Raised{ErrorKind::IndexError, "index 0 is out of bounds for axis 0 with size 0"}));
    // A NaN among the table's x values must end in ValueError.
    EXPECT_EQ(raised([] {
                  trim_to_common_range(rows_of_x({kNaN, 1}), rows_of_x({0, 1}));
              }).kind,
              ErrorKind::ValueError);
}

// ---- differing rows ---------------------------------------------------------------

TEST(DifferingRows, Distances) {
    // Each source row's value is |dx| + |dz| to the target row nearest in x, which the random
    // comparison below restates.
    const PointList target{{0.0, 0, 1.0}, {0.5, 0, 2.0}};
    // 0.25 is equally far from 0 and 0.5. The first target row wins, so dz is 0 and the result is
    // 0.25; the second row would have given 1.25.
    EXPECT_EQ(min_x_difference({{0.25, 0, 1.0}}, target), std::vector<double>{0.25});  // the first of two
    // The result must equal the exact difference fabs(0.6 - 0.5), not the value 0.1.
    EXPECT_EQ(min_x_difference({{0.6, 0, 2.0}}, target)[0], std::fabs(0.6 - 0.5));     // beyond the range
    EXPECT_EQ(min_x_difference({{0.5, 99, 2.0}}, target), std::vector<double>{0.0});   // y takes no part
    // An empty source gives an empty result, while one source row against an empty target raises
    // ValueError.
    EXPECT_TRUE(min_x_difference({}, {}).empty());
    EXPECT_EQ(raised([] { min_x_difference({{1, 2, 3}}, {}); }).kind, ErrorKind::ValueError);
    // A NaN x in the target is taken as the nearest row, so the distance comes out NaN.
    EXPECT_TRUE(std::isnan(min_x_difference({{0.25, 0, 1.0}}, {{kNaN, 0, 1.0}, {0.25, 0, 1.0}})[0]));
    // different_indices keeps the positions whose value is strictly above 0.055: 0.1 and 0.06. The
    // equal value, the NaN and the zero are all dropped.
    EXPECT_EQ(different_indices({0.1, 0.055, kNaN, 0.06, 0.0}, 0.055), (std::vector<std::size_t>{0, 3}));
}

TEST(DifferingRows, AgreeWithAPlainPassOnRandomProfiles) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> z(-0.05, 0.05);
    for (int round = 0; round < 100; ++round) {
        // The target always has at least one row, while the source may be empty.
        const std::vector<double> tx = random_column(rng, 1 + rng() % 50, 0), sx = random_column(rng, rng() % 50, 0);
        PointList target, source;
        for (double x : tx) target.push_back({x, 0, z(rng)});
        for (double x : sx) source.push_back({x, 0, z(rng)});
        const std::vector<double> d = min_x_difference(source, target);
        for (std::size_t i = 0; i < source.size(); ++i) {
            // Finds the nearest target row with the plain argmin over the whole target x column.
            const Point& t = target[argmin_distance(tx, 0, tx.size(), source[i].x)];
            ASSERT_EQ(d[i], std::fabs(source[i].x - t.x) + std::fabs(source[i].z - t.z));
        }
    }
}

}  // namespace
