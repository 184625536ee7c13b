// The parser-based flow form's steps: deviating points against the bed line, the
// peak positions that count as test lines, the width table with its keys, the choice.
#include "flow/flow_detection_new.h"
#include "support/own_line_functions.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tovalux::flow;

// ---- deviating points ------------------------------------------------------------

// A flat table profile at z = 25 mm (raw 25000) with x from -6 mm in steps of 0.1 mm.
std::vector<std::int64_t> flat_rows(std::size_t count, std::int64_t z = 25000) {
    // Each row is pushed as an x, y, z triple, the flat layout that the views below read three
    // values at a time. Row r gets x = -6000 + 100 r, so 120 rows reach from -6000 to 5900 and
    // every one sits at the same z.
    std::vector<std::int64_t> ints;
    for (std::size_t r = 0; r < count; ++r) {
        ints.push_back(-6000 + static_cast<std::int64_t>(r) * 100);
        ints.push_back(7000);
        ints.push_back(z);
    }
    return ints;
}

// One scan point at x = 3000 carries the case's z; counted says whether deviating_xs must report
// that point.
struct DeviationCase {
    const char* why;
    std::int64_t scan_z;  // raw z of the one scan point at x = 3 mm
    bool counted;
};

// The cases bracket the threshold against the flat bed at 25000: 25000 - 24930 = 70 is not
// counted, 25000 - 24924 = 76 is, and any z above the bed is never counted.
const DeviationCase kDeviationCases[] = {
    {"on the bed line", 25000, false},
    {"above the bed line", 25200, false},
    {"below by less than 0.075 mm", 24930, false},
    {"below by 0.076 mm", 24924, true},
    {"printed line 0.2 mm high", 24800, true},
};

class DeviatingPoints : public testing::TestWithParam<DeviationCase> {};

TEST_P(DeviatingPoints, BelowAndFartherThanTheThreshold) {
    const DeviationCase& c = GetParam();
    std::vector<std::int64_t> table = flat_rows(120);
    // The second scan point at x = 3100 lies on the bed line, so at most the first point can be
    // reported.
    std::vector<std::int64_t> scan = {3000, 7000, c.scan_z, 3100, 7000, 25000};
    OwnLineFunctions own;
    // Each view gives its data, its row count and three values per row. The expected 3.0 for a raw
    // x of 3000 shows that x comes back divided by 1000.
    std::vector<double> xs = deviating_xs({table.data(), 120, 3}, {scan.data(), 2, 3}, own);
    EXPECT_EQ(xs.size(), c.counted ? 1u : 0u) << c.why;
    if (c.counted) {
        EXPECT_EQ(xs[0], 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Points, DeviatingPoints, testing::ValuesIn(kDeviationCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DeviatingPointsFit, ShortTableProfileGivesNoLine) {
    // Fifty points or fewer leave nothing to fit: k and b are NaN and no point is below.
    std::vector<std::int64_t> table = flat_rows(50);
    // A z of 1000 lies far below the bed, so the empty result comes from the missing line and not
    // from the threshold.
    std::vector<std::int64_t> scan = {3000, 7000, 1000};
    OwnLineFunctions own;
    EXPECT_TRUE(deviating_xs({table.data(), 50, 3}, {scan.data(), 1, 3}, own).empty());
}

TEST(DeviatingPointsFit, LastFiftyTablePointsAreLeftOut) {
    // A bump in the last 50 table points must not tilt the bed line.
    std::vector<std::int64_t> table = flat_rows(120);
    // Rows 70 to 119 are exactly the last 50 of the 120. They are raised to 40000, and the point
    // 76 below the bed must still be counted, so the fit has to leave them out.
    for (std::size_t r = 70; r < 120; ++r) table[r * 3 + 2] = 40000;
    std::vector<std::int64_t> scan = {3000, 7000, 24924};
    OwnLineFunctions own;
    EXPECT_EQ(deviating_xs({table.data(), 120, 3}, {scan.data(), 1, 3}, own).size(), 1u);
}

// ---- test-line positions -----------------------------------------------------------

struct NewPeakCase {
    const char* why;
    std::vector<double> max_xs;
    std::vector<std::size_t> positions;
};

// Peaks are 2.0 on a background of 1.0, so each peak is strictly above both of its neighbours.
std::vector<double> with_peak_at(std::size_t size, std::vector<std::size_t> peaks) {
    std::vector<double> v(size, 1.0);
    for (std::size_t p : peaks) v[p] = 2.0;
    return v;
}

// Going by the cases, a peak counts only at positions 7 through 99 and never at the last position.
// Equal neighbours do not make a peak, but a lone maximum that falls off on its right does. In the
// 110-point case, 101 is dropped while 9 and 99 are kept.
const NewPeakCase kPeakCases[] = {
    {"nothing", {}, {}},
    {"one profile", {1.0}, {}},
    {"fewer than nine profiles", with_peak_at(8, {6}), {}},
    {"peak at 6 is too early", with_peak_at(12, {6}), {}},
    {"peak at 7 counts", with_peak_at(12, {7}), {7}},
    {"peaks at 99 and 100", with_peak_at(110, {9, 99, 101}), {9, 99}},
    {"last position is never a peak", with_peak_at(10, {9}), {}},
    {"equal neighbours make no peak", {1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1}, {}},
    {"plateau then fall", {1, 1, 1, 1, 1, 1, 1, 3, 2, 1, 1}, {7}},
};

class TestLinePositions : public testing::TestWithParam<NewPeakCase> {};

TEST_P(TestLinePositions, StrictLocalMaximaFrom7To99) {
    EXPECT_EQ(test_line_positions(GetParam().max_xs), GetParam().positions) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(Peaks, TestLinePositions, testing::ValuesIn(kPeakCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- width table and choice ---------------------------------------------------------

TEST(ParserFormWidths, KeysInOrderAndEmptyWindowsAtZero) {
    // Each inner vector is one profile's x values. Profile p stores two keys, the first at 0.02 +
    // 0.002 p and the second at 0.052 + 0.002 p. Each width is the span of the points in that
    // key's window, for example 3.45 - 2.1 under "0.02". A window with one point or no points
    // still stores its key, with width 0.
    std::vector<std::vector<double>> selected = {{2.1, 2.5, 3.45, -0.5, 0.5}, {4.9}, {}};
    WidthTable widths = parser_form_widths(selected);
    std::vector<std::string> keys;
    for (const auto& e : widths) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"0.02", "0.052", "0.022", "0.054", "0.024", "0.056"}));
    EXPECT_EQ(*widths.find("0.02"), 3.45 - 2.1);
    EXPECT_EQ(*widths.find("0.052"), 0.5 - -0.5);
    EXPECT_EQ(*widths.find("0.022"), 0.0);  // one point
    EXPECT_EQ(*widths.find("0.054"), 0.0);  // empty window
}

// Profile 16's first key, 0.02 + 16 * 0.002, repeats "0.052", and profile 17's first key repeats
// "0.054". That leaves 36 - 2 = 34 entries. The repeat overwrites the width but keeps the entry's
// first position.
TEST(ParserFormWidths, SeventeenthProfileReplacesInPlace) {
    std::vector<std::vector<double>> selected(18);
    selected[0] = {-0.5, 0.1};     // node 2 of profile 0: 0.6 under "0.052"
    selected[16] = {2.0001, 3.0};  // node 1 of profile 16 also goes under "0.052"
    WidthTable widths = parser_form_widths(selected);
    EXPECT_EQ(widths.size(), 34u);
    EXPECT_EQ(widths.entries()[1].key, "0.052");
    EXPECT_EQ(widths.entries()[1].width, 3.0 - 2.0001);
    EXPECT_EQ(widths.entries().back().key, "0.086");
}

struct NewKeyCase {
    const char* why;
    std::vector<std::pair<const char*, double>> widths;
    const char* key;
};

// Across the cases, the width nearest about 1.35 decides, so 1.36 beats 1.2 and 1.0. With all
// widths zero, the first stored key is chosen. A winning key above "0.082" falls back to "0.04",
// and so does an empty table.
const NewKeyCase kKeyCases[] = {
    {"empty table falls back", {}, "0.04"},
    {"all zero: the first stored", {{"0.02", 0}, {"0.052", 0}}, "0.02"},
    {"lowest end kept", {{"0.02", 1.35}, {"0.052", 0}}, "0.02"},
    {"highest end kept", {{"0.02", 0}, {"0.082", 1.34}}, "0.082"},
    {"key above 0.082 falls back", {{"0.02", 0}, {"0.084", 1.35}}, "0.04"},
    {"closest wins", {{"0.02", 1.0}, {"0.052", 1.2}, {"0.022", 1.36}}, "0.022"},
};

class ParserFormKey : public testing::TestWithParam<NewKeyCase> {};

TEST_P(ParserFormKey, ClosestOrFallback) {
    WidthTable widths;
    // Keys are stored in the listed order, which the "first stored" case depends on.
    for (auto& [key, width] : GetParam().widths) widths.store(key, width);
    EXPECT_EQ(parser_form_key(widths), GetParam().key) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(Keys, ParserFormKey, testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- the whole form on a read text -------------------------------------------------------

TEST(FlowDetectionNew, MissingKeysAndIrregularProfiles) {
    // The reader is built with a nesting limit of 100.
    NestingLimit limit(100);
    ScanReader reader(limit);
    OwnLineFunctions own;
    // A document with neither "table0" nor "scan0" gives the fallback key rather than an error.
    ScanDocument no_keys = reader.eval_new("{\"a\": [[1, 2, 3]]}");
    EXPECT_EQ(flow_detection_new(no_keys, no_keys, own), "0.04");
    // A table row of two values, where the scan has three, makes the whole form throw
    // tovalux::Error.
    ScanDocument table = reader.eval_new("{\"table0\": [[1, 2]]}");
    ScanDocument scan = reader.eval_new("{\"scan0\": [[1, 2, 3]]}");
    EXPECT_THROW(flow_detection_new(table, scan, own), tovalux::Error);
}

// ---- the whole form on its arguments -----------------------------------------------------

// The parser form's host with the frames an error leaves recorded, innermost first.
class FramesSeen final : public OwnLineFunctions {
public:
    using OwnLineFunctions::OwnLineFunctions;
    // The qualname is recorded only while an exception passes through, and it is then rethrown.
    // Frames therefore collect innermost first, and a call that succeeds leaves nothing behind.
    // The int argument is ignored.
    void nested(const char* qualname, const std::function<void()>& body, int) override {
        try {
            body();
        } catch (...) {
            left.push_back(qualname);
            throw;
        }
    }
    std::vector<std::string> left;
};

TEST(FlowDetectionNewArguments, TextsAndFilesReadAlike) {
    const std::string table = "{\"table0\": [[1, 2, 3]]}", scan = "{\"scan0\": [[1, 2, 3]]}";
    // The extra true argument has the same contents read through the file path, and both routes
    // must end in the same fallback key.
    OwnLineFunctions as_texts(table, scan), as_files(table, scan, true);
    EXPECT_EQ(flow_detection_new(as_texts), "0.04");
    EXPECT_EQ(flow_detection_new(as_files), "0.04");
}

TEST(FlowDetectionNewArguments, AFailedReadLeavesThroughItsReaderFrames) {
    // The table text breaks off inside a dict that sits in a list, in a list, in the outer dict.
    // The recorded frames follow that nesting outward and end with the eval_new frame.
    FramesSeen host("{\"table0\": [[1, 2, {\"x", "{}");
    EXPECT_THROW(flow_detection_new(host), tovalux::Error);
    EXPECT_EQ(host.left, (std::vector<std::string>{kParserFormParseDict, kParserFormParseList, kParserFormParseList,
                                                   kParserFormParseDict, kParserFormEvalNew}));
}

}  // namespace
