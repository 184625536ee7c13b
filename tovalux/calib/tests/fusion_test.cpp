// The fusion of two record clouds and the gap filling, against the reference on
// synthetic scans, and the cases that decide their rules.
#include "calib/fusion.h"
#include "calib/gap_fill.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace tovalux;
using namespace tovalux::calib;

std::vector<RawRecord> records_of(std::initializer_list<double> xs) {
    std::vector<RawRecord> out;
    for (double x : xs) out.push_back({raw(x), raw(0), raw(0)});
    return out;
}

std::vector<double> xs_of(const std::vector<RawRecord>& pc) {
    std::vector<double> xs;
    for (const RawRecord& r : pc) xs.push_back(r.x.v);
    return xs;
}

struct FusionCase {
    const char* name;
    std::vector<RawRecord> pc1, pc2;
    std::vector<double> xs;
};

class Fusion : public testing::TestWithParam<FusionCase> {};

TEST_P(Fusion, OutputX) { EXPECT_EQ(xs_of(fuse(GetParam().pc1, GetParam().pc2)), GetParam().xs); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Fusion,
    testing::Values(FusionCase{"both_empty", {}, {}, {}}, FusionCase{"first_empty", {}, records_of({1, 2}), {1, 2}},
                    FusionCase{"second_empty", records_of({1, 2}), {}, {1, 2}},
                    FusionCase{"exactly_15_apart_not_paired", records_of({100}), records_of({115}), {100, 115}},
                    FusionCase{"just_under_15_paired", records_of({100}), records_of({114.9}), {107.45}},
                    FusionCase{
                        "steps_back_after_a_pair", records_of({100, 101}), records_of({110, 130}), {105, 101, 130}},
                    FusionCase{"second_runs_out_first", records_of({100}), records_of({0, 50}), {0, 50, 100}},
                    FusionCase{"second_record_waits", records_of({0, 200}), records_of({100}), {0, 100, 200}},
                    FusionCase{"rest_of_first_after_a_pair", records_of({100, 110}), records_of({105}), {102.5, 110}}),
    [](const testing::TestParamInfo<FusionCase>& info) { return std::string(info.param.name); });

TEST(Fusion, ZRule) {
    auto z_of = [](double z1, double z2) {
        std::vector<RawRecord> out = fuse({{raw(0), raw(0), raw(z1)}}, {{raw(1), raw(0), raw(z2)}});
        return out.at(0).z.v;
    };
    EXPECT_EQ(z_of(500, 400), 450.0);  // exactly 100 apart: the mean
    EXPECT_EQ(z_of(500, 399), 500);    // more than 100: the first scan's z
    EXPECT_EQ(z_of(399, 500), 399);
}

TEST(Fusion, SinglePrecisionPairsStaySinglePrecision) {
    // Sums of two single-precision values are single precision: 16777216 + 16777218
    // rounds to 33554432 in float (to even), where float64 would give 33554434.
    std::vector<RawRecord> out =
        fuse({{raw_single(16777216.0f), raw(0), raw(0)}}, {{raw_single(1.0f), raw(0), raw(0)}});
    EXPECT_EQ(out.size(), 2u);  // 16777215 apart: no pair
    out = fuse({{raw_single(16777216.0f), raw_single(1.0f), raw(0)}}, {{raw_single(16777218.0f), raw(1), raw(0)}});
    EXPECT_EQ(out.at(0).x.v, 16777216.0);
    EXPECT_EQ(out.at(0).y.v, 1.0);
}

// A cloud of n records from x = 0 in steps of 10, z 30000 on the line, with the
// records from `gap_from` to `gap_to` (x) left out.
std::vector<RawRecord> cloud(std::size_t n, double gap_from = 1e18, double gap_to = 1e18) {
    std::vector<RawRecord> pc;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 10.0 * static_cast<double>(i);
        if (x > gap_from && x < gap_to) continue;
        pc.push_back({raw(x), raw(5000), raw(30000)});
    }
    return pc;
}

// The filling of the module's kernel, its records collected as they come.
std::vector<RawRecord> fill_gaps(const std::vector<RawRecord>& pc) {
    struct Collect {
        const std::vector<RawRecord>& in;
        std::vector<RawRecord> out;
        void keep(std::size_t i) { out.push_back(in[i]); }
        void add(const Float3& p) { out.push_back({raw_single(p.x), raw_single(p.y), raw_single(p.z)}); }
    } sink{pc, {}};
    fill_held(pc, sink);
    return std::move(sink.out);
}

std::vector<double> filled_xs(const std::vector<RawRecord>& pc) { return xs_of(fill_gaps(pc)); }

TEST(GapFill, WithoutGapsTheRecordsPassUnchanged) {
    std::vector<RawRecord> pc = cloud(300);
    EXPECT_EQ(filled_xs(pc), xs_of(pc));
}

TEST(GapFill, GapSizes) {
    // 1000 -> 1150: eight new records at 1000 .. 1140, then the record at 1150.
    std::vector<double> xs = filled_xs(cloud(300, 1000, 1150));
    std::vector<double> expected;
    for (int x = 0; x < 1000; x += 10) expected.push_back(x);
    for (int x = 1000; x < 1150; x += 20) expected.push_back(x);
    for (int x = 1150; x < 3000; x += 10) expected.push_back(x);
    EXPECT_EQ(xs, expected);
    // 1000 -> 1120: six new records, none at 1120.
    xs = filled_xs(cloud(300, 1000, 1120));
    EXPECT_EQ(std::vector<double>(xs.begin() + 100, xs.begin() + 107),
              (std::vector<double>{1000, 1020, 1040, 1060, 1080, 1100, 1120}));
    // Exactly 100 is no gap.
    EXPECT_EQ(filled_xs(cloud(300, 1000, 1100)).size(), 291u);
}

TEST(GapFill, RoundsTheStartHalfToEven) {
    for (auto [start, first] : {std::pair{10.5, 10.0}, std::pair{11.5, 12.0}}) {
        std::vector<RawRecord> pc = cloud(300, 0, 200);
        pc.front().x = raw(start);  // gap from start to 200
        std::vector<double> xs = filled_xs(pc);
        EXPECT_EQ(xs.at(0), first) << start;
        EXPECT_EQ(xs.at(1), first + 20) << start;
    }
}

TEST(GapFill, NeedsAnEndNearTheLine) {
    std::vector<RawRecord> pc = cloud(300, 1000, 1150);
    ASSERT_EQ(pc[100].x.v, 1000);
    pc[100].z = raw(29800);  // both ends lie exactly 200 off the line: not near
    pc[101].z = raw(30200);
    EXPECT_EQ(filled_xs(pc).size(), pc.size());
    pc[101].z = raw(30199.5);  // one end near is enough; the far first record is replaced
    std::vector<RawRecord> out = fill_gaps(pc);
    EXPECT_EQ(out.size(), pc.size() - 1 + 8);
    EXPECT_TRUE(out[100].x.single);
    EXPECT_EQ(out[100].z.v, 30000.0);
}

TEST(GapFill, FallingPairFillsDownwards) {
    std::vector<RawRecord> pc = cloud(300);
    pc[150].x = raw(1150 + 1490);  // 1490 -> 2640 rises, then 2640 -> 1510 falls
    std::vector<double> xs = filled_xs(pc);
    auto at = std::find(xs.begin(), xs.end(), 1490.0) + 1;
    EXPECT_EQ(*(at + 57), 2640.0);  // 1490, 1510 .. 2630: 58 records from 1490
    EXPECT_EQ(*(at + 58), 2620.0);  // then 2640, 2620, ...
}

TEST(GapFill, NinetyNineRecordsRaise) {
    EXPECT_THROW(fill_gaps(cloud(99)), Error);
    EXPECT_EQ(fill_gaps(cloud(100)).size(), 100u);
}

TEST(GapFill, SameCentreXFillsNothing) {
    std::vector<RawRecord> pc(100, {raw(0), raw(0), raw(0)});
    pc[50].x = raw(500);
    EXPECT_EQ(fill_gaps(pc).size(), 100u);
}

// Two synthetic scans of the calibration target, 7 apart in x, with noise and a
// hole in each, fused and filled here and by the reference.
TEST(FuseAndFill, MatchTheReferenceBitForBit) {
    std::mt19937_64 rng(17);
    std::uniform_int_distribution<int> jitter(-3, 3);
    std::vector<double> a, b;
    for (int scan = 0; scan < 2; ++scan) {
        std::vector<double>& out = scan ? b : a;
        for (int i = 0; i < 4000; ++i) {
            const int x = -40000 + 20 * i + 7 * scan + jitter(rng);
            if ((scan == 0 && x > 1000 && x < 1700) || (scan == 1 && x > 1300 && x < 2100) || (x > 9000 && x < 9400))
                continue;
            const int z = (x > -5000 && x < 5000 ? 29000 : 30000) + 3 * x / 1000 + jitter(rng);
            out.insert(out.end(), {double(x), double(10000 + jitter(rng)), double(z)});
        }
    }
    auto expected = reference::run({a, b}, R"(
from reference import calib
def records(a):
    return [{"x": int(r[0]), "y": int(r[1]), "z": int(r[2])} for r in a.reshape(-1, 3)]
fused = calib.pointcloud_fusion(records(a0), records(a1))
for out in (fused, calib.fill_pointcloud(fused)):
    print(len(out))
    for r in out: print(float(r["x"]).hex(), float(r["y"]).hex(), float(r["z"]).hex())
)");
    auto records = [](const std::vector<double>& flat) {
        std::vector<RawRecord> pc;
        for (std::size_t i = 0; i < flat.size(); i += 3)
            pc.push_back({raw(flat[i]), raw(flat[i + 1]), raw(flat[i + 2])});
        return pc;
    };
    std::vector<RawRecord> fused = fuse(records(a), records(b));
    std::vector<RawRecord> filled = fill_gaps(fused);
    ASSERT_GT(filled.size(), fused.size());
    std::vector<std::string> ours;
    for (const auto* out : {&fused, &filled}) {
        ours.push_back(std::to_string(out->size()));
        for (const RawRecord& r : *out)
            ours.push_back(reference::hex(r.x.v) + " " + reference::hex(r.y.v) + " " + reference::hex(r.z.v));
    }
    ASSERT_EQ(ours.size(), expected.size());
    for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], expected[i]) << i;
}

}  // namespace
