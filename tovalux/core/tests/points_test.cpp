// Units, the nonzero-z rule and profile keys.
#include "core/points.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tovalux {
namespace {

// Each conversion divides by a thousand, and the abs_z form also drops z's sign, so −25300 and
// 25300 both give 25.3.
TEST(WorkingUnit, EveryFormDividesByAThousand) {
    const Point raw{1500, -2000, 25300};
    const Point mm{1.5, -2.0, 25.3};
    EXPECT_EQ(to_working_unit_elementwise(raw), mm);
    EXPECT_EQ(to_working_unit_elementwise(PointList{raw}), PointList{mm});
    EXPECT_EQ(to_working_unit_rounded(PointList{raw}), PointList{mm});
    EXPECT_EQ(to_working_unit_abs_z(-25300), 25.3);
    EXPECT_EQ(to_working_unit_abs_z(25300), 25.3);
}

TEST(WorkingUnit, RoundedFormMatchesNumpy) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> coordinate(-100000, 100000);
    PointList raw;
    for (int i = 0; i < 3000; ++i) {
        double v = coordinate(rng);
        // y is a whole number plus one half, and z is a multiple of one half, so many scaled
        // values sit on ties for the rounding.
        raw.push_back({v, std::round(v) + 0.5, std::round(v * 2) / 2});  // plenty of exact halves
    }
    std::vector<double> flat;
    for (const Point& p : raw) flat.insert(flat.end(), {p.x, p.y, p.z});
    // The reference divides the N×3 array by 1000 and rounds it to three decimals, then prints it
    // row by row.
    auto expected =
        reference::run({flat}, "for v in np.round(a0.reshape(-1, 3) / 1000, 3).ravel(): print(float(v).hex())\n");
    ASSERT_EQ(expected.size(), flat.size());
    PointList mm = to_working_unit_rounded(raw);
    for (std::size_t i = 0; i < mm.size(); ++i) {
        ASSERT_EQ(reference::hex(mm[i].x), expected[3 * i]);
        ASSERT_EQ(reference::hex(mm[i].y), expected[3 * i + 1]);
        ASSERT_EQ(reference::hex(mm[i].z), expected[3 * i + 2]);
    }
}

TEST(FilterNonzeroZ, DropsZeroAndMinusZeroKeepsNan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // −0.0 compares equal to zero and is dropped. NaN never compares equal, so it is kept. Input
    // order is preserved.
    PointList kept = filter_nonzero_z({{0, 0, 25}, {1, 0, 0}, {2, 0, -0.0}, {3, 0, nan}, {4, 0, -1}});
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].x, 0);
    EXPECT_TRUE(std::isnan(kept[1].z));
    EXPECT_EQ(kept[2].z, -1);
    EXPECT_TRUE(filter_nonzero_z({{1, 2, 0}}).empty());
}

TEST(ProfileKey, PrefixThenDecimalIndex) {
    // The key is the prefix followed by the index in decimal, with no padding.
    EXPECT_EQ(profile_key(kTablePrefix, 0), "table0");
    EXPECT_EQ(profile_key(kScanPrefix, 12), "scan12");
}

}  // namespace
}  // namespace tovalux
