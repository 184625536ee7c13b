// The flow vocabulary against the host: key texts as str(round(v, 3)) gives them for
// every formula the forms use, the width table's order and tie rules, node widths.
#include "flow/vocabulary.h"
#include "flow/select_line.h"

#include "core/errors.h"

#include "core/tests/raised.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tovalux::flow::WidthTable;

// Line n's value is rounded to three decimals, so a trailing zero drops: n = 5 gives "0.03", not
// "0.030".
TEST(LineKey, ShortFormOfEveryLine) {
    const char* expected[] = {"0.02",  "0.022", "0.024", "0.026", "0.028", "0.03",  "0.032", "0.034",
                              "0.036", "0.038", "0.04",  "0.042", "0.044", "0.046", "0.048", "0.05",
                              "0.052", "0.054", "0.056", "0.058", "0.06",  "0.062", "0.064", "0.066",
                              "0.068", "0.07",  "0.072", "0.074", "0.076", "0.078", "0.08",  "0.082"};
    for (int n = 0; n < tovalux::flow::kLineCount; ++n) EXPECT_EQ(tovalux::flow::line_key(n), expected[n]) << n;
}

// The two forms differ only where 20 + 2n is a multiple of ten: n = 0, 5, 10, 15, 20, 25, 30,
// which makes seven.
TEST(LineKey, ThreeDecimalFormDiffersOnlyAtTens) {
    int differing = 0;
    for (int n = 0; n < tovalux::flow::kLineCount; ++n) {
        std::string three = tovalux::flow::line_key_three_decimals(n);
        // 20 + 2n stays within 20..82, so the padded text is always "0." plus three digits.
        ASSERT_EQ(three.size(), 5u) << three;
        // Both spellings must read back to the same number, so a key in either form names the same
        // line.
        EXPECT_EQ(tovalux::flow::key_value(three), tovalux::flow::key_value(tovalux::flow::line_key(n)));
        differing += three != tovalux::flow::line_key(n);
    }
    EXPECT_EQ(differing, 7);
    EXPECT_EQ(tovalux::flow::line_key_three_decimals(0), "0.020");
    EXPECT_EQ(tovalux::flow::line_key_three_decimals(31), "0.082");
}

// Each form's key formula, evaluated in the same order as the form does, against
// the host's str(round(..., 3)) of the same expression.
struct Formula {
    const char* name;
    const char* host_expression;  // over the loop variable i
    // The C++ evaluation of host_expression, in the same operation order, so the double matches
    // the host's bit for bit.
    double (*value)(int);
    // How many values of the loop variable both sides run.
    int count;
};

// The parser forms round the step before adding, so the sum can carry float noise that pa_key must
// round away. The matrix form runs 240 values, well past the 32 printed lines.
const Formula kFormulas[] = {
    {"every sixth profile, node 1", "0.02 + 0.002 * (i * 6) / 6", [](int i) { return 0.02 + 0.002 * (i * 6) / 6; }, 40},
    {"every sixth profile, node 2", "0.052 + 0.002 * (i * 6) / 6", [](int i) { return 0.052 + 0.002 * (i * 6) / 6; },
     40},
    {"parser form, node 1", "0.02 + round(0.002 * i, 3)",
     [](int j) { return 0.02 + tovalux::python_round(0.002 * j, 3); }, 120},
    {"parser form, node 2", "0.052 + round(0.002 * i, 3)",
     [](int j) { return 0.052 + tovalux::python_round(0.002 * j, 3); }, 120},
    {"matrix form", "0.02 + i * 0.002", [](int n) { return 0.02 + n * 0.002; }, 240},
};

class KeyFormula : public testing::TestWithParam<Formula> {};

TEST_P(KeyFormula, MatchesHostText) {
    const Formula& f = GetParam();
    // One host line per i: the key text, then the repr of the unrounded value, joined by print's
    // single space.
    auto expected = reference::run(std::string("for i in range(") + std::to_string(f.count) + "): print(str(round(" +
                                   f.host_expression + ", 3)), repr(" + f.host_expression + "))\n");
    // A different line count means the script failed or printed extra lines, and the per-line
    // comparison below would misalign.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(f.count));
    for (int i = 0; i < f.count; ++i) {
        double v = f.value(i);
        // The space mirrors print's separator, so one comparison checks both pa_key and
        // float_text.
        std::string got = tovalux::flow::pa_key(v) + " " + tovalux::flow::float_text(v);
        EXPECT_EQ(got, expected[i]) << f.name << ", i=" << i;
    }
}

// Formula names hold spaces and commas, which gtest does not accept in parameter names, so the
// index is used instead.
INSTANTIATE_TEST_SUITE_P(Forms, KeyFormula, testing::ValuesIn(kFormulas),
                         [](const auto& info) { return "formula" + std::to_string(info.index); });

TEST(FloatText, RandomDoublesMatchHostReprAndRound) {
    // A fixed seed gives the same values on every run, so a failure reproduces.
    std::mt19937_64 rng(2026);
    // The fixed edge values are: both zeros, the smallest subnormal and the largest double, 1e15
    // and 1e16 around the switch to exponent notation, 1e-4 and 1e-5 around the lower switch, and
    // values near third-decimal ties for round.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  1e16,
                                  1e15,
                                  9999999999999998.0,
                                  1e-4,
                                  1e-5,
                                  0.0001234,
                                  123456789.125,
                                  5e-324,
                                  1.7976931348623157e308,
                                  0.0625,
                                  0.0005,
                                  -0.0004,
                                  2.675,
                                  1.0005,
                                  std::ldexp(1.0, -20),
                                  std::ldexp(1.0, 60)};
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-30, 30);
    // ldexp spreads the magnitudes over roughly 2^-30 to 2^30, which crosses the 1e-4 switch to
    // exponent notation.
    for (int i = 0; i < 400; ++i) values.push_back(std::ldexp(unit(rng), scale(rng)));
    // Thousandths plus 0.0005 land next to a halfway point between thousandths, where round(v, 3)
    // depends on the exact binary value.
    for (int i = 0; i < 200; ++i) values.push_back(std::round(unit(rng) * 1e6) / 1e3 + 0.0005);  // near ties
    std::string input;
    for (double v : values) {
        char hex[64];
        // %a writes each double exactly and float.fromhex reads back the same bits, so both sides
        // round and print the identical value.
        std::snprintf(hex, sizeof hex, "%a ", v);
        input += hex;
    }
    // The hex texts travel inside a triple-quoted string and are split on white space, one per
    // value, in the order of values.
    auto expected =
        reference::run(std::string("values = '''") + input + "'''.split()\n" +
                       "for line in values:\n    v = float.fromhex(line)\n    print(repr(v), repr(round(v, 3)))\n");
    ASSERT_EQ(expected.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        double v = values[i];
        // The second field checks python_round against the host's round, besides float_text
        // against repr.
        std::string got =
            tovalux::flow::float_text(v) + " " + tovalux::flow::float_text(tovalux::python_round(v, 3));
        // hexfloat shows the exact failing input, which a decimal print could hide.
        EXPECT_EQ(got, expected[i]) << std::hexfloat << v;
    }
}

TEST(FloatText, NonFinite) {
    EXPECT_EQ(tovalux::flow::float_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(tovalux::flow::float_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(tovalux::flow::float_text(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(KeyValue, ReadsKeysAndRefusesOtherText) {
    // With or without the trailing zero, a key reads to one value.
    EXPECT_EQ(tovalux::flow::key_value("0.040"), tovalux::flow::key_value("0.04"));
    // Blanks around the key are allowed, as the host's float() allows them.
    EXPECT_EQ(tovalux::flow::key_value(" 0.082 "), 0.082);
    // The message quotes the text exactly as given.
    EXPECT_EQ(tovalux::raised([] { tovalux::flow::key_value("0.0x"); }),
              (tovalux::Raised{tovalux::ErrorKind::ValueError, "could not convert string to float: '0.0x'"}));
}

TEST(WidthTable, OverwriteKeepsFirstPlace) {
    WidthTable table;
    table.store("0.02", 1.0);
    table.store("0.052", 2.0);
    table.store("0.022", 3.0);
    // Storing "0.052" again replaces 2.0 with 4.0 but leaves the key second, ahead of "0.022".
    table.store("0.052", 4.0);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.entries()[1].key, "0.052");
    EXPECT_EQ(table.entries()[1].width, 4.0);
    EXPECT_EQ(*table.find("0.052"), 4.0);
    // A key never stored gives null, not a default width.
    EXPECT_EQ(table.find("0.054"), nullptr);
}

struct Choice {
    const char* name;
    std::vector<std::pair<const char*, double>> entries;
    double target;
    const char* by_min;   // nullptr: ValueError
    const char* by_scan;  // nullptr: nothing taken
};

using vorlen_testing::kNaN;

// Worked cases: for target 1.35, the distances 0.35, about 0.05 and 0.15 pick "0.052"; 1.25 and
// 1.75 are both exactly 0.25 from 1.5, so the first stored wins; in the all-zero case every
// distance is 1.35, so the first entry stays.
const Choice kChoices[] = {
    {"closest wins", {{"0.02", 1.0}, {"0.052", 1.3}, {"0.022", 1.5}}, 1.35, "0.052", "0.052"},
    {"tie goes to the first stored", {{"0.02", 1.25}, {"0.052", 1.75}}, 1.5, "0.02", "0.02"},
    {"exact tie in ints", {{"0.02", 1300}, {"0.052", 1400}, {"0.022", 1350}}, 1350, "0.022", "0.022"},
    {"all zero: the first", {{"0.02", 0}, {"0.052", 0}, {"0.022", 0}}, 1.35, "0.02", "0.02"},
    {"NaN first stays for min", {{"0.02", kNaN}, {"0.052", 1.35}}, 1.35, "0.02", "0.052"},
    {"NaN later is never taken", {{"0.02", 1.0}, {"0.052", kNaN}}, 1.35, "0.02", "0.02"},
    {"only NaN", {{"0.02", kNaN}}, 1.35, "0.02", nullptr},
    {"empty", {}, 1.35, nullptr, nullptr},
};

class ClosestWidth : public testing::TestWithParam<Choice> {};

TEST_P(ClosestWidth, MinAndScan) {
    const Choice& c = GetParam();
    WidthTable table;
    for (auto& [key, width] : c.entries) table.store(key, width);
    if (c.by_min) {
        EXPECT_EQ(table.closest(c.target).key, c.by_min);
    } else {
        EXPECT_EQ(tovalux::raised([&] { table.closest(c.target); }),
                  (tovalux::Raised{tovalux::ErrorKind::ValueError, "min() arg is an empty sequence"}));
    }
    // Line selection's scan over the same widths: from an infinite distance, an
    // entry taken only when strictly nearer, so never at a NaN (or infinite) distance.
    std::vector<double> widths;
    // Widths go in the table's insertion order, so the scan's index maps straight back to
    // entries().
    for (const WidthTable::Entry& entry : table) widths.push_back(entry.width);
    const std::optional<std::size_t> scanned =
        tovalux::flow::closest_width(widths.data(), widths.size(), c.target, std::numeric_limits<double>::infinity(),
                                     [](double v) { return std::fabs(v); });
    if (c.by_scan) {
        ASSERT_TRUE(scanned);
        EXPECT_EQ(table.entries()[*scanned].key, c.by_scan);
    } else {
        EXPECT_FALSE(scanned);
    }
}

// gtest parameter names accept only letters, digits and underscores, so every other character
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Table, ClosestWidth, testing::ValuesIn(kChoices), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(NodeWidth, EmptyOneManyAndNaN) {
    EXPECT_FALSE(tovalux::flow::node_width({}).has_value());
    EXPECT_EQ(*tovalux::flow::node_width({2.5}), 0.0);
    // The width is the maximum minus the minimum whatever the order: 3.45 - 2.1.
    EXPECT_EQ(*tovalux::flow::node_width({2.1, 3.45, 2.5}), 3.45 - 2.1);
    // A NaN anywhere, even in the middle, makes the width NaN rather than the spread of the other
    // values.
    EXPECT_TRUE(std::isnan(*tovalux::flow::node_width({2.1, kNaN, 2.5})));
    constexpr tovalux::flow::Node node{2.0, 5.0};
    // Both window ends are excluded, so a point exactly at lo or hi is not in the node.
    EXPECT_FALSE(node.contains(2.0));
    EXPECT_FALSE(node.contains(5.0));
    EXPECT_TRUE(node.contains(2.0000001));
}

}  // namespace
