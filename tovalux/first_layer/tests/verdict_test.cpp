// The layer verdict: code shares at their limits, the high-point rules, repeated
// codes of indices without a print profile.
#include "first_layer/verdict.h"
#include "support/plain_verdict_host.h"

#include "core/errors.h"
#include "core/tests/raised.h"

#include <gtest/gtest.h>

namespace {

using namespace tovalux::first_layer;

// A code-1 segment carrying its high-point count and mean.
SegmentCode high(std::size_t count, double mean) { return {kTooManyHighPoints, count, mean}; }

struct VerdictCase {
    const char* name;
    std::vector<SegmentCode> segments;
    int verdict;
};

// Expands (code, times) runs into plain segments, e.g. {{2, 5}, {0, 5}} gives five code-2 then
// five code-0 segments.
std::vector<SegmentCode> codes(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<SegmentCode> out;
    for (auto [code, times] : runs)
        for (int i = 0; i < times; ++i) out.push_back({code});
    return out;
}

std::vector<SegmentCode> with(std::vector<SegmentCode> base, std::initializer_list<SegmentCode> more) {
    base.insert(base.end(), more);
    return base;
}

class LayerVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(LayerVerdict, JudgesLayer) {
    LayerTally tally;
    for (const SegmentCode& s : GetParam().segments) tally.add(s);
    EXPECT_EQ(tally.verdict(), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerVerdict,
    testing::Values(
        VerdictCase{"all_good", codes({{kGood, 10}}), 0},
        VerdictCase{"one_high_in_ten_is_ten_percent", with(codes({{kGood, 9}}), {high(60, 0.5)}), 1},
        VerdictCase{"one_high_in_eleven", with(codes({{kGood, 10}}), {high(60, 0.5)}), 0},
        VerdictCase{"high_mean_above_limit", with(codes({{kGood, 20}}), {high(60, 1.8000000000000003)}), 1},
        VerdictCase{"high_mean_at_limit", with(codes({{kGood, 20}}), {high(60, 1.8)}), 0},
        VerdictCase{"two_super_high", with(codes({{kGood, 30}}), {high(225, 0.5), high(300, 0.5)}), 0},
        VerdictCase{"three_super_high", with(codes({{kGood, 30}}), {high(225, 0.5), high(225, 0.5), high(225, 0.5)}),
                    1},
        VerdictCase{"224_is_not_super_high",
                    with(codes({{kGood, 30}}), {high(224, 0.5), high(224, 0.5), high(224, 0.5)}), 0},
        VerdictCase{"half_missing_material", codes({{kMaterialMissing, 5}, {kGood, 5}}), 1},
        VerdictCase{"under_half_missing_material", codes({{kMaterialMissing, 5}, {kGood, 6}}), 0},
        VerdictCase{"half_thin", codes({{kThinLayer, 2}, {kNoMaterialAnywhere, 2}}), 1},
        VerdictCase{"other_codes_count_only_in_total",
                    codes({{kNoMaterialAnywhere, 3}, {kEmptyBedProfile, 3}, {kEmptyPrintProfile, 3}, {kEmptyGcode, 3}}),
                    0}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(LayerTally, RepeatedHighCodeCountsTwiceButItsPointsOnce) {
    LayerTally tally;
    for (int i = 0; i < 18; ++i) tally.add({kGood});
    tally.add(high(225, 0.5));
    tally.repeat_last();  // 2 of 20 segments: 10 %
    EXPECT_EQ(tally.codes().back(), kTooManyHighPoints);
    EXPECT_EQ(tally.verdict(), 1);

    // Forty good, two super-high codes and a repeat: 3 of 43 code-1 is about 7 %, and only two
    // counts of 225 were stored, under the 3 needed.
    LayerTally super;  // three super-high codes, but only two measured
    for (int i = 0; i < 40; ++i) super.add({kGood});
    super.add(high(225, 0.5));
    super.add(high(225, 0.5));
    super.repeat_last();
    EXPECT_EQ(super.verdict(), 0);
}

// An empty tally has no last code to repeat and no total to divide by.
TEST(LayerTally, NothingToRepeatOrCountFails) {
    LayerTally tally;
    EXPECT_EQ(tovalux::raised([&] { tally.repeat_last(); }).kind, tovalux::ErrorKind::UnboundLocalError);
    EXPECT_EQ(tovalux::raised([&] { tally.verdict(); }).kind, tovalux::ErrorKind::ZeroDivisionError);
}

// 12 appears at positions 1 and 3; the later one is not strictly larger, so 1 is kept, and every
// key is asked once, in order.
TEST(HighestKey, FirstOfTheLargestNumbersAskedInKeyOrder) {
    const std::vector<int> numbers = {3, 12, 7, 12, 0};
    std::vector<std::size_t> asked;
    auto number = [&](std::size_t i) {
        asked.push_back(i);
        return numbers[i];
    };
    EXPECT_EQ(highest_key_position<int>(numbers.size(), number), std::optional<std::size_t>(1));
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(highest_key_position<int>(0, number), std::nullopt);
}

}  // namespace

// ---- the verdict over its files, on the plain hook ----------------------------------------

namespace {

using tovalux::ErrorKind;
using tovalux::PointList;
using tovalux::raised;
using tovalux::first_layer::PlainVerdictHost;

// A bed profile of 100 points at z = 2 mm (raw 2000), and a print profile over it
// whose points at x in [from, to) stand 0.5 mm high (high points, material).
PointList bed_profile() {
    // Raw x steps by 100, which is 0.1 mm once divided by 1000, at y 10000 and z 2000.
    PointList points;
    for (int j = 0; j < 100; ++j) points.push_back({1000.0 * j / 10, 10000, 2000});
    return points;
}
PointList print_profile(int from, int to) {
    PointList points = bed_profile();
    // z 1500 lies 0.5 mm under the bed's 2 mm: material and a high point.
    for (int j = from; j < to; ++j) points[j].z = 1500;
    return points;
}
PointList gcode() { return {{0, 10000, 2000}, {5000, 10000, 2000}}; }

// Index 0 has 10 high points with a mean material distance of 0.5, not thin, so code 0; with index
// 1 and its repeat the code-1 share is 66.7 %.
TEST(VerdictWalk, EqualKeyCountsCostThePrintItsHighestAndRepeatTheLastCode) {
    // Segment 1 has 60 high points (code 1); the print loses index 2, so index 2
    // repeats code 1: 2 of 3 segments are code 1, a bad layer.
    PlainVerdictHost host({{0, bed_profile()}, {1, bed_profile()}, {2, bed_profile()}},
                          {{0, print_profile(0, 10)}, {1, print_profile(0, 60)}, {2, print_profile(0, 0)}}, gcode());
    EXPECT_EQ(first_layer_verdict(host), 1);
}

TEST(VerdictWalk, ABedFileWithMoreKeysLosesItsHighest) {
    // The bed loses index 2; the two segments left are good.
    PlainVerdictHost host({{0, bed_profile()}, {1, bed_profile()}, {2, bed_profile()}},
                          {{0, print_profile(0, 10)}, {1, print_profile(0, 10)}}, gcode());
    EXPECT_EQ(first_layer_verdict(host), 0);
}

// missing_bed holds keys 0, 2 and 3 and drops 3, so the walk asks table1, which is absent.
// first_gap has the bed drop index 2, then finds no scan0, so index 0 has no earlier code to
// repeat.
TEST(VerdictWalk, ABedIndexWithoutItsKeyOrAFirstPrintGapFails) {
    PlainVerdictHost missing_bed({{0, bed_profile()}, {2, bed_profile()}, {3, bed_profile()}},
                                 {{0, print_profile(0, 10)}}, gcode());
    EXPECT_EQ(raised([&] { first_layer_verdict(missing_bed); }).kind, ErrorKind::KeyError);
    PlainVerdictHost first_gap({{0, bed_profile()}, {1, bed_profile()}, {2, bed_profile()}},
                               {{1, print_profile(0, 10)}, {2, print_profile(0, 10)}}, gcode());
    EXPECT_EQ(raised([&] { first_layer_verdict(first_gap); }).kind, ErrorKind::UnboundLocalError);
}

// calculation is called straight after taking each index, without the drop; index 1 has both
// profiles but an empty G-code cloud, so code 8.
TEST(VerdictWalk, EmptyInputsAreTestedOneAfterTheOther) {
    // An empty bed profile is code 6 whatever the print and the G-code hold.
    PlainVerdictHost host({{0, {}}, {1, bed_profile()}}, {{0, {}}, {1, bed_profile()}}, {});
    host.take_bed_profile(0);
    ASSERT_TRUE(host.take_print_profile(0));
    EXPECT_EQ(calculation(host).code, kEmptyBedProfile);
    host.take_bed_profile(1);
    ASSERT_TRUE(host.take_print_profile(1));
    EXPECT_EQ(calculation(host).code, kEmptyGcode);
}

}  // namespace
