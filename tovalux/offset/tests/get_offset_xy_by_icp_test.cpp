// getOffsetXYbyICP's kernel on realistic profiles against the plain rendering
// under the same seed, bit for bit: the plain host's SVD and libm's tangent round
// otherwise than LAPACK's and numpy's, so the kernel is handed the SVDs and the
// tangent that numpy computed in the rendering's run.
#include "offset/get_offset_xy_by_icp.h"

#include "core/host_numerics.h"
#include "support/numpy_values.h"
#include "support/plain_offset_host.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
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

// The values' bits as text: a key of the SVDs by their matrix.
template <class It>
std::string bits_key(It begin, It end) {
    std::string key;
    for (It v = begin; v != end; ++v) key += reference::hex(*v) + " ";
    return key;
}

// The plain host, with numpy's tangent and SVDs as the rendering's run printed them.
class NumpyOffsetHost : public PlainOffsetHost {
public:
    using PlainOffsetHost::PlainOffsetHost;

    // Keeps the "numpy ..." and "svd ..." lines of `lines` and returns the others.
    std::vector<std::string> take(const std::vector<std::string>& lines) {
        std::vector<std::string> rest;
        for (const std::string& line : numpy_.take(lines)) {
            std::istringstream fields(line);
            std::string tag;
            fields >> tag;
            if (tag != "svd") {
                rest.push_back(line);
                continue;
            }
            std::string hex;
            std::vector<double> v;
            while (fields >> hex) v.push_back(std::strtod(hex.c_str(), nullptr));
            EXPECT_EQ(v.size(), 27u) << line;
            Svd svd;
            for (int i = 0; i < 9; ++i) svd.u[i / 3][i % 3] = v[9 + i], svd.vt[i / 3][i % 3] = v[18 + i];
            svds_[bits_key(v.begin(), v.begin() + 9)] = svd;
        }
        return rest;
    }

    double apply(Function function, double v) override {
        return function == Function::tan ? numpy_.apply(function, v) : PlainOffsetHost::apply(function, v);
    }
    Svd svd(const Mat3& h) override {
        const std::vector<double> flat{h[0][0], h[0][1], h[0][2], h[1][0], h[1][1], h[1][2], h[2][0], h[2][1], h[2][2]};
        auto found = svds_.find(bits_key(flat.begin(), flat.end()));
        if (found != svds_.end()) return found->second;
        ADD_FAILURE() << "the reference printed no SVD of " << bits_key(flat.begin(), flat.end());
        return PlainOffsetHost::svd(h);
    }

private:
    reference::NumpyValues numpy_;
    std::map<std::string, Svd> svds_;
};

// Python: numpy's SVD and tangent, printed as the rendering calls them.
const char* const kRecordNumpy = R"(
_svd, _tan = np.linalg.svd, np.tan
def svd(h, *args, **kwargs):
    u, s, vt = _svd(h, *args, **kwargs)
    print("svd", *(float(v).hex() for v in np.concatenate([np.ravel(h), np.ravel(u), np.ravel(vt)])))
    return u, s, vt
np.linalg.svd = svd
np.tan = lambda v: numpy_value("tan", v, _tan(v))
)";

TEST(GetOffsetXyByIcp, AgreesWithThePlainRendering) {
    for (int seed = 0; seed < 4; ++seed) {
        const std::string s = std::to_string(seed);
        // The profiles of the sample generator, then the plain rendering's result.
        NumpyOffsetHost host(static_cast<std::uint32_t>(seed));
        const std::vector<std::string> lines = host.take(reference::run(
            std::string(reference::kNumpyValuePy) + kRecordNumpy +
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
            "for v in np.concatenate([t.ravel(), s.ravel()]): print(float(v).hex())\n"));
        ASSERT_GT(lines.size(), 3u);
        std::vector<double> values;
        for (std::size_t i = 3; i < lines.size(); ++i) values.push_back(std::strtod(lines[i].c_str(), nullptr));
        const std::size_t table_values = 3 * std::stoul(lines[2]);
        const ProfileOffset r = get_offset_xy_by_icp(from_flat({values.begin(), values.begin() + table_values}),
                                                     from_flat({values.begin() + table_values, values.end()}), host);
        const std::vector<double> expected{std::strtod(lines[0].c_str(), nullptr),
                                           std::strtod(lines[1].c_str(), nullptr)};
        ASSERT_TRUE(r.measured);
        EXPECT_EQ(reference::hex(r.dx), reference::hex(expected[0])) << "seed " << seed;
        EXPECT_EQ(reference::hex(r.dy), reference::hex(expected[1])) << "seed " << seed;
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
