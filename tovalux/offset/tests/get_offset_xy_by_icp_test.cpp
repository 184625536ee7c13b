// getOffsetXYbyICP's kernel on realistic profiles against the plain rendering
// under the same seed (the plain host's SVD and libm's tangent round differently, so
// the figures agree to 1e-9, not to the bit).
#include "offset/get_offset_xy_by_icp.h"

#include "core/host_numerics.h"
#include "support/plain_offset_host.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using tovalux::PointList;
using namespace tovalux;
using namespace tovalux::offset;

PointList from_flat(const std::vector<double>& v) {
    PointList pts;
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) pts.push_back({v[i], v[i + 1], v[i + 2]});
    return pts;
}

TEST(GetOffsetXyByIcp, AgreesWithThePlainRendering) {
    for (int seed = 0; seed < 4; ++seed) {
        const std::string s = std::to_string(seed);
        // The profiles of the sample generator, then the plain rendering's result.
        const std::vector<std::string> lines = reference::run(
            "sys.path.insert(0, '" TOVALUX_TESTS_DIR
            "/../../samples/offset')\n"
            "from reference import offset\nimport offset_scans\n"
            "t, s = offset_scans.make_offset_files(profiles=1, dx=0.3 * " +
            s + " - 0.4, dy=1 + " + s + ", seed=" + s +
            ")\n"
            "wu = lambda pts: (lambda a: a[a[:, 2] != 0])(np.array([[float(v) / 1000 for v in p[:3]] for p in pts]))\n"
            "t, s = wu(t)[1:-2], wu(s['scan0'])\n"
            "np.random.seed(" +
            s +
            ")\nfor v in offset.getOffsetXYbyICP(t, s): print(float(v).hex())\n"
            "print(len(t))\n"
            "for v in np.concatenate([t.ravel(), s.ravel()]): print(float(v).hex())\n");
        ASSERT_GT(lines.size(), 3u);
        std::vector<double> values;
        for (std::size_t i = 3; i < lines.size(); ++i) values.push_back(std::strtod(lines[i].c_str(), nullptr));
        const std::size_t table_values = 3 * std::stoul(lines[2]);
        PlainOffsetHost host(static_cast<std::uint32_t>(seed));
        const ProfileOffset r = get_offset_xy_by_icp(from_flat({values.begin(), values.begin() + table_values}),
                                                     from_flat({values.begin() + table_values, values.end()}), host);
        const std::vector<double> expected{std::strtod(lines[0].c_str(), nullptr),
                                           std::strtod(lines[1].c_str(), nullptr)};
        ASSERT_TRUE(r.measured);
        EXPECT_NEAR(r.dx, expected[0], 1e-9) << "seed " << seed;
        EXPECT_NEAR(r.dy, expected[1], 1e-9) << "seed " << seed;
    }
}

TEST(FlankDy, ExamplesAndNumpysScalarWarnings) {
    PlainOffsetHost host;
    EXPECT_NEAR(flank_dy(2, 3, host.numerics()), 4.353183390777059, 1e-12);
    EXPECT_NEAR(flank_dy(1, 1, host.numerics()), 7.355493079490442, 1e-12);
    EXPECT_TRUE(host.warnings.empty());
    // A zero d1 + d2 divides by zero; spacings too far apart overflow their product.
    EXPECT_EQ(flank_dy(1, -1, host.numerics()), std::numeric_limits<double>::infinity());
    EXPECT_EQ(flank_dy(1e200, 1e200, host.numerics()), -std::numeric_limits<double>::infinity());
    ASSERT_EQ(host.warnings.size(), 2u);
    EXPECT_EQ(host.warnings[0].kind, FpWarning::DivideByZero);
    EXPECT_EQ(host.warnings[0].operation, FpWarning::Divide);
    EXPECT_EQ(host.warnings[1].kind, FpWarning::Overflow);
    EXPECT_EQ(host.warnings[1].operation, FpWarning::Multiply);
    EXPECT_TRUE(host.warnings[0].on_scalars && host.warnings[1].on_scalars);
}

}  // namespace
