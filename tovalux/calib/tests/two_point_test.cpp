// The edge search of the two-point calibration.
#include "calib/two_point.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tovalux;
using namespace tovalux::calib;
using Kind = TwoPointResult::Kind;

// Eleven points 1 mm apart at y = 5, z = 10 but for x = 4 .. 7, where z is `step`.
PointList target(double step, double moved_x = 7) {
    PointList scan;
    for (int x = 0; x <= 10; ++x) scan.push_back({x == 7 ? moved_x : x, 5, x >= 4 && x <= 7 ? step : 10});
    return scan;
}

PointList from_z(std::initializer_list<double> zs, double dx = 1) {
    PointList scan;
    double x = 0;
    for (double z : zs) scan.push_back({x, 0, z}), x += dx;
    return scan;
}

struct EdgeCase {
    const char* name;
    PointList scan;
    Kind kind;
    double x, y;
};

class Edges : public testing::TestWithParam<EdgeCase> {};

TEST_P(Edges, Result) {
    const EdgeCase& c = GetParam();
    TwoPointResult r = two_point_edges(c.scan);
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == Kind::Found) {
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Edges,
    testing::Values(
        // The nearer points are (7, 5, 9) and (4, 5, 9): not the plain means (5.5, 5).
        EdgeCase{"fall_then_rise", target(9), Kind::Found, 6.0, 6.0},
        EdgeCase{"rise_then_fall", target(11), Kind::Found, 6.0, 6.0},
        EdgeCase{"one_point", from_z({10}), Kind::NoFall, 0, 0},
        EdgeCase{"flat", from_z({10, 10.2, 10, 9.8}), Kind::NoFall, 0, 0},
        EdgeCase{"rise_only", from_z({10, 11, 11}), Kind::NoFall, 0, 0},
        EdgeCase{"fall_only", from_z({10, 9, 9}), Kind::Rejected, 0, 0},
        EdgeCase{"shared_dip_point", from_z({10, 9, 10}), Kind::Rejected, 0, 0},
        // Edges 1 wide; the nearer points 2 apart pass, 1 apart do not.
        EdgeCase{"nearer_points_exactly_2_apart", from_z({10, 9, 9, 9, 10}), Kind::Found, 2.5, 1},
        EdgeCase{"nearer_points_1_apart", from_z({10, 9, 9, 10}), Kind::Rejected, 0, 0},
        EdgeCase{"edges_1_5_wide", from_z({10, 9, 9, 9, 10}, 1.5), Kind::Rejected, 0, 0},
        // 1.3 - 1.0 is just above 0.3 in float64, 2.3 - 2.0 just below.
        EdgeCase{"raw_step_1300_to_1000_is_a_fall", from_z({1.3, 1.0, 1.0, 1.0, 1.3}), Kind::Found, 2.5, 1},
        EdgeCase{"raw_step_2300_to_2000_is_none", from_z({2.3, 2.0, 2.0, 2.0, 2.3}), Kind::NoFall, 0, 0},
        EdgeCase{"later_edges_ignored", from_z({10, 9, 9, 9, 10, 5, 20}), Kind::Found, 2.5, 1}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST(Edges, FusedWorkedExample) {
    PointList scan;
    for (double z : {30, 30, 29, 29, 29, 29, 29, 30}) scan.push_back({0.5 * scan.size(), 10, z});
    TwoPointResult r = two_point_edges(scan);
    ASSERT_EQ(r.kind, Kind::Found);
    EXPECT_EQ(r.x, 2.5);
    EXPECT_EQ(r.y, 11.0);
    scan[6].x = 2.9;  // the nearer points now lie 1.9 apart
    EXPECT_EQ(two_point_edges(scan).kind, Kind::Rejected);
}

}  // namespace
