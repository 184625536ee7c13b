// Segment classification from measured distances: material and high-point limits,
// the G-code area, and the order of the empty-input codes.
#include "first_layer/segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace tovalux;
using namespace tovalux::first_layer;

// One print point as the classifier sees it: where it lies against the bed line.
struct Measured {
    // The point's distance from the bed line, handed to classify_segment unchanged.
    double distance;
    bool below;  // z below the bed line
};

struct Segment {
    PointList print;
    std::vector<double> line_z, distances;
};

// Print points along x at y = 10, each `below` or above a flat bed line at z = 2.
Segment segment(const std::vector<Measured>& points) {
    // Points are 0.1 apart in x from 10 at y = 10 and the bed line is flat at z = 2, so z is 2
    // minus or plus the distance, and the distances vector carries the same numbers.
    Segment s;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double z = points[i].below ? 2 - points[i].distance : 2 + points[i].distance;
        s.print.push_back({10 + 0.1 * static_cast<double>(i), 10, z});
        s.line_z.push_back(2);
        s.distances.push_back(points[i].distance);
    }
    return s;
}

// A point 0.1 below the line: material, but under 0.4, so not a high point.
std::vector<Measured> one_material_point() { return {{0.1, true}}; }
std::vector<Measured> repeat(Measured m, std::size_t n) { return std::vector<Measured>(n, m); }
std::vector<Measured> operator+(std::vector<Measured> a, const std::vector<Measured>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ClassifyCase {
    const char* name;
    std::vector<Measured> points;
    std::vector<GcodeArea::Xy> gcode;
    int code;
    std::size_t high_count;
};

// (10, 10) is the first print point, inside the material area; (100, 100) lies outside every box
// these cases build.
const std::vector<GcodeArea::Xy> kGcodeOnPrint{{10, 10}};
const std::vector<GcodeArea::Xy> kGcodeElsewhere{{100, 100}};

class ClassifySegment : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifySegment, GivesCode) {
    const ClassifyCase& c = GetParam();
    Segment s = segment(c.points);
    GcodeArea area(c.gcode);
    SegmentCode code = classify_segment(s.print, s.line_z, s.distances, area);
    EXPECT_EQ(code.code, c.code);
    EXPECT_EQ(code.high_count, c.high_count);
}

// Limits traced: exactly 0.055 below is not material, the next double above is; 0.4 is a high
// point, the next double below is not; 60 high points give code 1, 59 give 0 with high_count left
// at 0. High points above the line count but are not material, so 80 of them alone still leave the
// G-code to decide, and NaN distances are neither material nor high.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifySegment,
    testing::Values(
        ClassifyCase{"material_with_few_high_points", {{0.1, true}, {0.01, true}}, kGcodeOnPrint, kGood, 0},
        ClassifyCase{"exactly_0055_is_no_material_gcode_there", {{0.055, true}}, kGcodeOnPrint, kMaterialMissing, 0},
        ClassifyCase{
            "exactly_0055_is_no_material_gcode_elsewhere", {{0.055, true}}, kGcodeElsewhere, kNoMaterialAnywhere, 0},
        ClassifyCase{"just_over_0055_is_material", {{std::nextafter(0.055, 1.0), true}}, kGcodeElsewhere, kGood, 0},
        ClassifyCase{"far_above_line_is_no_material", {{5.0, false}}, kGcodeElsewhere, kNoMaterialAnywhere, 0},
        ClassifyCase{"sixty_high_points", repeat({0.4, true}, 60), kGcodeElsewhere, kTooManyHighPoints, 60},
        ClassifyCase{"fifty_nine_high_points", repeat({0.4, true}, 59), kGcodeElsewhere, kGood, 0},
        ClassifyCase{"high_points_above_line_count", one_material_point() + repeat({0.5, false}, 60), kGcodeElsewhere,
                     kTooManyHighPoints, 60},
        ClassifyCase{"just_under_04_is_not_high", one_material_point() + repeat({std::nextafter(0.4, 0.0), true}, 60),
                     kGcodeElsewhere, kGood, 0},
        ClassifyCase{"high_points_without_material_ask_gcode", repeat({0.5, false}, 80), kGcodeOnPrint,
                     kMaterialMissing, 0},
        ClassifyCase{"nan_distance_is_neither", repeat({std::numeric_limits<double>::quiet_NaN(), true}, 70),
                     kGcodeElsewhere, kNoMaterialAnywhere, 0}),
    [](const testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });

// Thirty points 0.5 below and thirty 1.5 above give 60 high points with mean (30·0.5 + 30·1.5) /
// 60 = 1.0; the 0.1 material point is not high and stays out. With material present the empty
// G-code cloud does not decide.
TEST(ClassifySegment, HighMeanTakesEveryHighPoint) {
    Segment s = segment(one_material_point() + repeat({0.5, true}, 30) + repeat({1.5, false}, 30));
    GcodeArea area({});
    SegmentCode code = classify_segment(s.print, s.line_z, s.distances, area);
    ASSERT_EQ(code.code, kTooManyHighPoints);
    EXPECT_EQ(code.high_count, 60u);
    EXPECT_DOUBLE_EQ(code.high_mean, 1.0);
}

TEST(RoundedMillimetres, RoundsAsNumpyAndWarnsOfWhatTheDivisionRaises) {
    const double inf = std::numeric_limits<double>::infinity();
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    const PointList finite = {{1234.5, -0.4, 1e300}, {-2500.5, 7, 0}};
    const PointList odd = {{inf, quiet, -inf}, {1, 2, quiet}};
    // Both lists must raise nothing: infinities and quiet NaNs pass the division and the rounding
    // without flags.
    for (const PointList& raw : {finite, odd}) {
        std::vector<FpWarning> warnings;
        const PointList mm = rounded_millimetres(raw, warnings);
        EXPECT_TRUE(warnings.empty());
        const PointList expected = to_working_unit_rounded(raw);
        ASSERT_EQ(mm.size(), expected.size());
        // memcmp compares bytes, so zero signs and NaN bits must match too: −0.4 becomes −0.0004
        // and rounds to −0.0, which EXPECT_EQ would accept as 0.0.
        for (std::size_t i = 0; i < mm.size(); ++i) EXPECT_EQ(std::memcmp(&mm[i], &expected[i], sizeof mm[i]), 0);
    }
    // The division makes the nan quiet: the rounding after it raises nothing.
    std::vector<FpWarning> warnings;
    // A signalling NaN raises Invalid once, in the division over the whole array, hence on_scalars
    // false; 6 / 1000 rounds to 0.006.
    const PointList mm = rounded_millimetres({{1, signalling, 3}, {signalling, 5, 6}}, warnings);
    EXPECT_TRUE(std::isnan(mm[0].y) && std::isnan(mm[1].x));
    EXPECT_EQ(mm[1].z, 0.006);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, FpWarning::Invalid);
    EXPECT_EQ(warnings[0].operation, FpWarning::Divide);
    EXPECT_FALSE(warnings[0].on_scalars);
}

// x runs 10 to 12 and widens by 1 to 9 and 13; y runs 4.5 to 5.5 and widens by 0.3, compared
// exactly against the same sums.
TEST(MaterialArea, WidenedByMargins) {
    AreaBox box = material_area({{10, 5, 0}, {12, 5.5, 0}, {11, 4.5, 0}});
    EXPECT_EQ(box.x_min, 9);
    EXPECT_EQ(box.x_max, 13);
    EXPECT_EQ(box.y_min, 4.5 - 0.3);
    EXPECT_EQ(box.y_max, 5.5 + 0.3);
    // The border itself belongs to the area: x = max_x + 1.
    GcodeArea on_border({{13, 5}});
    EXPECT_TRUE(on_border.any_point_in(box));
    EXPECT_TRUE(std::isnan(material_area({{std::nan(""), 5, 0}, {1, 5, 0}}).x_min));
}

struct EmptyCase {
    const char* name;
    bool bed, print, gcode;
    std::optional<int> code;
};

class EmptyInputs : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyInputs, FirstEmptyDecides) {
    const EmptyCase& c = GetParam();
    std::string asked;
    // The inner lambda copies which and empty because the outer lambda's parameters are gone when
    // empty_input_code calls it; asked is shared by reference to record the calls.
    auto ask = [&](char which, bool empty) {
        return [&asked, which, empty] {
            asked += which;
            return empty;
        };
    };
    auto code = empty_input_code(ask('b', c.bed), ask('p', c.print), ask('g', c.gcode));
    // Each input is asked only while the ones before it hold points.
    EXPECT_EQ(asked, c.bed ? "b" : c.print ? "bp" : "bpg");
    ASSERT_EQ(code.has_value(), GetParam().code.has_value());
    if (code) {
        EXPECT_EQ(code->code, *GetParam().code);
    }
}

// When several inputs are empty the first in the order bed, print, G-code wins: all three empty
// gives 6.
INSTANTIATE_TEST_SUITE_P(Cases, EmptyInputs,
                         testing::Values(EmptyCase{"all_empty_is_6", true, true, true, kEmptyBedProfile},
                                         EmptyCase{"print_before_gcode", false, true, true, kEmptyPrintProfile},
                                         EmptyCase{"gcode_last", false, false, true, kEmptyGcode},
                                         EmptyCase{"bed_alone", true, false, false, kEmptyBedProfile},
                                         EmptyCase{"none_empty", false, false, false, std::nullopt}),
                         [](const testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

}  // namespace
