// Line fits, distances and the laser level against the host's Python + numpy
// rendering of the same steps, bit for bit, on random profiles.
#include "core/lines.h"
#include "core/errors.h"
#include "core/tests/raised.h"
#include "support/numpy_values.h"
#include "support/plain_numerics.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>

namespace tovalux {
namespace {

// The plain numerics in place of the host's numpy (tests/support/plain_numerics.h), where the last
// bit of numpy's functions plays no part.
PlainNumerics math;

// A scanned profile in millimetres: x ascending along the laser line, z near the
// bed with a tilt, noise and a printed line below it.
PointList random_profile(std::size_t n, unsigned seed, bool rounded) {
    // The seed fixes the profile, so each call with the same n, seed and rounding gives the same
    // points.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    PointList points;
    for (std::size_t i = 0; i < n; ++i) {
        // x runs from -60 in steps of 120/n, each with up to ±0.02 of noise; for n = 2 it is about
        // -60 and 0. The guard on n only stops a division by zero when n is 0.
        double x = -60.0 + 120.0 * static_cast<double>(i) / static_cast<double>(n ? n : 1) + noise(rng);
        // z is a bed at 25.3 tilted by 0.004 per millimetre, with noise, and it drops by 0.2 where
        // x lies within 2 of 10, which is the printed line.
        double z = 25.3 + 0.004 * x + noise(rng) - (std::fabs(x - 10) < 2 ? 0.2 : 0.0);
        points.push_back({x, 12.5, z});
    }
    // The rounded variant scales x and z by 1000 and rounds them to whole numbers, then sends them
    // through both conversion routines, so the fits also see values made by those routines. y is
    // scaled but not rounded.
    return rounded ? to_working_unit_rounded(to_working_unit_elementwise([&] {
        PointList raw = points;
        for (auto& p : raw) p = {std::round(p.x * 1000), p.y * 1000, std::round(p.z * 1000)};
        return raw;
    }()))
                   : points;
}

// The reference fits are written in the script as their closed forms. Each reports its Sx ** 2
// through numpy_value, so the kernels can use the same square the host computed. The second fit
// casts the four sums to float32 before the divisions.
constexpr const char* kLinearFitPy = R"(
def linear_fit(x_list, y_list):
    x = np.array(x_list); y = np.array(y_list); m = len(x)
    Sx = np.sum(x); Sy = np.sum(y); Sxy = np.sum(x * y); Sxx = np.sum(x ** 2)
    numpy_value("power2", Sx, Sx ** 2)
    b = (Sy * Sxx - Sx * Sxy) / (m * Sxx - Sx ** 2)
    k = (m * Sxy - Sx * Sy) / (m * Sxx - Sx ** 2)
    return k, b
def first_layer_detect_linear_fit(a):
    x = a[:, 0]; y = a[:, 2]; m = len(x)
    Sx = np.sum(x); Sy = np.sum(y); Sxy = np.sum(x * y); Sxx = np.sum(x ** 2)
    Sx = Sx.astype(np.float32); Sy = Sy.astype(np.float32); Sxy = Sxy.astype(np.float32); Sxx = Sxx.astype(np.float32)
    numpy_value("float32_power2", Sx, Sx ** 2)
    b = (Sy * Sxx - Sx * Sxy) / (m * Sxx - Sx ** 2)
    k = (m * Sxy - Sx * Sy) / (m * Sxx - Sx ** 2)
    return k, b
warnings.simplefilter('ignore')
)";

// numpy's Sx ** 2 differs from the exact square: the C library's pow for a float64
// sum, numpy's own AVX-512 power for a float32 one where it runs it. The kernels take
// numpy's square (`math`); here the one the reference run printed, with numpy as it
// runs on this machine and with its AVX-512 routines off.
class FitsOnRandomProfiles : public ::testing::TestWithParam<std::tuple<reference::NumpyMode, std::size_t>> {};

TEST_P(FitsOnRandomProfiles, MatchNumpyBitForBit) {
    // Each instance pairs one numpy mode with one profile size, and the mode's environment goes to
    // the host run.
    const auto [mode, n] = GetParam();
    for (bool rounded : {false, true}) {
        // The seed depends only on n, so both numpy modes fit the same profile for a given size.
        PointList profile = random_profile(n, 1000 + static_cast<unsigned>(n), rounded);
        std::vector<double> xs = x_column(profile), zs = z_column(profile);
        reference::NumpyValues numpy;
        // The script prints k and b of each fit as hex. The float32 fit gets a three-column array
        // with zeros as y, matching the x/z layout of the profile points.
        auto expected = numpy.take(reference::run({xs, zs}, std::string(reference::kNumpyValuePy) + kLinearFitPy + R"(
k, b = linear_fit(a0, a1); print(float(k).hex()); print(float(b).hex())
k, b = first_layer_detect_linear_fit(np.column_stack((a0, np.zeros_like(a0), a1)))
print(float(k).hex()); print(float(b).hex())
)",
                                                  "", mode.environment));
        // After `numpy` takes the run's output, only the four printed hex lines may remain. The
        // same object then serves both kernel fits below.
        ASSERT_EQ(expected.size(), 4u);
        LineFit fit = linear_fit(xs, zs, numpy);
        EXPECT_EQ(reference::hex(fit.line.k), expected[0]) << "linear_fit k, n=" << n;
        EXPECT_EQ(reference::hex(fit.line.b), expected[1]) << "linear_fit b, n=" << n;
        // The float32 fit reads the profile's points directly rather than the two columns.
        LineFit fit32 = first_layer_detect_linear_fit(profile, numpy);
        EXPECT_EQ(reference::hex(fit32.line.k), expected[2]) << "float32 fit k, n=" << n;
        EXPECT_EQ(reference::hex(fit32.line.b), expected[3]) << "float32 fit b, n=" << n;
    }
}

// The suite crosses every numpy mode with six sizes. n = 2 is the smallest that keeps the
// denominator nonzero. Test names read as the mode's name, then "_" and n.
INSTANTIATE_TEST_SUITE_P(ProfileSizes, FitsOnRandomProfiles,
                         ::testing::Combine(::testing::ValuesIn(reference::kNumpyModes),
                                            ::testing::Values(2, 3, 9, 130, 2000, 9001)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// One input whose fit denominator m·Sxx − Sx² is zero, together with the warning kind expected
// from both divisions.
struct DegenerateFit {
    const char* name;
    std::vector<double> xs, ys;
    FpWarning::Kind warning;
};

class DegenerateLinearFit : public ::testing::TestWithParam<DegenerateFit> {};

// A zero denominator gives nan (0/0) or inf, with numpy's warning for each division.
TEST_P(DegenerateLinearFit, ReturnsNanOrInfWithWarnings) {
    const DegenerateFit& c = GetParam();
    LineFit fit = linear_fit(c.xs, c.ys, math);
    // There is one warning for b's division and one for k's, and both must be divisions.
    ASSERT_EQ(fit.warnings.size(), 2u);
    for (const FpWarning& w : fit.warnings) {
        EXPECT_EQ(w.kind, c.warning);
        EXPECT_EQ(w.operation, FpWarning::Divide);
    }
    // Every listed case gives 0/0. For one_point (x 2, y 3): m = 1, Sx = 2, Sxx = 4, Sxy = 6, so
    // the denominator is 1·4 − 2² = 0, b's numerator is 3·4 − 2·6 = 0 and k's is 1·6 − 2·3 = 0.
    if (c.warning == FpWarning::Invalid) {
        EXPECT_TRUE(std::isnan(fit.line.k) && std::isnan(fit.line.b));
    } else {
        EXPECT_TRUE(std::isinf(fit.line.k) || std::isinf(fit.line.b));
    }
}

// For all_x_equal, m = 3, Sx = Sxx = 3 and Sy = Sxy = 6, so both numerators and the denominator
// are 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateLinearFit,
    ::testing::Values(DegenerateFit{"no_points", {}, {}, FpWarning::Invalid},
                      DegenerateFit{"one_point", {2.0}, {3.0}, FpWarning::Invalid},
                      DegenerateFit{"all_x_equal", {1.0, 1.0, 1.0}, {1.0, 2.0, 3.0}, FpWarning::Invalid},
                      DegenerateFit{"all_x_equal_two_points", {2.0, 2.0}, {1.0, 5.0}, FpWarning::Invalid}),
    [](const auto& info) { return info.param.name; });

TEST(LinearFit, ExactLineAndBroadcast) {
    // For x 0, 1, 2 and y 1, 3, 5: Sx = 3, Sy = 9, Sxy = 13, Sxx = 5, giving a denominator of 3·5
    // − 9 = 6, b = (45 − 39)/6 = 1 and k = (39 − 27)/6 = 2. Every step is exact, so no warning
    // appears.
    LineFit fit = linear_fit({0, 1, 2}, {1, 3, 5}, math);
    EXPECT_EQ(fit.line.k, 2.0);
    EXPECT_EQ(fit.line.b, 1.0);
    EXPECT_TRUE(fit.warnings.empty());
    // The float32 fit takes x from each point's first coordinate and z from its third, so y = 9
    // has no effect.
    LineFit fit32 = first_layer_detect_linear_fit({{0, 9, 1}, {1, 9, 3}, {2, 9, 5}}, math);
    EXPECT_EQ(fit32.line.k, 2.0);
    EXPECT_EQ(fit32.line.b, 1.0);
    // Columns of different lengths raise numpy's broadcast ValueError, and the message, including
    // its trailing space, must match.
    EXPECT_EQ(raised([] {
                  linear_fit({1, 2}, {1, 2, 3}, math);
              }),
              (Raised{ErrorKind::ValueError, "operands could not be broadcast together with shapes (2,) (3,) "}));
}

struct Distance {
    const char* name;
    double k, h, x, y, expected;
};

class EuclideanDistance : public ::testing::TestWithParam<Distance> {};

// All three forms compute |h + k·x − y| / √(k² + 1). The vector form is fed one-element columns
// and must give the same bits as the scalar forms.
TEST_P(EuclideanDistance, PerpendicularAndUnsigned) {
    const Distance& c = GetParam();
    EXPECT_EQ(euclidean_distance(c.k, c.h, c.x, c.y), c.expected);
    EXPECT_EQ(euclidean_distance_xy(c.k, c.h, c.x, c.y), c.expected);
    EXPECT_EQ(euclidean_distance_jiasu(c.k, c.h, {c.x}, {c.y}), std::vector<double>{c.expected});
}

// For "above", 1 + 0.5·2 − 3 = −1, so the distance is 1/√1.25. "mirror_below" gives +1 and the
// same distance. For flat_bed, |1000 − 945|/1 = 55. For diagonal, 1/√2.
INSTANTIATE_TEST_SUITE_P(Cases, EuclideanDistance,
                         ::testing::Values(Distance{"above", 0.5, 1.0, 2.0, 3.0, 0.8944271909999159},
                                           Distance{"mirror_below", 0.5, 1.0, 2.0, 1.0, 0.8944271909999159},
                                           Distance{"on_the_line", 2.0, 1.0, 1.0, 3.0, 0.0},
                                           Distance{"flat_bed_raw_unit", 0, 1000, 7, 945, 55.0},
                                           Distance{"diagonal", 1, 0, 1, 0, 0.7071067811865475}),
                         [](const auto& info) { return info.param.name; });

// The vector distances are checked against numpy's array expression. The heights are checked
// against k·a0 + h. The scalar distance is checked against Python's math module, row by row.
TEST(Distances, MatchNumpyOnRandomProfile) {
    PointList profile = random_profile(2000, 5, true);
    std::vector<double> xs = x_column(profile), zs = z_column(profile);
    const double k = 0.0041, b = 25.29;
    auto expected = reference::run({xs, zs}, R"(
k = np.float64(0.0041); h = np.float64(25.29)
d = np.abs(h + k * (a0 - 0) - a1) / np.sqrt(k * k + 1)
y = k * a0 + h
s = [math.fabs(h + k * (x - 0) - z) / math.sqrt(k * k + 1) for x, z in zip(a0.tolist(), a1.tolist())]
for v in list(d) + list(y) + s: print(float(v).hex())
)");
    const std::size_t n = xs.size();
    // The host prints three blocks of n lines: numpy distances, then heights, then the math-module
    // distances.
    ASSERT_EQ(expected.size(), 3 * n);
    std::vector<double> distances = euclidean_distance_jiasu(k, b, xs, zs);
    std::vector<double> heights = straight_line_equation_for_y(k, b, xs);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(reference::hex(distances[i]), expected[i]) << "row " << i;
        ASSERT_EQ(reference::hex(heights[i]), expected[n + i]) << "row " << i;
        ASSERT_EQ(reference::hex(euclidean_distance(k, b, xs[i], zs[i])), expected[2 * n + i]) << "row " << i;
    }
}

TEST(StraightLine, ProductThenSum) {
    // The product k·x is formed first and h is added after, which fixes the rounding: 2·3 + 1 = 7.
    EXPECT_EQ(straight_line_equation_for_y(2.0, 1.0, 3.0), 7.0);
    EXPECT_EQ(straight_line_equation_for_y(2.0, 1.0, std::vector<double>{0.0, 1.0}), (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(straight_line_equation_for_z(2, 5, 3), 11.0);
}

struct Level {
    const char* name;
    std::size_t n;
    double sign;
    double expected;
};

class LaserLevel : public ::testing::TestWithParam<Level> {};

// z = 1000 + i for the point of index i: which values the window takes.
TEST_P(LaserLevel, WindowAroundTheMiddle) {
    const Level& c = GetParam();
    std::vector<double> z;
    for (std::size_t i = 0; i < c.n; ++i) z.push_back(c.sign * (1000.0 + static_cast<double>(i)));
    EXPECT_EQ(laser_level(z), c.expected);
}

// Below 30 points the slice start c − 15 is negative and counts from the end. For n = 20, c = 10,
// the start is −5 and the mean of the last five is 1.017. For n = 29 it is −1, leaving only 1.028.
// For n = 10 and n = 1 the start reaches past the front, so all points are used.
INSTANTIATE_TEST_SUITE_P(Cases, LaserLevel,
                         ::testing::Values(Level{"forty_points", 40, 1, 1.0195}, Level{"negated_z", 40, -1, 1.0195},
                                           Level{"one_point", 1, 1, 1.0}, Level{"ten_points_all", 10, 1, 1.0045},
                                           Level{"twenty_points_last_five", 20, 1, 1.017},
                                           Level{"twenty_nine_points_last_one", 29, 1, 1.028},
                                           Level{"thirty_points_all", 30, 1, 1.0145}),
                         [](const auto& info) { return info.param.name; });

TEST(LaserLevel, EmptyListDividesByZero) {
    // An empty list gives an empty window, and sum(w)/len(w) divides by zero as Python does.
    EXPECT_EQ(raised([] { laser_level({}); }), (Raised{ErrorKind::ZeroDivisionError, "division by zero"}));
}

TEST(LaserLevel, MatchesHostOnRandomReadings) {
    std::mt19937_64 rng(11);
    // The whole-number readings are truncated by int() in the reference, so they pass through
    // unchanged.
    std::uniform_int_distribution<int> reading(20000, 30000);
    // Sizes 5, 17 and 31 have a window start that falls before or at the front. 2000 has a full
    // window of 30 in the middle.
    for (std::size_t n : {5u, 17u, 31u, 2000u}) {
        std::vector<double> z;
        for (std::size_t i = 0; i < n; ++i) z.push_back(reading(rng));
        auto expected = reference::run({z}, R"(
z = [abs(int(v)) / 1000 for v in a0.tolist()]
c = len(z) // 2; w = z[c - 15:c + 15]
print(round(sum(w) / len(w), 4).hex())
)");
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(reference::hex(laser_level(z)), expected[0]) << "n=" << n;
    }
}

}  // namespace
}  // namespace tovalux

namespace tovalux {
namespace {

// `why` names the case. `widths` gives the integer bit widths of the columns. `closed_form`
// chooses between the closed-form fit and the float32 fit. `exact` is the expected answer.
struct IntFitCase {
    const char* why;
    std::vector<double> xs, ys;
    IntWidths widths;
    bool closed_form;
    bool exact;
};

class IntFit : public testing::TestWithParam<IntFitCase> {};

TEST_P(IntFit, ExactOnlyWhereNothingWrapsOrRounds) {
    const IntFitCase& c = GetParam();
    // int_fit_exact must be true only when no product or sum overflows its width and no step
    // leaves the exactly representable doubles.
    EXPECT_EQ(int_fit_exact(c.xs, c.ys, c.widths, c.closed_form), c.exact) << c.why;
}

const double k2p26 = 67108864.0;  // 2**26: its square is 2**52

// int8 wraps because 12·11 = 132 exceeds 127, while 11·11 = 121 fits. At 32 bits, 40000² + 40000²
// = 3.2e9 exceeds 2³¹ − 1. In the closed form with 1e5, 2e5 and 3e5, Sy·Sxx = 6e5·1.4e11 = 8.4e16,
// past 2⁵³. Cases are named by index.
INSTANTIATE_TEST_SUITE_P(
    Columns, IntFit,
    testing::Values(
        IntFitCase{"small ints", {0, 1, 2, 3}, {5, 7, 9, 11}, {64, 64}, true, true},
        IntFitCase{"square at 2**53 is no exact double", {k2p26 * 1.5}, {1}, {64, 64}, false, false},
        IntFitCase{"square below 2**53", {k2p26}, {1}, {64, 64}, false, true},
        IntFitCase{"int8 product wraps at 128", {12}, {11}, {8, 64}, false, false},
        IntFitCase{"int8 product below 128", {11}, {11}, {8, 64}, false, true},
        IntFitCase{"32-bit sums wrap", {40000, 40000}, {1, 1}, {32, 32}, false, false},
        IntFitCase{"the closed form's products leave the exact doubles",
                   {1e5, 2e5, 3e5},
                   {1e5, 2e5, 3e5},
                   {64, 64},
                   true,
                   false},
        IntFitCase{
            "the float32 fit has no closed form in ints", {1e5, 2e5, 3e5}, {1e5, 2e5, 3e5}, {64, 64}, false, true},
        IntFitCase{"columns of other lengths broadcast", {1, 2}, {1}, {64, 64}, true, false}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

}  // namespace
}  // namespace tovalux
