// The bed line's rows and the levelling transform, against numpy's rendering of
// the same steps.
#include "core/errors.h"
#include "core/levelling.h"
#include "reference/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tovalux {
namespace {

// The C library in place of the host's numpy (core/numpy_math.h).
tovalux::LibmMath math;

PointList line_profile(std::size_t n, double k, double b) {
    PointList profile;
    for (std::size_t i = 0; i < n; ++i) {
        double x = static_cast<double>(i) * 50.0 - 20000.0;
        profile.push_back({x, 7000.0, k * x + b});
    }
    return profile;
}

TEST(BedLineFit, LeavesOutFiftyPointsAtEachEnd) {
    PointList profile = line_profile(102, 0.0, 25000.0);
    for (std::size_t i = 0; i < 50; ++i) profile[i].z = profile[101 - i].z = 1e9;  // far off, no influence
    profile[50] = {100.0, 0.0, 300.0};
    profile[51] = {200.0, 0.0, 500.0};
    BedLineRows rows = bed_line_rows(profile);
    EXPECT_EQ(rows.xs, (std::vector<double>{100.0, 200.0}));
    EXPECT_EQ(rows.zs, (std::vector<double>{300.0, 500.0}));
    LineKb line = bed_line_fit(profile, least_squares_line);
    EXPECT_DOUBLE_EQ(line.k, 2.0);
    EXPECT_DOUBLE_EQ(line.b, 100.0);
}

TEST(BedLineFit, HundredPointsOrFewerRaiseTypeError) {
    for (std::size_t n : {0u, 1u, 100u}) {
        bool fitted = false;
        try {
            bed_line_fit(line_profile(n, 1, 0), [&](const auto&, const auto&) {
                fitted = true;
                return LineKb{};
            });
            FAIL() << "no error for " << n << " points";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::TypeError);
            EXPECT_STREQ(e.what(), "expected non-empty vector for x");
        }
        EXPECT_FALSE(fitted);
    }
}

TEST(BedLineFit, PlainFitFindsTheLine) {
    LineKb line = bed_line_fit(line_profile(400, 2.0, 5.0), least_squares_line);
    EXPECT_NEAR(line.k, 2.0, 1e-12);
    EXPECT_NEAR(line.b, 5.0, 1e-6);
}

struct Level {
    const char* name;
    std::vector<double> xs, zs;
    double k, b;
    std::vector<double> expected_xs, expected_zs;
};

class Transformed : public ::testing::TestWithParam<Level> {};

TEST_P(Transformed, MakesTheBedLineTheAxis) {
    const Level& c = GetParam();
    LevelledColumns levelled = transformed(c.xs, c.zs, c.k, c.b, math);
    ASSERT_EQ(levelled.xs.size(), c.expected_xs.size());
    for (std::size_t i = 0; i < c.expected_xs.size(); ++i) {
        EXPECT_NEAR(levelled.xs[i], c.expected_xs[i], 1e-12) << i;
        EXPECT_NEAR(levelled.zs[i], c.expected_zs[i], 1e-12) << i;
    }
}

const double kHalfRoot2 = std::sqrt(0.5);

INSTANTIATE_TEST_SUITE_P(
    Cases, Transformed,
    ::testing::Values(Level{"flat_bed_shifts_z", {1, 2, 3}, {6, 5, 4}, 0, 5, {1, 2, 3}, {1, 0, -1}},
                      Level{"point_below_45_degree_line", {1}, {0}, 1, 0, {kHalfRoot2}, {-kHalfRoot2}},
                      Level{"point_on_the_line", {0, 3}, {2, 8}, 2, 2, {0, 3 * std::sqrt(5.0)}, {0, 0}},
                      Level{"empty", {}, {}, 0.3, 7, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(Transformed, DifferentLengthsRaiseValueError) {
    try {
        transformed({1, 2, 3}, {1, 2}, 0, 0, math);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ValueError);
        EXPECT_STREQ(e.what(),
                     "all the input array dimensions except for the concatenation axis must match exactly, but "
                     "along dimension 0, the array at index 0 has size 3 and the array at index 1 has size 2");
    }
}

// numpy's np.dot may use fused multiply-add on this machine; the levelled values
// agree to within an ulp or two of the raw coordinates.
TEST(Transformed, AgreesWithNumpyOnRawProfile) {
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> noise(-30, 30);
    std::vector<double> xs, zs;
    for (int i = 0; i < 2000; ++i) {
        xs.push_back(-60000 + 60 * i);
        zs.push_back(std::round(25300 + 0.004 * xs.back() + noise(rng)));
    }
    const double k = 0.0040123, b = 25301.5;
    auto expected = reference::run({xs, zs}, R"(
k = np.float64(0.0040123); b = np.float64(25301.5)
theta = np.arctan(k)
r = np.array([[np.cos(theta), -np.sin(theta)], [np.sin(theta), np.cos(theta)]])
t = np.dot(np.column_stack((a0, a1)) + np.array([0, -b]), r)
for v in list(t[:, 0]) + list(t[:, 1]): print(float(v).hex())
)");
    ASSERT_EQ(expected.size(), 2 * xs.size());
    LevelledColumns levelled = transformed(xs, zs, k, b, math);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        EXPECT_NEAR(levelled.xs[i], std::strtod(expected[i].c_str(), nullptr), 1e-10);
        EXPECT_NEAR(levelled.zs[i], std::strtod(expected[xs.size() + i].c_str(), nullptr), 1e-10);
    }
}

}  // namespace
}  // namespace tovalux
