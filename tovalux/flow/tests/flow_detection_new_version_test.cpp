// Every-sixth-profile detection: which profiles are measured, their keys, what a
// node gathers and how the closest key is chosen.
#include "flow/flow_detection_new_version.h"

#include "core/errors.h"
#include "core/tests/raised.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tovalux::flow;

struct KeyRow {
    std::size_t profile;
    const char* key1;
    const char* key2;
};

void PrintTo(const KeyRow& row, std::ostream* os) { *os << "profile " << row.profile; }

class SixthKeys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(SixthKeys, FormulaRoundsToTheShortKeys) {
    EXPECT_TRUE(sixth_is_measured(GetParam().profile));
    EXPECT_EQ(sixth_key1(GetParam().profile), GetParam().key1);
    EXPECT_EQ(sixth_key2(GetParam().profile), GetParam().key2);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SixthKeys,
                         ::testing::Values(KeyRow{9, "0.02", "0.052"}, KeyRow{15, "0.022", "0.054"},
                                           KeyRow{21, "0.024", "0.056"}, KeyRow{27, "0.026", "0.058"},
                                           KeyRow{33, "0.028", "0.06"}, KeyRow{39, "0.03", "0.062"},
                                           KeyRow{45, "0.032", "0.064"}, KeyRow{51, "0.034", "0.066"},
                                           KeyRow{57, "0.036", "0.068"}, KeyRow{63, "0.038", "0.07"},
                                           KeyRow{69, "0.04", "0.072"}, KeyRow{75, "0.042", "0.074"},
                                           KeyRow{81, "0.044", "0.076"}, KeyRow{87, "0.046", "0.078"},
                                           KeyRow{93, "0.048", "0.08"}, KeyRow{99, "0.05", "0.082"}));

TEST(SixthProfiles, OnlyEverySixthFromNineToNinetyNine) {
    std::vector<std::size_t> measured;
    for (std::size_t i = 0; i < 200; ++i)
        if (sixth_is_measured(i)) measured.push_back(i);
    ASSERT_EQ(measured.size(), 16u);
    EXPECT_EQ(measured.front(), 9u);
    EXPECT_EQ(measured.back(), 99u);
}

struct WidthCase {
    const char* why;
    std::vector<double> xs, zs;
    double node1, node2;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.why; }

class SixthWidthsTest : public ::testing::TestWithParam<WidthCase> {};

// Bed line z = 1000 (k = 0): "below" is z < 1000, "far enough" is 1000 - z > 55.
TEST_P(SixthWidthsTest, GathersPointsFarBelowTheBedLine) {
    const WidthCase& c = GetParam();
    SixthWidths w = sixth_profile_widths(c.xs, c.zs, {0.0, 1000.0});
    EXPECT_EQ(w.node1, c.node1) << c.why;
    EXPECT_EQ(w.node2, c.node2) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, SixthWidthsTest,
    ::testing::Values(
        WidthCase{"the target width", {2100, 2500, 3450}, {900, 900, 900}, 1350, 0},
        WidthCase{"distance exactly 55 is not counted", {2100, 2500, 3450}, {900, 945, 944}, 1350, 0},
        WidthCase{"on or above the line is not counted", {2100, 2500, 3450}, {1000, 1100, 900}, 0, 0},
        WidthCase{"window bounds are strict", {-2500, 1500, 2000, 5000}, {900, 900, 900, 900}, 0, 0},
        WidthCase{"between the windows", {1500.5, 2000}, {900, 900}, 0, 0},
        WidthCase{"one point has width 0", {-100}, {900}, 0, 0},
        WidthCase{"node 2 on its own", {-2499, 1499, 3000}, {900, 900, 1000}, 0, 3998},
        WidthCase{"rounded as np.round does, not as round() of a float", {2100, 2132.8415}, {900, 900}, 32.842, 0}));

TEST(SixthChoice, FirstOfEqualDistancesInTableOrder) {
    WidthTable table;
    table.store("0.02", 0);
    table.store("0.052", 1300);
    table.store("0.022", 1400);
    EXPECT_EQ(sixth_choice(table), "0.052");
    table.store("0.054", 1350);
    EXPECT_EQ(sixth_choice(table), "0.054");
}

TEST(SixthChoice, EmptyTableRaisesAsMinDoes) {
    EXPECT_EQ(tovalux::raised([] { sixth_choice(WidthTable{}); }),
              (tovalux::Raised{tovalux::ErrorKind::ValueError, "min() arg is an empty sequence"}));
}

}  // namespace

#include "support/reference_python.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace {

using tovalux::FpWarning;

// Points placed within a few ulps of the 55 threshold and of the bed line itself,
// on sloped lines: every decision must fall as the host's arithmetic makes it. The
// bed line lies near z = 60 so that a step of one ulp in z is finer than one ulp
// of the distance, and the order of the operations decides.
TEST(SixthGather, BoundaryDecisionsMatchTheHost) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> slope(-1e-4, 1e-4), x_at(-2400, 4900);
    std::uniform_int_distribution<int> ulps(-8, 8), which(0, 2);
    for (int round = 0; round < 4; ++round) {
        const double k = round == 0 ? 0.0 : slope(rng), b = 60 + 0.37 * round;
        std::vector<double> xs, zs;
        for (int i = 0; i < 1000; ++i) {
            double x = round == 3 ? std::floor(x_at(rng)) : x_at(rng);
            double line = k * x + b;
            double z = which(rng) == 0 ? line : line - 55 * std::sqrt(k * k + 1);
            for (int u = ulps(rng); u != 0; u += u > 0 ? -1 : 1) z = std::nextafter(z, u > 0 ? 1e9 : -1e9);
            xs.push_back(x);
            zs.push_back(z);
        }
        auto expected = reference::run({xs, zs, {k, b}}, R"(
k = np.float64(a2[0]); b = np.float64(a2[1])
n1, n2 = [], []
for x, z in zip(a0, a1):
    if z < k * x + b:
        if math.fabs(b + k * (x - 0) - z) / math.sqrt(k * k + 1) > 55:
            if 2000 < x < 5000: n1.append(x)
            if -2500 < x < 1500: n2.append(x)
for v in n1: print(float(v).hex())
print('node 2')
for v in n2: print(float(v).hex())
)");
        SixthNodes nodes = sixth_gather(xs, zs, {k, b});
        std::vector<std::string> ours;
        for (double v : nodes.node1) ours.push_back(reference::hex(v));
        ours.push_back("node 2");
        for (double v : nodes.node2) ours.push_back(reference::hex(v));
        EXPECT_EQ(ours, expected) << "k=" << k;
        EXPECT_GT(nodes.node1.size() + nodes.node2.size(), 100u);
    }
}

// NaN readings: the nested helpers compute on numpy float64 scalars. A signalling
// nan of this machine in x warns in straight_line_equation_for_z's k * x; in z it
// only meets the comparison, which warns of nothing; quiet nans pass silently.
TEST(SixthGather, NanReadingsWarnAsNumpy) {
    const double s = std::numeric_limits<double>::signaling_NaN(), q = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{2100, s, 3450, s}, {900, 900, 900, 900}},
        {{2100, 2500, 3450}, {900, s, 900}},
        {{q, 2500, 3450}, {900, q, 900}},
    };
    for (const auto& [xs, zs] : cases) {
        const SixthNodes nodes = sixth_gather(xs, zs, {0.0, 1000.0});
        std::vector<FpWarning> warnings;
        for (const SixthWarning& w : nodes.warnings) {
            EXPECT_EQ(w.helper, SixthWarning::LineZ);
            warnings.push_back(w.warning);
        }
        EXPECT_EQ(reference::warning_lines(warnings), reference::run({xs, zs}, reference::printing_warnings(R"(
        k = np.float64(0.0); b = np.float64(1000.0)
        for x, z in zip(a0, a1):
            if z < k * x + b:
                if math.fabs(b + k * (x - 0) - z) / math.sqrt(k * k + 1) > 55:
                    pass
)")));
    }
}

// Overflows warn in the helper that meets them (numpy: k * x in the line's height,
// then k * (x - 0) and k * k in the distance).
TEST(SixthGather, OverflowsWarnInTheirHelper) {
    const SixthNodes nodes = sixth_gather({1e300}, {-1e300}, {1e200, 0.0});
    std::vector<std::string> texts;
    for (const SixthWarning& w : nodes.warnings)
        texts.push_back((w.helper == SixthWarning::LineZ ? "line: " : "distance: ") +
                        reference::warning_text(w.warning));
    EXPECT_EQ(texts, (std::vector<std::string>{"line: overflow encountered in scalar multiply",
                                               "distance: overflow encountered in scalar multiply",
                                               "distance: overflow encountered in scalar multiply"}));
}

}  // namespace
