// The bed line's rows and the levelling transform, against numpy's rendering of
// the same steps.
#include "core/levelling.h"
#include "core/errors.h"
#include "core/tests/raised.h"
#include "support/numpy_values.h"
#include "support/plain_numerics.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tovalux {
namespace {

// The plain numerics in place of the host's numpy (tests/support/plain_numerics.h).
tovalux::PlainNumerics plain_math;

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
        const Raised error = raised([&] {
            bed_line_fit(line_profile(n, 1, 0), [&](const auto&, const auto&) {
                fitted = true;
                return LineKb{};
            });
        });
        EXPECT_EQ(error, (Raised{ErrorKind::TypeError, "expected non-empty vector for x"})) << n << " points";
        EXPECT_FALSE(fitted);
    }
}

TEST(BedLineFit, PlainFitFindsTheLine) {
    LineKb line = bed_line_fit(line_profile(400, 2.0, 5.0), least_squares_line);
    EXPECT_NEAR(line.k, 2.0, 1e-12);
    EXPECT_NEAR(line.b, 5.0, 1e-6);
}

struct LevelledCase {
    const char* name;
    std::vector<double> xs, zs;
    double k, b;
    std::vector<double> expected_xs, expected_zs;
};

class Transformed : public ::testing::TestWithParam<LevelledCase> {};

TEST_P(Transformed, MakesTheBedLineTheAxis) {
    const LevelledCase& c = GetParam();
    LevelledColumns levelled = transformed(c.xs, c.zs, c.k, c.b, plain_math);
    ASSERT_EQ(levelled.xs.size(), c.expected_xs.size());
    for (std::size_t i = 0; i < c.expected_xs.size(); ++i) {
        EXPECT_NEAR(levelled.xs[i], c.expected_xs[i], 1e-12) << i;
        EXPECT_NEAR(levelled.zs[i], c.expected_zs[i], 1e-12) << i;
    }
}

const double kHalfRoot2 = std::sqrt(0.5);

INSTANTIATE_TEST_SUITE_P(
    Cases, Transformed,
    ::testing::Values(LevelledCase{"flat_bed_shifts_z", {1, 2, 3}, {6, 5, 4}, 0, 5, {1, 2, 3}, {1, 0, -1}},
                      LevelledCase{"point_below_45_degree_line", {1}, {0}, 1, 0, {kHalfRoot2}, {-kHalfRoot2}},
                      LevelledCase{"point_on_the_line", {0, 3}, {2, 8}, 2, 2, {0, 3 * std::sqrt(5.0)}, {0, 0}},
                      LevelledCase{"empty", {}, {}, 0.3, 7, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(Transformed, WarnsOfWhatTheTranslationRaises) {
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(transformed({1, inf, quiet}, {quiet, 2, -inf}, 0.1, 5, plain_math).warnings.empty());
    // One operation over every row: one warning however many nans it meets.
    for (const auto& [xs, zs] : {std::pair<std::vector<double>, std::vector<double>>{{signalling, 1}, {2, 3}},
                                 {{1, 2}, {signalling, signalling}}}) {
        const LevelledColumns levelled = transformed(xs, zs, 0.1, 5, plain_math);
        ASSERT_EQ(levelled.warnings.size(), 1u);
        EXPECT_EQ(levelled.warnings[0].kind, FpWarning::Invalid);
        EXPECT_EQ(levelled.warnings[0].operation, FpWarning::Add);
        EXPECT_TRUE(std::isnan(levelled.xs[0]) || std::isnan(levelled.zs[0]));
    }
}

TEST(Transformed, DifferentLengthsRaiseValueError) {
    EXPECT_EQ(raised([] {
                  transformed({1, 2, 3}, {1, 2}, 0, 0, plain_math);
              }),
              (Raised{ErrorKind::ValueError,
                      "all the input array dimensions except for the concatenation axis must match exactly, but "
                      "along dimension 0, the array at index 0 has size 3 and the array at index 1 has size 2"}));
}

// numpy warns of the translation alone: once for a signalling nan of this machine
// in x or z, once for an overflow; a quiet nan passes silently.
TEST(Transformed, TranslationWarnsAsNumpy) {
    const double s = std::numeric_limits<double>::signaling_NaN(), q = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> xs, zs;
        double b;
    };
    const std::vector<Case> cases = {
        {{1, s, 3}, {4, 5, 6}, 2}, {{1, 2, 3}, {4, s, s}, 2},          {{s, 2, 3}, {4, 5, s}, 2},
        {{1, q, 3}, {q, 5, 6}, 2}, {{1, 2, 3}, {4, 1e308, 6}, -1e308}, {{1, 2, 3}, {4, 5, 6}, 2},
    };
    for (const Case& c : cases) {
        const LevelledColumns levelled = transformed(c.xs, c.zs, 0.25, c.b, plain_math);
        EXPECT_EQ(reference::warning_lines(levelled.warnings),
                  reference::run({c.xs, c.zs, {c.b}}, reference::printing_warnings(R"(
        k = np.float64(0.25); b = np.float64(a2[0])
        theta = np.arctan(k)
        rotation_matrix = np.array([[np.cos(theta), -np.sin(theta)], [np.sin(theta), np.cos(theta)]])
        np.dot(np.column_stack((a0, a1)) + np.array([0, -b]), rotation_matrix)
)")));
    }
}

// ---- bit for bit against numpy, whatever routines numpy picks ----------------
//
// numpy's arctan, cos and sin differ from the C library's in the last bit where
// numpy runs its AVX-512 routines. The kernel takes them from numpy (`plain_math`); here
// it takes the values the reference run printed, once with numpy as it runs on this
// machine and once with its AVX-512 routines off, and must then give numpy's
// levelled profile bit for bit.

// numpy's levelling of the profiles in a0 (x) and a1 (z), one after the other:
// profile j has a2[j] points, bed line k = a3[j], b = a4[j]. Its np.dot is written
// out as the reference BLAS computes it, each product and sum one numpy operation
// (each rounded on its own), so that the values are the kernel's whatever BLAS this
// machine's numpy runs; which BLAS the module leaves np.dot to is the binding's
// choice (binding/blas_choice.h), tested with the module. Every operation is
// elementwise, so the profiles are levelled all at once: each point meets its own
// profile's values, in the order a profile's own levelling takes them.
// Written: numpy's arctan of a3 (theta), its cos and sin of theta, then the levelled
// points, x and z of each in turn.
const char* const kLevelPy = R"(
counts = a2.astype(int)
theta = np.arctan(a3)
c, s = np.cos(theta), np.sin(theta)
written(theta); written(c); written(s)
# Per point: rotation_matrix = [[c, -s], [s, c]], translation_vector = [0, -b].
c, s, b = np.repeat(c, counts), np.repeat(s, counts), np.repeat(a4, counts)
x, z = a0 + 0.0, a1 + -b
written(np.column_stack(((0.0 + x * c) + z * s, (0.0 + x * -s) + z * c)))
)";
struct Bed {
    const char* name;
    double k, b;
};

struct Profiles {
    std::vector<double> xs, zs, counts, ks, bs;
    void add(const std::vector<double>& x, const std::vector<double>& z, double k, double b) {
        xs.insert(xs.end(), x.begin(), x.end());
        zs.insert(zs.end(), z.begin(), z.end());
        counts.push_back(static_cast<double>(x.size()));
        ks.push_back(k);
        bs.push_back(b);
    }
};

// Levels every profile with the numpy values of the run and compares the bits.
// Returns the number of differing values (each reported up to `report`).
std::size_t compare_with_numpy(const Profiles& p, const reference::NumpyMode& mode, std::size_t report) {
    const auto written = reference::run_written({p.xs, p.zs, p.counts, p.ks, p.bs}, kLevelPy, mode.environment);
    if (written.size() != 4) {
        ADD_FAILURE() << "the reference wrote " << written.size() << " arrays, not 4";
        return 1;
    }
    reference::NumpyValues numpy;
    numpy.add("arctan", p.ks, written[0]);
    numpy.add("cos", written[0], written[1]);
    numpy.add("sin", written[0], written[2]);
    const std::vector<double>& expected = written[3];
    EXPECT_EQ(expected.size(), 2 * p.xs.size());
    std::size_t start = 0, differing = 0;
    for (std::size_t j = 0; j < p.ks.size() && 2 * p.xs.size() == expected.size(); ++j) {
        const auto n = static_cast<std::size_t>(p.counts[j]);
        std::vector<double> xs(p.xs.begin() + start, p.xs.begin() + start + n);
        std::vector<double> zs(p.zs.begin() + start, p.zs.begin() + start + n);
        LevelledColumns levelled = transformed(xs, zs, p.ks[j], p.bs[j], numpy);
        for (std::size_t i = 0; i < n; ++i) {
            for (auto [got, want] : {std::pair{levelled.xs[i], expected[2 * (start + i)]},
                                     std::pair{levelled.zs[i], expected[2 * (start + i) + 1]}}) {
                if (std::memcmp(&got, &want, sizeof got) == 0) continue;
                if (++differing <= report)
                    ADD_FAILURE() << "k " << reference::hex(p.ks[j]) << ", point " << i << ": " << reference::hex(got)
                                  << " != " << reference::hex(want);
            }
        }
        start += n;
    }
    return differing;
}

class LevelledLikeNumpy : public ::testing::TestWithParam<reference::NumpyMode> {};

// Raw profiles of 2,000 points over tilted beds, from flat to steeper than 45
// degrees, with a point on the line at x = 0 and a -0.0.
TEST_P(LevelledLikeNumpy, OnTiltedBeds) {
    const Bed beds[] = {{"flat", 0.0, 25300},
                        {"rising_4_um_per_mm", 0.0040123, 25301.5},
                        {"falling", -0.0043, 9000.25},
                        {"one_in_eighty", 0.0123456789, -120.5},
                        {"steep", 0.37, 30000},
                        {"beyond_45_degrees", -1.7, 12.75},
                        {"nearly_upright", 23.5, -4000},
                        {"hair_tilt", 3e-9, 25300},
                        {"negative_zero_slope", -0.0, 0}};
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> noise(-30, 30);
    Profiles profiles;
    for (const Bed& bed : beds) {
        std::vector<double> xs, zs;
        for (int i = 0; i < 2000; ++i) {
            xs.push_back(-60000 + 60 * i);
            zs.push_back(std::round(bed.b + bed.k * xs.back() + noise(rng)));
        }
        xs[1000] = 0.0, zs[1000] = bed.b;  // on the line
        xs[1001] = -0.0;
        profiles.add(xs, zs, bed.k, bed.b);
    }
    EXPECT_EQ(compare_with_numpy(profiles, GetParam(), 10), 0u);
}

// 100,000 random bed lines (slopes from 1e-8 to 100, either sign), two points each.
TEST_P(LevelledLikeNumpy, RandomBedLines) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1, 1), exponent(-8, 2);
    Profiles profiles;
    for (int j = 0; j < 100'000; ++j) {
        const double k = unit(rng) * std::pow(10.0, exponent(rng));
        const double b = unit(rng) * 30000;
        std::vector<double> xs{unit(rng) * 60000, unit(rng) * 60000};
        std::vector<double> zs{b + k * xs[0] + unit(rng) * 300, b + k * xs[1] + unit(rng) * 300};
        profiles.add(xs, zs, k, b);
    }
    EXPECT_EQ(compare_with_numpy(profiles, GetParam(), 10), 0u);
}

INSTANTIATE_TEST_SUITE_P(NumpyModes, LevelledLikeNumpy, ::testing::ValuesIn(reference::kNumpyModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovalux
