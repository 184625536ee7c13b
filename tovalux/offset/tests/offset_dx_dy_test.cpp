// The statistical filter at exactly two standard deviations, the reference
// segment of the table, the trimmed mean for five to twenty results, and the
// correction's pipeline through the hook: which profiles are measured, which
// measurements count, and when the host combines them.
#include "offset/offset_dx_dy.h"

#include "core/tests/raised.h"
#include "offset/qualnames.h"
#include "support/plain_offset_host.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

using tovalux::Point;
using tovalux::PointList;
using namespace tovalux;
using namespace tovalux::offset;

using vorlen_testing::kNaN;

// In z the values 0 0 0 0 5 have mean 1 and population deviation 2, so row 4 sits exactly 4 = 2
// sigma from the mean and fails the strict test; a factor of 2.5 keeps it.
TEST(StatisticalFilter, StrictAtTheBound) {
    const PointList pts{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0.5, 5}};
    EXPECT_EQ(statistical_filter(pts), PointList(pts.begin(), pts.begin() + 4));  // z exactly 2 sigma out
    EXPECT_EQ(statistical_filter(pts, 2.5), pts);
}

TEST(StatisticalFilter, ColumnsWithoutSpread) {
    // A single row has zero spread, and no deviation is below zero, so nothing passes; a constant
    // column does the same to every row.
    EXPECT_TRUE(statistical_filter({{1, 2, 3}}).empty());
    EXPECT_TRUE(statistical_filter({{0, 2.0, 1}, {1, 2.0, 2}, {2, 2.0, 3}}).empty());
    PointList tenths;
    for (int i = 0; i < 10; ++i) tenths.push_back({double(i % 2), 0.1, double(i % 3)});
    EXPECT_EQ(statistical_filter(tenths).size(), 10u);  // the mean misses 0.1 by a rounding: every row passes
    // A NaN makes its column's mean and spread NaN, so every comparison is false and the result is
    // empty.
    EXPECT_TRUE(statistical_filter({{0, 0, 0}, {1, kNaN, 1}, {2, 1, 0}}).empty());
    EXPECT_TRUE(statistical_filter({}).empty());
}

TEST(StatisticalFilter, AgreesWithNumpyOnRandomPoints) {
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0, 1);
    for (int round = 0; round < 8; ++round) {
        PointList pts(50 + rng() % 2000);
        std::vector<double> flat;
        for (Point& p : pts) {
            p = {noise(rng) * 5, 100 + noise(rng) * 0.003, 25 + noise(rng) * 0.01};
            flat.insert(flat.end(), {p.x, p.y, p.z});
        }
        // The numpy expression is the filter's rule with the population standard deviation, and it
        // prints the kept row numbers.
        const std::vector<std::string> lines =
            reference::run({flat},
                           "p = a0.reshape(-1, 3)\n"
                           "keep = np.all(np.abs(p - np.mean(p, axis=0)) < 2.0 * np.std(p, axis=0), axis=1)\n"
                           "for i in np.where(keep)[0]: print(i)\n");
        const PointList kept = statistical_filter(pts);
        std::vector<std::string> ours;
        // The kept rows keep their order, so one forward walk pairing equal points recovers their
        // row numbers.
        for (std::size_t i = 0, k = 0; i < pts.size() && k < kept.size(); ++i)
            if (pts[i] == kept[k]) ours.push_back(std::to_string(i)), ++k;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines, ours);
    }
}

PointList table_with_steps_after(std::size_t rows, std::vector<std::size_t> steps) {
    PointList pts;
    double x = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        pts.push_back({x, 0, 0});
        // Rows are 0.01 apart in x, with a 0.5 step after each listed row, which splits the table
        // into stretches.
        x += std::find(steps.begin(), steps.end(), i) != steps.end() ? 0.5 : 0.01;
    }
    return pts;
}

TEST(ReferenceSegment, LongestStretchAboveSixtyPercent) {
    EXPECT_FALSE(reference_segment(table_with_steps_after(5, {})));
    const auto six = reference_segment(table_with_steps_after(6, {}));
    ASSERT_TRUE(six);
    EXPECT_EQ(six->first, 1u);
    EXPECT_EQ(six->last, 4u);
    // A step after row 19 leaves stretches of 20 and 80 rows; the 80 is above 60 % and yields rows
    // 20 to 98.
    const auto hundred = reference_segment(table_with_steps_after(100, {19}));
    ASSERT_TRUE(hundred);
    EXPECT_EQ(hundred->first, 20u);
    EXPECT_EQ(hundred->last, 98u);
    const auto first_step = reference_segment(table_with_steps_after(100, {0}));
    ASSERT_TRUE(first_step);
    EXPECT_EQ(first_step->first, 1u);
    // At 50 % each, neither stretch is above 60 %, so there is no segment.
    EXPECT_FALSE(reference_segment(table_with_steps_after(100, {49})));  // two equal halves
    EXPECT_FALSE(reference_segment({}));
    EXPECT_FALSE(reference_segment({{0, 0, 0}}));
}

TEST(DataHandlemean, TrimmedPositionsForFiveToTwentyResults) {
    // n -> the averaged positions (from 1) of the sorted values.
    const std::map<std::size_t, std::pair<std::size_t, std::size_t>> table{
        {5, {2, 4}},   {6, {2, 5}},   {7, {2, 5}},   {8, {2, 6}},   {9, {2, 7}},   {10, {3, 8}},
        {11, {3, 9}},  {12, {3, 10}}, {13, {3, 10}}, {14, {3, 11}}, {15, {4, 12}}, {16, {4, 13}},
        {17, {4, 14}}, {18, {4, 15}}, {19, {4, 15}}, {20, {5, 16}}};
    // Sorted ascending, position k holds 2^k, so the exact sum shows which positions were
    // averaged. For n = 10, int(2.0) = 2 values are skipped, and int(8 * 0.8) = 6 of the remaining
    // 8 give positions 3 to 8.
    for (const auto& [n, range] : table) {
        std::vector<double> data;
        for (std::size_t i = n; i >= 1; --i) data.push_back(std::ldexp(1.0, static_cast<int>(i)));  // 2^i, descending
        double expected = 0;
        for (std::size_t k = range.first; k <= range.second; ++k) expected += std::ldexp(1.0, static_cast<int>(k));
        EXPECT_EQ(data_handle_mean(data), expected / static_cast<double>(range.second - range.first + 1)) << "n " << n;
    }
}

TEST(DataHandlemean, Examples) {
    // Five values skip int(1.0) = 1 and average int(3.2) = 3 of the rest, so 2, 3 and 4 give 3 and
    // the outlier 100 drops out.
    EXPECT_EQ(data_handle_mean({1, 2, 3, 4, 100}), 3.0);
    EXPECT_EQ(data_handle_mean({5, 1, 4, 2, 3}), 3.0);
    EXPECT_EQ(data_handle_mean({1, 2, 3, 4, 5, 6, 7}), 3.5);
    EXPECT_EQ(data_handle_mean({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 5.5);
    // Two values skip none and keep only int(1.6) = 1, the smaller one.
    EXPECT_EQ(data_handle_mean({4, 2}), 2.0);
    EXPECT_EQ(data_handle_mean({3, 1, 2, 4}), 2.0);
    // One value keeps int(0.8) = 0 values, and the mean of none is NaN.
    EXPECT_TRUE(std::isnan(data_handle_mean({1})));
    EXPECT_TRUE(std::isnan(data_handle_mean({})));
}

TEST(DataHandlemean, AgreesWithNumpyBitForBit) {
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.3, 0.01);
    for (int round = 0; round < 10; ++round) {
        // Python's sort with a NaN among the values is reproduced for fewer than 64.
        std::vector<double> data(round == 9 ? 40 : 5 + rng() % 200);
        for (double& v : data) v = noise(rng);
        if (round == 9) data[3] = data[17] = kNaN;
        // The script is the trimmed mean in numpy, and the hex text compares every bit.
        const std::vector<std::string> lines =
            reference::run({data},
                           "d = sorted(np.array(a0))\nd = d[int(len(d) * 0.2):]\nprint(float(np.mean(d[:int(len(d) * "
                           "0.8)])).hex())\n");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], reference::hex(data_handle_mean(data))) << "round " << round;
    }
}

// A hook that hands out scripted measurements and records the steps.
class ScriptedHost : public PlainOffsetHost {
public:
    // Replies are handed out in the order of the measure calls; a call beyond the last reply
    // throws from at().
    explicit ScriptedHost(std::vector<Measurement> replies) : replies_(std::move(replies)) {}

    Measurement measure(const PointList& reference, const PointList& profile) override {
        steps.push_back("measure " + std::to_string(reference.size()) + " " + std::to_string(profile.size()));
        return replies_.at(measured_++);
    }
    void combine_on_host() override { steps.push_back("combine on host"); }
    void print_measurements() override { steps.push_back("print"); }
    // Records the frame's name and runs the body at once, so frame names and host steps interleave
    // in call order.
    void nested(const char* qualname, const std::function<void()>& body, int) override {
        steps.push_back(qualname);
        body();
    }

    std::vector<std::string> steps;

private:
    std::vector<Measurement> replies_;
    std::size_t measured_ = 0;
};

// Drops the frame names recorded by nested, which begin with tovalux., leaving only the host
// steps.
std::vector<std::string> without_frames(const std::vector<std::string>& steps) {
    std::vector<std::string> out;
    for (const std::string& s : steps)
        if (s.rfind("tovalux.", 0) != 0) out.push_back(s);
    return out;
}

// A measurement whose first flag is set; passing plain as false marks one that the tests treat as
// held only by the host.
Measurement kept(double dx, double dy, bool plain = true) { return {true, plain, dx, dy}; }

// Twenty table rows 0.01 mm apart with spread in every coordinate: the reference
// segment is rows 1 to 17.
PointList twenty_rows() {
    PointList pts;
    for (int i = 0; i < 20; ++i) pts.push_back({i * 0.01, double(i % 2), 25 + 0.001 * (i % 3)});
    return pts;
}

TEST(OffsetDxDy, EveryProfileMeasuredAgainstTheSegmentAfterItsZeroFilter) {
    ScriptedHost host({{}, kept(0.5, 1.5), {}});
    // The zero filter keeps only rows with nonzero z, so the profiles reach measure with 1, 0 and
    // 0 rows; with only one counting result the kind is Zeros.
    const DxDy r = offset_dx_dy(twenty_rows(), {{{0, 0, 1}, {1, 0, 0}}, {}, {{2, 0, 0}}}, host);
    EXPECT_EQ(r.kind, DxDy::Kind::Zeros);
    EXPECT_EQ(without_frames(host.steps),
              (std::vector<std::string>{"measure 17 1", "measure 17 0", "measure 17 0", "print"}));
    // The filter's frame opens once per profile.
    EXPECT_EQ(std::count(host.steps.begin(), host.steps.end(), std::string(frame::kFilterNonzeroZ)), 3);
}

TEST(OffsetDxDy, FiveCountingMeasurementsAreCombined) {
    // The default reply doesn't count. The dx values 1 2 3 4 100 trim to 2 3 4 for a mean of 3,
    // and the dy values 10 to 50 trim to 20 30 40 for a mean of 30.
    ScriptedHost host({kept(1, 10), {}, kept(2, 20), kept(3, 30), kept(4, 40), kept(100, 50)});
    const DxDy r = offset_dx_dy(twenty_rows(), std::vector<PointList>(6, PointList{{0, 0, 1}}), host);
    EXPECT_EQ(r.kind, DxDy::Kind::Means);
    EXPECT_EQ(r.dx_avr, 3.0);
    EXPECT_EQ(r.dy_avr, 30.0);
    EXPECT_EQ(host.steps.back(), "print");  // after both means
}

TEST(OffsetDxDy, ValuesOnlyTheHostHoldsAreCombinedThere) {
    // One reply that is not plain sends the means to the host, which combines them before the
    // print.
    ScriptedHost host({kept(1, 10), kept(2, 20), kept(0, 0, false), kept(4, 40), kept(5, 50)});
    const DxDy r = offset_dx_dy(twenty_rows(), std::vector<PointList>(5, PointList{{0, 0, 1}}), host);
    EXPECT_EQ(r.kind, DxDy::Kind::HostMeans);
    const std::vector<std::string> tail(host.steps.end() - 2, host.steps.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"combine on host", "print"}));
}

TEST(OffsetDxDy, MeansTheHostWarnsOfOrSortsOtherwiseAreTakenThere) {
    auto kind_for = [](std::vector<Measurement> replies) {
        ScriptedHost host(replies);
        return offset_dx_dy(twenty_rows(), std::vector<PointList>(replies.size(), PointList{{0, 0, 1}}), host).kind;
    };
    std::vector<Measurement> seventy;
    // Seventy values with dx cycling from 0 to 12 are combined locally.
    for (int i = 0; i < 70; ++i) seventy.push_back(kept(i % 13, i));
    EXPECT_EQ(kind_for(seventy), DxDy::Kind::Means);
    seventy[7].dx = kNaN;  // the host's sort of 64 or more values with a NaN is its own
    EXPECT_EQ(kind_for(seventy), DxDy::Kind::HostMeans);
    const double inf = std::numeric_limits<double>::infinity();  // numpy warns of inf - inf in its sum
    // Sorted, dx is -inf -inf 1 2 inf inf. Skipping one and keeping four sums -inf, 1, 2 and inf,
    // which is inf - inf.
    EXPECT_EQ(kind_for({kept(-inf, 1), kept(inf, 1), kept(2, 1), kept(-inf, 1), kept(1, 1), kept(inf, 1)}),
              DxDy::Kind::HostMeans);
}

TEST(OffsetDxDy, ProfilesWithoutReferenceSegmentFailBeforeTheFirstMeasurement) {
    ScriptedHost host({});
    const PointList table = twenty_rows();
    const PointList five(table.begin(), table.begin() + 5);
    // Five table rows have no reference segment, so the first profile raises UnboundLocalError
    // before any measure step.
    EXPECT_EQ(tovalux::raised([&] { offset_dx_dy(five, {{{0, 0, 1}}}, host); }).kind, ErrorKind::UnboundLocalError);
    EXPECT_TRUE(without_frames(host.steps).empty());
    ScriptedHost none({});
    // With no profiles nothing needs the segment, and the result is Zeros with only the print.
    EXPECT_EQ(offset_dx_dy(five, {}, none).kind, DxDy::Kind::Zeros);
    EXPECT_EQ(without_frames(none.steps), std::vector<std::string>{"print"});
}

}  // namespace
