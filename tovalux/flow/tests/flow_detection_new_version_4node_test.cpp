// Four-node detection kernels: rows, keys and node windows; the per-axis
// normalisation and the resampling to the reference's length, against numpy; the
// host's sort order with ties and NaN; the two-stage choice.
#include "flow/flow_detection_new_version_4node.h"
#include "flow/flow_detection_new_version_4node_shapes.h"
#include "support/plain_flow_hosts.h"

#include "core/errors.h"
#include "core/tests/raised.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tovalux;
using namespace tovalux::flow;

using vorlen_testing::kNaN;

TEST(FourNodeRows, WindowsRowsAndKeys) {
    // The -1 fill stays wherever four_node_row reports no row, and that is what the bordering
    // checks test.
    std::vector<int> rows(170, -1);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = four_node_row(i);
    for (int row = 0; row < kFourNodeRows; ++row) {
        const RowWindow w = kRowWindows[row];
        // Every row window covers exactly five positions, with a position of no row on each side.
        // Reading w.first - 1 needs w.first to be at least 1.
        EXPECT_EQ(w.end - w.first, 5u);
        EXPECT_EQ(rows[w.first - 1], -1);
        for (std::size_t i = w.first; i < w.end; ++i) EXPECT_EQ(rows[i], row) << i;
        EXPECT_EQ(rows[w.end], -1);
    }
    const char* expected[] = {"0.02",  "0.022", "0.024", "0.026", "0.028", "0.03",  "0.032", "0.034",
                              "0.036", "0.038", "0.04",  "0.042", "0.044", "0.046", "0.048", "0.05",
                              "0.052", "0.054", "0.056", "0.058", "0.06",  "0.062", "0.064", "0.066",
                              "0.068", "0.07",  "0.072", "0.074", "0.076", "0.078", "0.08",  "0.082"};
    // Row r, node k maps to index 4 r + k, and keys rise by 0.002 per step. For example, row 2,
    // node 1 gives index 9, which is "0.038".
    for (int n = 0; n < 32; ++n) EXPECT_EQ(four_node_key(n / 4, n % 4), expected[n]);
}

// With a level bed (k = 0, b = 0) the levelled columns are x and z themselves.
TEST(FourNodeWindows, BordersAndDepthAreStrict) {
    // The points test each border and the depth. x = 6500, 2000, -2000, -6000 and 10000 fall in no
    // window, while 9999, 1999 and -5999 just inside do. z = -60 is rejected and -61 kept, and a
    // NaN x or z excludes the point.
    PointList scan = {{7000, 70000, -100}, {7000, 70001, -60},  {6500, 70002, -100}, {2000, 70003, -100},
                      {1999, 70004, -61},  {-2000, 70005, -99}, {-5999, 70006, -70}, {-6000, 70007, -70},
                      {9999, 70008, -61},  {10000, 70009, -61}, {kNaN, 70010, -99},  {0, 70011, kNaN},
                      {3000, kNaN, -80}};
    // x_column and z_column take the scan's own x and z, which stand in for levelling on a flat,
    // zero bed.
    LevelledColumns levelled{x_column(scan), z_column(scan)};
    NodePoints nodes = node_points(scan, node_rows(levelled));
    EXPECT_EQ(nodes[0], (PointList{{7000, 70000, -100}, {9999, 70008, -61}}));
    ASSERT_EQ(nodes[1].size(), 1u);  // a NaN y is carried, not tested
    EXPECT_EQ(nodes[1][0].x, 3000);
    EXPECT_EQ(nodes[2], (PointList{{1999, 70004, -61}}));
    EXPECT_EQ(nodes[3], (PointList{{-5999, 70006, -70}}));
}

// Membership follows the levelled columns; the stored point is returned.
TEST(FourNodeWindows, LevelledXDecidesStoredPointReturned) {
    // The stored x of 1990 would put the first point in node index 2 and 2010 would put the second
    // in index 1. The levelled 2001 and 1999 swap them, and the stored z of 20 passes only because
    // the levelled z is -70.
    PointList scan = {{1990, 5, 20}, {2010, 6, 20}};
    LevelledColumns levelled{{2001, 1999}, {-70, -70}};
    NodePoints nodes = node_points(scan, node_rows(levelled));
    EXPECT_EQ(nodes[1], (PointList{{1990, 5, 20}}));
    EXPECT_EQ(nodes[2], (PointList{{2010, 6, 20}}));
}

// row_points joins the profiles in the order they were added, each one in node order. key_points
// collects one node across profiles, and a row that was never added is empty.
TEST(FourNodeCollection, RowsTakeProfilesInNodeOrderKeysTheirNode) {
    FourNodeCollection c;
    c.add(0, {PointList{{1, 0, 0}}, PointList{{2, 0, 0}}, PointList{{3, 0, 0}}, PointList{}});
    c.add(0, {PointList{}, PointList{{5, 0, 0}}, PointList{{6, 0, 0}}, PointList{{7, 0, 0}}});
    EXPECT_EQ(c.row_points(0), (PointList{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}}));
    EXPECT_EQ(c.key_points(0, 2), (PointList{{3, 0, 0}, {6, 0, 0}}));
    EXPECT_TRUE(c.key_points(0, 3) == (PointList{{7, 0, 0}}));
    EXPECT_TRUE(c.row_points(1).empty());
}

// ---- resampling ----------------------------------------------------------------------

struct ResampleCase {
    std::size_t n, target;
    std::vector<std::size_t> rows;
};

// This names each case in gtest output by its sizes.
void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.n << " to " << c.target; }

class Resampling : public ::testing::TestWithParam<ResampleCase> {};

// The rows are positions on linspace(0, n - 1, target), rounded half to even. For 3 to 5, the
// positions 0, 0.5, 1, 1.5, 2 become 0, 0, 1, 2, 2.
TEST_P(Resampling, RowsAsNumpyRoundsTheLinspacePositions) {
    EXPECT_EQ(resampled_rows(GetParam().n, GetParam().target), GetParam().rows);
}

std::vector<std::size_t> first_rows(std::size_t n) {
    std::vector<std::size_t> rows(n);
    for (std::size_t i = 0; i < n; ++i) rows[i] = i;
    return rows;
}

// For 500 to 417 the expected rows are 0 to 416, so a longer set keeps its first target rows. A
// target of 0 gives no rows, even from an empty set.
INSTANTIATE_TEST_SUITE_P(Cases, Resampling,
                         ::testing::Values(ResampleCase{3, 5, {0, 0, 1, 2, 2}},  // halves go to even
                                           ResampleCase{2, 5, {0, 0, 0, 1, 1}},
                                           ResampleCase{4, 7, {0, 0, 1, 2, 2, 2, 3}}, ResampleCase{1, 4, {0, 0, 0, 0}},
                                           ResampleCase{500, 417, first_rows(417)},  // cut, not thinned
                                           ResampleCase{417, 417, first_rows(417)}, ResampleCase{5, 0, {}},
                                           ResampleCase{0, 0, {}}));

TEST(Resampling, EmptySetCannotGiveRows) {
    for (std::size_t target : {1, 2, 417}) {
        // With no source rows, any positive target raises IndexError.
        EXPECT_EQ(raised([&] { resampled_rows(0, target); }).kind, ErrorKind::IndexError) << target;
    }
}

// a * b modulo kPrime (a, b < kPrime) in 64-bit steps: 32-bit targets have no 128-bit integer.
constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;
// This is double-and-add. Since a and product stay below 2^61, a << 1 and product + a stay below
// 2^62 and never overflow 64 bits.
std::uint64_t multiply_mod(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    for (; b != 0; b >>= 1, a = (a << 1) % kPrime)
        if (b & 1) product = (product + a) % kPrime;
    return product;
}

// A fingerprint of a row sequence, the same in C++ and Python (the oracle's lines are short).
std::uint64_t fingerprint(const std::vector<std::size_t>& rows) {
    // h starts at the length and then folds in each row as h * 1000003 + r mod 2^61 - 1, the same
    // steps the Python loop prints.
    std::uint64_t h = rows.size();
    for (std::size_t r : rows) h = (multiply_mod(h, 1000003) + r) % kPrime;
    return h;
}

TEST(Resampling, AgreesWithNumpyForEveryShorterSet) {
    std::vector<double> ns, ts;
    for (std::size_t t : {2, 5, 7, 137, 417})
        for (std::size_t n = 1; n < t; ++n) {
            ns.push_back(static_cast<double>(n));
            ts.push_back(static_cast<double>(t));
        }
    // The arrays arrive in Python as a0 and a1, and each printed line is one fingerprint, in input
    // order.
    auto lines = reference::run({ns, ts},
                                "for n, t in zip(a0.astype(int), a1.astype(int)):\n"
                                "    rows = np.around(np.linspace(0, n - 1, t)).astype(int)\n"
                                "    h = len(rows)\n"
                                "    for r in rows: h = (h * 1000003 + int(r)) % (2 ** 61 - 1)\n"
                                "    print(h)\n");
    ASSERT_EQ(lines.size(), ns.size());
    for (std::size_t c = 0; c < ns.size(); ++c) {
        // The numpy and C++ fingerprints are compared as decimal strings.
        auto rows = resampled_rows(static_cast<std::size_t>(ns[c]), static_cast<std::size_t>(ts[c]));
        ASSERT_EQ(std::to_string(fingerprint(rows)), lines[c]) << ns[c] << " to " << ts[c];
    }
}

// ---- normalisation ---------------------------------------------------------------------

TEST(Normalisation, ColumnsMappedOntoZeroToOne) {
    // Each column is mapped by (p - min) / (max - min), so {0, 0, 0} and {10, 20, 40} give exactly
    // 0s and 1s.
    NormalisedCloud c = normalize_point_cloud({{0, 0, 0}, {10, 20, 40}});
    EXPECT_EQ(c.values, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_TRUE(c.warnings.empty());
}

TEST(Normalisation, ConstantColumnIsNaNWithAnInvalidDivision) {
    // The constant y column gives 0 / 0, which is NaN in both rows. It gives a single
    // invalid-divide warning, the same as numpy's one divide over the whole array.
    NormalisedCloud c = normalize_point_cloud({{1, 5, 9}, {3, 5, 7}});
    EXPECT_EQ(c.values[0], 0.0);
    EXPECT_TRUE(std::isnan(c.values[1]) && std::isnan(c.values[4]));
    EXPECT_EQ(c.values[2], 1.0);
    EXPECT_EQ(c.values[5], 0.0);
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].kind, FpWarning::Invalid);
    EXPECT_EQ(c.warnings[0].operation, FpWarning::Divide);

    // With one point every column is constant, so all three values are NaN.
    NormalisedCloud single = normalize_point_cloud({{4, 5, 6}});
    for (double v : single.values) EXPECT_TRUE(std::isnan(v));
}

TEST(Normalisation, EmptySetFailsAsNumpysMaximum) {
    // An empty set has no minimum or maximum, so it raises ValueError.
    EXPECT_EQ(raised([] { normalize_point_cloud({}); }).kind, ErrorKind::ValueError);
}

// Infinite and NaN coordinates: the values and the warnings of numpy's three operations.
TEST(Normalisation, WarningsAndValuesAgreeWithNumpy) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<PointList> sets = {
        {{1, inf, 3}, {2, inf, 3}},            // inf - inf in both subtractions, then NaN / NaN
        {{1, 2, inf}, {2, 5, 3}},              // inf / inf
        {{1e308, 0, 0}, {-1e308, 1, 1}},       // overflowing ranges
        {{kNaN, 1, 2}, {3, 4, 5}, {6, 7, 9}},  // NaN spreads through its column, no warning
        {{0.1, 0.2, 0.3}, {0.7, -0.2, 1e-9}, {0.3, 0.4, -2.5}},
    };
    for (const PointList& set : sets) {
        std::vector<double> flat;
        // The set is flattened row by row, which matches a0.reshape(-1, 3) on the Python side.
        for (const Point& p : set) flat.insert(flat.end(), {p.x, p.y, p.z});
        // The first printed line is every value in float hex, so the comparison is exact to the
        // bit. The second is the warning messages joined by "|", empty when there are none.
        auto lines = reference::run({flat},
                                    "p = a0.reshape(-1, 3)\n"
                                    "with warnings.catch_warnings(record=True) as w:\n"
                                    "    warnings.simplefilter('always')\n"
                                    "    r = (p - np.min(p, axis=0)) / (np.max(p, axis=0) - np.min(p, axis=0))\n"
                                    "print(' '.join(float(v).hex() for v in r.ravel()))\n"
                                    "print('|'.join(str(x.message) for x in w))\n");
        ASSERT_EQ(lines.size(), 2u);
        NormalisedCloud c = normalize_point_cloud(set);
        std::string values, warnings;
        for (std::size_t i = 0; i < c.values.size(); ++i) values += (i ? " " : "") + reference::hex(c.values[i]);
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            const FpWarning& w = c.warnings[i];
            warnings += i ? "|" : "";
            // Each warning is rebuilt as numpy's message text, for example "invalid value
            // encountered in divide".
            warnings += w.kind == FpWarning::Invalid    ? "invalid value"
                        : w.kind == FpWarning::Overflow ? "overflow"
                                                        : "divide by zero";
            warnings += w.operation == FpWarning::Divide ? " encountered in divide" : " encountered in subtract";
        }
        EXPECT_EQ(values, lines[0]);
        EXPECT_EQ(warnings, lines[1]);
    }
}

TEST(Normalisation, RandomSetsAgreeWithNumpyBitForBit) {
    // The fixed seed keeps the 40 sets the same from run to run.
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> coordinate(-80000, 80000);
    std::vector<double> flat;
    std::vector<double> sizes;
    std::vector<PointList> sets;
    for (int s = 0; s < 40; ++s) {
        // Each set holds 1 to 600 points, so no set is empty.
        PointList set(1 + rng() % 600);
        // Even sets are rounded here and cast to int in Python, so numpy's integer path is
        // compared as well.
        const bool integers = s % 2 == 0;
        for (Point& p : set) {
            p = {coordinate(rng), coordinate(rng), coordinate(rng)};
            if (integers) p = {std::round(p.x), std::round(p.y), std::round(p.z)};
            flat.insert(flat.end(), {p.x, p.y, p.z});
        }
        sizes.push_back(static_cast<double>(set.size()));
        sets.push_back(std::move(set));
    }
    auto lines = reference::run({flat, sizes},
                                "at = 0\n"
                                "for i, n in enumerate(a1.astype(int)):\n"
                                "    p = a0[at:at + 3 * n].reshape(-1, 3)\n"
                                "    at += 3 * n\n"
                                "    if i % 2 == 0: p = p.astype(int)\n"
                                "    r = (p - np.min(p, axis=0)) / (np.max(p, axis=0) - np.min(p, axis=0))\n"
                                "    for v in r.ravel(): print(float(v).hex())\n");
    // line walks the oracle's output across all sets in order. The last check makes sure no output
    // line is left over.
    std::size_t line = 0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        NormalisedCloud c = normalize_point_cloud(sets[s]);
        for (double v : c.values) {
            ASSERT_LT(line, lines.size());
            ASSERT_EQ(reference::hex(v), lines[line++]) << "set " << s;
        }
    }
    EXPECT_EQ(line, lines.size());
}

// ---- the host's sort ------------------------------------------------------------------

struct SortCase {
    const char* why;
    std::vector<double> scores;
    std::size_t chosen;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.why; }

class HostSort : public ::testing::TestWithParam<SortCase> {};

// The expected index is the one Python's sorted, keyed on score, leaves last, the same rule as the
// oracle below. Because sorted is stable, a later tie wins, and NaN compares false both ways, so
// it can block a higher score from moving past it.
TEST_P(HostSort, LastAfterSortIsTheHostsChoice) { EXPECT_EQ(last_after_sort(GetParam().scores), GetParam().chosen); }

INSTANTIATE_TEST_SUITE_P(Cases, HostSort,
                         ::testing::Values(SortCase{"highest wins", {0.2, 0.9, 0.5}, 1},
                                           SortCase{"a later tie wins", {0.2, 0.9, 0.9, 0.1}, 2},
                                           SortCase{"descending run reversed stably", {0.9, 0.5, 0.3}, 0},
                                           SortCase{"one candidate", {0.4}, 0},
                                           SortCase{"NaN scored last is chosen", {0.9, 0.5, kNaN}, 2},
                                           SortCase{"all NaN: the last", {kNaN, kNaN, kNaN, kNaN}, 3},
                                           SortCase{"0.5, NaN, 0.3 stay in order", {0.5, kNaN, 0.3}, 2},
                                           SortCase{"NaN, 0.5, 0.3 end as NaN, 0.3, 0.5", {kNaN, 0.5, 0.3}, 1},
                                           SortCase{"NaN blocks a higher score", {0.9, kNaN, 0.1, 0.2}, 3}));

TEST(HostSort, NoScoreIsAnIndexError) {
    // An empty score list has no last element, so it raises IndexError.
    EXPECT_EQ(raised([] { last_after_sort({}); }).kind, ErrorKind::IndexError);
}

TEST(HostSort, AgreesWithSortedOnRandomScoresWithTiesAndNaN) {
    std::mt19937_64 rng(9);
    const double palette[] = {0.1, 0.2, 0.3, kNaN};
    std::vector<double> flat, sizes;
    std::vector<std::vector<double>> cases;
    for (int c = 0; c < 400; ++c) {
        std::vector<double> scores(1 + rng() % 8);
        // Four values with NaN among them make ties and NaN common in cases of 1 to 8 scores.
        for (double& s : scores) s = palette[rng() % 4];
        flat.insert(flat.end(), scores.begin(), scores.end());
        sizes.push_back(static_cast<double>(scores.size()));
        cases.push_back(std::move(scores));
    }
    // Python sorts (index, score) pairs by score and prints the index of the last pair.
    auto lines = reference::run({flat, sizes},
                                "at = 0\n"
                                "for n in a1.astype(int):\n"
                                "    items = list(enumerate(a0[at:at + n]))\n"
                                "    at += n\n"
                                "    print(sorted(items, key=lambda x: x[1])[-1][0])\n");
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t c = 0; c < cases.size(); ++c) EXPECT_EQ(std::to_string(last_after_sort(cases[c])), lines[c]) << c;
}

// ---- the two-stage choice ------------------------------------------------------------

// The plain numerics (the squares summed in order for numpy's norm; enough for
// choices far apart), warnings counted.
using PlainHost = PlainShapeHost;

// A point outside every window is dropped, and one inside several windows goes into each.
NodePoints split_by_node(const PointList& points) {
    NodePoints nodes;
    for (const Point& p : points)
        for (int node = 0; node < kNodesPerRow; ++node)
            if (kFourNodeWindows[node].contains(p.x)) nodes[node].push_back(p);
    return nodes;
}

TEST(FourNodeChoice, ReferenceRowAndItsThirdLineWin) {
    const PointList& tg = reference_row_shape();
    FourNodeCollection c;
    // Row 3 holds the reference row; rows 1 and 6 hold it with its order reversed.
    PointList reversed(tg.rbegin(), tg.rend());
    // Rows 1 and 6 get the same points in reverse order, which normalise to the same values in a
    // different order. Only row order then separates them from row 3.
    c.add(1, split_by_node(reversed));
    c.add(3, split_by_node(tg));
    c.add(6, split_by_node(reversed));
    PlainHost host;
    // Row 3, node index 2 gives index 4 * 3 + 2 = 14, which is "0.048".
    EXPECT_EQ(four_node_choice(c, tg, reference_key_shape(), host), "0.048");
    EXPECT_EQ(host.warnings.size(), 0u);
}

TEST(FourNodeChoice, OnlyRowWithPointsIsChosenAndItsEmptyKeysSkipped) {
    FourNodeCollection c;
    // Nodes 0 and 2 are empty and are skipped. Node 3 has one point, and node 1 has two.
    c.add(5, {PointList{}, PointList{{3000, 1, 2}, {3100, 2, 1}}, PointList{}, PointList{{-3000, 1, 1}}});
    PlainHost host;
    // The single point of node 4 normalises to NaN and, scored last, is chosen.
    EXPECT_EQ(four_node_choice(c, reference_row_shape(), reference_key_shape(), host), "0.066");
    EXPECT_GT(host.warnings.size(), 0u);
}

TEST(FourNodeChoice, NothingCollectedIsAnIndexError) {
    FourNodeCollection c;
    // With no row collected, there is nothing to score, and the choice raises IndexError.
    PlainHost host;
    EXPECT_EQ(raised([&] { four_node_choice(c, reference_row_shape(), reference_key_shape(), host); }).kind,
              ErrorKind::IndexError);
}

}  // namespace
