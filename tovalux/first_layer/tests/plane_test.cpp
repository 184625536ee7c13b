// Point-to-plane distance, the height verdict and the move into the bed frame.
#include "first_layer/plane.h"
#include "first_layer/bed_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tovalux;
using namespace tovalux::first_layer;

// The cases agree with a Plane {a, b, c} as z = a·x + b·y + c and an unsigned distance |a·x + b·y
// + c − z| / sqrt(a² + b² + 1): on_plane puts the point at z = 10 + 3 + 4 = 17, and the tilted
// case gives 2 / sqrt(3).
struct DistanceCase {
    const char* name;
    Point point;
    Plane plane;
    double distance;
};

class PlaneDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(PlaneDistance, AlongNormal) {
    // EXPECT_EQ compares exactly, so each expected distance must equal the computed double bit for
    // bit.
    EXPECT_EQ(point_to_plane_distance(GetParam().point, GetParam().plane), GetParam().distance);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaneDistance,
                         testing::Values(DistanceCase{"above_flat_plane", {0, 0, 1}, {0, 0, 0}, 1.0},
                                         DistanceCase{"below_is_positive", {0, 0, -1}, {0, 0, 0}, 1.0},
                                         DistanceCase{
                                             "tilted_plane_along_normal", {1, 1, 0}, {1, 1, 0}, 2 / std::sqrt(3.0)},
                                         DistanceCase{"on_plane", {2, -1, 5 * 2 - 3 * -1 + 4}, {5, -3, 4}, 0.0}),
                         [](const testing::TestParamInfo<DistanceCase>& info) { return std::string(info.param.name); });

// The verdict is 1 only for more than 10 far points, and a point is far only when its distance is
// strictly above 0.5.
TEST(HeightVerdict, MoreThanTenFarPoints) {
    EXPECT_EQ(height_verdict(10), 0);
    EXPECT_EQ(height_verdict(11), 1);
    EXPECT_FALSE(is_far_from_plane(0.5));
    EXPECT_TRUE(is_far_from_plane(std::nextafter(0.5, 1.0)));
}

// Raw values are divided by 1000, then x is shifted by 100 and y by 50 while z is not: 1500 gives
// 101.5, −2000 gives 48.
TEST(BedFrame, MillimetresShiftedByNozzle) {
    XyzColumns bed =
        millimetres_into_bed_frame(to_working_unit_elementwise(PointList{{1500, -2000, 25300}, {1000, 0, 0}}), 100, 50);
    EXPECT_EQ(bed.xs, (std::vector<double>{101.5, 101.0}));
    EXPECT_EQ(bed.ys, (std::vector<double>{48.0, 50.0}));
    EXPECT_EQ(bed.zs, (std::vector<double>{25.3, 0.0}));
    EXPECT_TRUE(millimetres_into_bed_frame({}, 1, 2).xs.empty());
}

}  // namespace

namespace {

using namespace tovalux;
using namespace tovalux::first_layer;

// A stand-in for the host's steps that records them in order.
struct RecordingHeightHost {
    using Distance = double;
    std::vector<double> measured;
    // Each call appends its name here, so the order in which height_check calls the host can be
    // checked.
    std::string steps;

    void fit_plane() { steps += "fit "; }
    double distance(std::size_t i) {
        steps += "distance" + std::to_string(i) + " ";
        return measured[i];
    }
    bool is_far(double d) {
        steps += "far? ";
        return is_far_from_plane(d);
    }
};

// Twelve points, ten at 0.6 and two at exactly 0.5, give ten far points and verdict 0; raising one
// to 0.51 makes eleven and verdict 1.
TEST(HeightCheck, FitsFirstMeasuresEveryPointThenCounts) {
    RecordingHeightHost host;
    host.measured.assign(12, 0.6);
    host.measured[3] = host.measured[7] = 0.5;  // exactly the threshold: not far
    EXPECT_EQ(height_check(12, host), 0);       // 10 far points are not more than 10
    EXPECT_EQ(host.steps.substr(0, 24), "fit distance0 distance1 ");
    // rfind("distance11") + 11 is just past "distance11 ", so the first far? follows the last
    // distance: every point is measured before any is tested.
    EXPECT_EQ(host.steps.find("far?"), host.steps.rfind("distance11") + 11);
    host.measured[3] = 0.51;
    host.steps.clear();
    EXPECT_EQ(height_check(12, host), 1);
}

TEST(PlaneDistanceWarnings, OnlyNumpyOperandsWarn) {
    const double inf = std::numeric_limits<double>::infinity();
    // Every operand is a host scalar, so with an infinite coefficient only the division by
    // np.sqrt's float64 is numpy's, and it alone warns.
    const ScalarKind host[6] = {ScalarKind::Host, ScalarKind::Host, ScalarKind::Host,
                                ScalarKind::Host, ScalarKind::Host, ScalarKind::Host};
    // inf / np.sqrt(inf): only the division by np.sqrt's float64 is numpy's.
    NumpyPlaneDistance d = point_to_plane_distance({1, 2, 3}, {inf, 0, 0}, host);
    EXPECT_TRUE(std::isnan(d.value));
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_EQ(d.warnings[0].kind, FpWarning::Invalid);
    EXPECT_EQ(d.warnings[0].operation, FpWarning::Divide);
    EXPECT_TRUE(d.warnings[0].on_scalars);
    // A finite distance gives none.
    EXPECT_TRUE(point_to_plane_distance({1, 2, 3}, {0.1, 0.2, 3}, host).warnings.empty());
}

}  // namespace
