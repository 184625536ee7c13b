// The point windows and the verdict of the installation test.
#include "calib/install.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace tovalux;
using namespace tovalux::calib;

// One point of a levelled line scan, as x' and z' in the raw unit, and the normal and error counts
// it must give; the name labels the gtest case, so each must be unique and a valid identifier.
struct WindowCase {
    const char* name;
    double x, z;
    std::size_t normal, error;
};

class Windows : public testing::TestWithParam<WindowCase> {};

// Each case builds one-point columns, so every count is 0 or 1.
TEST_P(Windows, OnePoint) {
    WindowCounts counts = count_windows({{GetParam().x}, {GetParam().z}});
    EXPECT_EQ(counts.normal, GetParam().normal);
    EXPECT_EQ(counts.error, GetParam().error);
}

// The bounds differ: x' = -4000 lies in neither window while x' = 0 is already an error point, z'
// must be strictly below -150, and a NaN x' fails every comparison.
INSTANTIATE_TEST_SUITE_P(Cases, Windows,
                         testing::Values(WindowCase{"deep_in_normal_window", -2000, -151, 1, 0},
                                         WindowCase{"at_minus_4000_in_neither", -4000, -500, 0, 0},
                                         WindowCase{"just_inside_minus_4000", std::nextafter(-4000.0, 0.0), -500, 1, 0},
                                         WindowCase{"at_0_is_an_error_point", 0, -151, 0, 1},
                                         WindowCase{"just_below_0_is_normal", -1e-9, -151, 1, 0},
                                         WindowCase{"far_right", 10, -151, 0, 1},
                                         WindowCase{"exactly_150_below_counts_nowhere", -2000, -150, 0, 0},
                                         WindowCase{"far_left_counts_nowhere", -5000, -1000, 0, 0},
                                         WindowCase{"nan_counts_nowhere", std::nan(""), -1000, 0, 0}),
                         [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// Only {37, 0} passes: an empty normal window fails, and so does a single error point even beside
// 37 normal ones.
TEST(Verdict, OnlyTheCountsDecide) {
    EXPECT_EQ(install_verdict({37, 0}), 0);
    EXPECT_EQ(install_verdict({0, 0}), 1);
    EXPECT_EQ(install_verdict({37, 1}), 1);
    EXPECT_EQ(install_verdict({0, 5}), 1);
}

}  // namespace
