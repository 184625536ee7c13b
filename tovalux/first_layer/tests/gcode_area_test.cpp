// The G-code area test: borders inclusive, NaN never inside, and the sorted search
// agreeing with a plain pass over the cloud.
#include "first_layer/gcode_area.h"

#include "core/errors.h"
#include "core/tests/raised.h"
#include "testing/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using tovalux::first_layer::AreaBox;
using tovalux::first_layer::GcodeArea;

using vorlen_testing::kNaN;

// One query: a G-code cloud, a box, and whether any_point_in should find a point of the cloud in
// that box.
struct BoxCase {
    const char* name;
    std::vector<GcodeArea::Xy> cloud;
    AreaBox box;
    bool inside;
};

class GcodeAreaBox : public testing::TestWithParam<BoxCase> {};

// The box is asked twice on the same area, so nothing the first query leaves behind may change the
// second answer.
TEST_P(GcodeAreaBox, FindsPointsInBox) {
    GcodeArea area(GetParam().cloud);
    EXPECT_EQ(area.any_point_in(GetParam().box), GetParam().inside);
    EXPECT_EQ(area.any_point_in(GetParam().box), GetParam().inside) << "asked again";
}

// Borders count as inside: x = 11 with x_max 11 is found, while std::nextafter(10.0, 11.0), the
// next double above 10, is not. A NaN in the point or in any border compares false, so such cases
// never match, and neither does an empty cloud.
INSTANTIATE_TEST_SUITE_P(
    Cases, GcodeAreaBox,
    testing::Values(BoxCase{"inside", {{5, 5}}, {0, 10, 0, 10}, true},
                    BoxCase{"on_x_max_border", {{11, 5}}, {0, 11, 0, 10}, true},
                    BoxCase{"on_x_min_border", {{0, 5}}, {0, 11, 0, 10}, true},
                    BoxCase{"on_y_borders", {{5, 0}, {5, 10}}, {0, 10, 0, 10}, true},
                    BoxCase{"just_beyond_x", {{std::nextafter(10.0, 11.0), 5}}, {0, 10, 0, 10}, false},
                    BoxCase{"just_beyond_y", {{5, std::nextafter(10.0, 11.0)}}, {0, 10, 0, 10}, false},
                    BoxCase{"in_y_band_outside_x", {{20, 5}, {-3, 5}}, {0, 10, 0, 10}, false},
                    BoxCase{"in_x_range_outside_y", {{5, 20}, {5, -3}}, {0, 10, 0, 10}, false},
                    BoxCase{"empty_cloud", {}, {0, 10, 0, 10}, false},
                    BoxCase{"nan_point", {{kNaN, 5}, {5, kNaN}}, {0, 10, 0, 10}, false},
                    BoxCase{"nan_border", {{5, 5}}, {kNaN, 10, 0, 10}, false},
                    BoxCase{"nan_y_border", {{5, 5}}, {0, 10, 0, kNaN}, false}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// The seed is fixed, so every run draws the same 20 clouds of 500 points with 200 boxes each; a
// plain inclusive pass over the cloud gives the expected answer.
TEST(GcodeArea, AgreesWithPlainPassOnRandomClouds) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> coord(0, 50);
    for (int round = 0; round < 20; ++round) {
        std::vector<GcodeArea::Xy> cloud(500);
        // Rounding to tenths on a 0 to 50 range makes many points share an x or a y.
        for (auto& p : cloud) p = {std::round(coord(rng) * 10) / 10, std::round(coord(rng) * 10) / 10};
        GcodeArea area(cloud);
        for (int q = 0; q < 200; ++q) {
            double x = coord(rng), y = coord(rng);
            AreaBox box{x - coord(rng) / 10, x + coord(rng) / 10, y - coord(rng) / 20, y + coord(rng) / 20};
            bool expected = false;
            for (const auto& p : cloud)
                expected = expected || (p.x >= box.x_min && p.x <= box.x_max && p.y >= box.y_min && p.y <= box.y_max);
            ASSERT_EQ(area.any_point_in(box), expected) << "round " << round << " query " << q;
        }
    }
}

// An area made by without_xy is built without error; only the query raises, as IndexError with the
// message given at construction.
TEST(GcodeArea, CloudWithoutXyFailsOnlyWhenAsked) {
    GcodeArea area = GcodeArea::without_xy("index 1 is out of bounds for axis 1 with size 1");
    EXPECT_EQ(tovalux::raised([&] {
                  area.any_point_in({0, 1, 0, 1});
              }),
              (tovalux::Raised{tovalux::ErrorKind::IndexError, "index 1 is out of bounds for axis 1 with size 1"}));
}

}  // namespace
