// Matrix flow detection: point selection, the peak search by the number of kept
// lines, thinning, node widths and the choice at or below 0.082.
#include "flow/flow_detection_matrix.h"
#include "support/plain_numerics.h"

#include "core/errors.h"
#include "core/tests/raised.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The plain numerics in place of the host's numpy (tests/support/plain_numerics.h).
tovalux::PlainNumerics math;

using namespace tovalux::flow;
using tovalux::ErrorKind;

TEST(MatrixKept, StrictlyFarBelowTheLineAndWithinFiveThousand) {
    // Line z = 1000: kept when 1000 - z > 75 and |x| <= 5000.
    std::vector<double> xs{-5000, -5001, 0, 10, 20, 30, 5000, 5001};
    std::vector<double> zs{900, 900, 925, 924, 1000, 1100, 900, 900};
    EXPECT_EQ(matrix_kept_x(xs, zs, {0, 1000}, math).x, (std::vector<double>{-5000, 10, 5000}));
}

TEST(MatrixKept, DistanceIsPerpendicular) {
    // z = x: the point (100, 0) is 100/sqrt(2) ~ 70.7 away (not kept), (200, 0) ~ 141 (kept).
    EXPECT_EQ(matrix_kept_x({100, 200}, {0, 0}, {1, 0}, math).x, (std::vector<double>{200}));
}

// A series of largest x that rises into position `peak` and falls after it.
std::vector<double> series(std::size_t length, std::vector<std::size_t> peaks) {
    std::vector<double> values(length, 0);
    for (std::size_t p : peaks) values[p] = 100;
    return values;
}

struct PeakCase {
    const char* why;
    std::size_t kept_lines;
    std::vector<std::size_t> high;  // positions raised above their neighbours
    std::vector<std::size_t> expected;
    bool fails;
};

void PrintTo(const PeakCase& c, std::ostream* os) { *os << c.why; }

class MatrixPeaks : public ::testing::TestWithParam<PeakCase> {};

TEST_P(MatrixPeaks, PairsTheRunsAsNumpyBroadcasts) {
    const PeakCase& c = GetParam();
    auto values = series(c.kept_lines, c.high);
    if (c.fails) {
        EXPECT_EQ(tovalux::raised([&] { matrix_peaks(values); }).kind, ErrorKind::ValueError) << c.why;
    } else {
        EXPECT_EQ(matrix_peaks(values), c.expected) << c.why;
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeptLines, MatrixPeaks,
    ::testing::Values(PeakCase{"no lines", 0, {}, {}, false}, PeakCase{"8 lines", 8, {7}, {}, false},
                      PeakCase{"9 lines: runs of 1 and 0", 9, {8}, {}, false},
                      PeakCase{"10 lines: only position 8", 10, {8}, {8}, false},
                      PeakCase{"10 lines: position 7 is outside", 10, {7}, {}, false},
                      PeakCase{"11 lines: unequal runs", 11, {8}, {}, true},
                      PeakCase{"100 lines: unequal runs", 100, {50}, {}, true},
                      PeakCase{"101 lines", 101, {8, 50, 99}, {8, 50, 99}, false},
                      PeakCase{"101 lines: 7 is never a peak", 101, {7, 20}, {20}, false},
                      PeakCase{"120 lines: 100 is beyond the search", 120, {30, 100}, {30}, false}));

TEST(MatrixPeaks, PlateauIsNoPeak) {
    auto values = series(101, {});
    values[30] = values[31] = 100;
    EXPECT_TRUE(matrix_peaks(values).empty());
}

struct ThinCase {
    std::vector<std::size_t> peaks, expected;
};

class MatrixThinned : public ::testing::TestWithParam<ThinCase> {};

TEST_P(MatrixThinned, DropsPeaksWithinFourOfThePeakBefore) {
    EXPECT_EQ(matrix_thinned(GetParam().peaks), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Peaks, MatrixThinned,
                         ::testing::Values(ThinCase{{20, 24, 28, 40}, {20, 40}}, ThinCase{{10, 14, 18}, {10}},
                                           ThinCase{{10, 15}, {10, 15}}, ThinCase{{8}, {8}},
                                           ThinCase{{10, 14, 19, 25}, {10, 19, 25}}));

TEST(MatrixThinned, NoPeakFails) {
    EXPECT_EQ(tovalux::raised([] { matrix_thinned({}); }).kind, ErrorKind::IndexError);
}

TEST(MatrixWidths, NodeOneOfEveryChosenLineThenNodeTwo) {
    std::vector<std::vector<double>> lines{{1001, 2000, -100, 500}, {}, {1000, 1500, 4999, 5000, -2499, 999}};
    EXPECT_EQ(matrix_widths(lines, {0, 2}), (std::vector<double>{999, 3499, 600, 3498}));
}

TEST(MatrixWidths, EmptyWindowFails) {
    // Bounds are strict: 1000, 5000 and -2500 belong to neither node.
    EXPECT_EQ(tovalux::raised([] { matrix_widths({{1000, 5000, -2500, 0}}, {0}); }).kind, ErrorKind::ValueError);
}

struct KeyCase {
    std::size_t n;
    const char* key;
};

class MatrixKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MatrixKeys, ShortForm) { EXPECT_EQ(matrix_key(GetParam().n), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(Numbers, MatrixKeys,
                         ::testing::Values(KeyCase{0, "0.02"}, KeyCase{5, "0.03"}, KeyCase{9, "0.038"},
                                           KeyCase{12, "0.044"}, KeyCase{31, "0.082"}, KeyCase{32, "0.084"},
                                           KeyCase{35, "0.09"}, KeyCase{40, "0.1"}));

std::vector<double> widths_with(std::size_t count, std::vector<std::pair<std::size_t, double>> set) {
    std::vector<double> widths(count, 0);
    for (auto [n, w] : set) widths[n] = w;
    return widths;
}

TEST(MatrixChoice, ClosestKeyAtOrBelow0082) {
    EXPECT_EQ(matrix_choice(widths_with(32, {{31, 1350}})), "0.082");
    EXPECT_EQ(matrix_choice(widths_with(32, {{3, 1340}, {20, 1360}})), "0.026");  // tie: smaller n
    // 17 chosen lines: the best key 0.084 is passed over for the best at or below 0.082.
    EXPECT_EQ(matrix_choice(widths_with(34, {{32, 1350}, {33, 1351}, {7, 1300}, {30, 1400}})), "0.034");
    EXPECT_EQ(matrix_choice(widths_with(34, {{33, 1350}})), "0.02");
}

}  // namespace

#include "support/reference_python.h"

#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace {

// Scan points on the table line and within a few ulps of the 75 threshold: the
// kept points must be those numpy's element-wise mask keeps. The line lies near
// z = 80 so that one ulp of z is finer than one ulp of the distance.
TEST(MatrixKept, BoundaryDecisionsMatchNumpy) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> x_at(-5200, 5200);
    std::uniform_int_distribution<int> ulps(-8, 8), which(0, 2);
    for (double k : {0.0, 3.1e-5, -7.7e-5, 0.0123}) {
        const double b = 80 + 0.31 * std::fabs(k) * 1e4;
        std::vector<double> xs, zs;
        for (int i = 0; i < 4000; ++i) {
            double x = i % 5 == 0 ? std::round(x_at(rng)) : x_at(rng);
            if (i % 97 == 0) x = i % 2 ? 5000.0 : -5000.0;
            double line = k * x + b;
            double z = which(rng) == 0 ? line : line - 75 * std::sqrt(std::pow(k, 2.0) + 1);
            for (int u = ulps(rng); u != 0; u += u > 0 ? -1 : 1) z = std::nextafter(z, u > 0 ? 1e9 : -1e9);
            xs.push_back(x);
            zs.push_back(z);
        }
        auto expected = reference::run({xs, zs, {k, b}}, R"(
k = np.float64(a2[0]); b = np.float64(a2[1])
x, z = a0, a1
distances = np.abs(z - (k * x + b)) / np.sqrt(k ** 2 + 1)
for v in x[(distances > 75) & (z < k * x + b) & (np.abs(x) <= 5000)]: print(float(v).hex())
print("end")
)");
        std::vector<std::string> ours;
        for (double v : matrix_kept_x(xs, zs, {k, b}, math).x) ours.push_back(reference::hex(v));
        ours.push_back("end");  // a line may keep no point
        EXPECT_EQ(ours, expected) << "k=" << k;
    }
}

// NaN readings: numpy warns once per array operation that a signalling nan of this
// machine enters (k * x twice for x, z - line for z); quiet nans pass silently.
TEST(MatrixKept, NanReadingsWarnAsNumpy) {
    const double s = std::numeric_limits<double>::signaling_NaN(), q = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{-100, s, 200, s}, {900, 900, 900, 900}},   {{-100, 0, 200, 300}, {900, s, 800, s}},
        {{s, 0, 200, 300}, {900, s, 800, 900}},      {{q, 0, 200, 300}, {900, q, 800, 900}},
        {{-100, 0, 200, 300}, {900, 950, 800, 1e3}},
    };
    for (const auto& [xs, zs] : cases) {
        const MatrixKept kept = matrix_kept_x(xs, zs, {0.5, 1000}, math);
        EXPECT_EQ(reference::warning_lines(kept.warnings), reference::run({xs, zs}, reference::printing_warnings(R"(
        k = np.float64(0.5); b = np.float64(1000)
        x, z = a0, a1
        distances = np.abs(z - (k * x + b)) / np.sqrt(k ** 2 + 1)
        (distances > 75) & (z < k * x + b) & (np.abs(x) <= 5000)
)")));
    }
}

}  // namespace
