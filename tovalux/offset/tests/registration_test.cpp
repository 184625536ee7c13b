// numpy's legacy pair draws, the RANSAC line cleaning (acceptance, draw count,
// which inliers) and the rigid fit on translations, rotations and a mirror.
#include "offset/registration.h"
#include "core/legacy_pair_choice.h"

#include "core/errors.h"
#include "core/tests/raised.h"
#include "support/plain_offset_host.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using tovalux::ErrorKind;
using tovalux::Point;
using tovalux::PointList;
using namespace tovalux;
using namespace tovalux::offset;

// One LegacyPairChoice is fed the raw 32-bit outputs of a std::mt19937 with the same seed that
// numpy gets. The pairs it draws must match, as one joined line, what np.random.choice(n, 2,
// replace=False) prints.
TEST(LegacyPairChoice, DrawsWhatNumpyDrawsFromTheSameSeed) {
    for (std::uint32_t seed : {0u, 1u, 1234u}) {
        std::mt19937 generator(seed);
        LegacyPairChoice choice;
        std::string ours;
        // The sizes follow the Python list in the same order, and one choice object serves every
        // draw, so any state it keeps from one draw to the next is covered.
        for (std::size_t n : {2, 3, 5, 64, 65, 1000, 1600, 1601, 2})
            for (int k = 0; k < 3; ++k) {
                const auto pair = choice.draw(n, [&] { return static_cast<std::uint32_t>(generator()); });
                ours += std::to_string(pair[0]) + " " + std::to_string(pair[1]) + ";";
            }
        const std::vector<std::string> lines =
            reference::run("np.random.seed(" + std::to_string(seed) +
                           ")\nprint(''.join('%d %d;' % tuple(np.random.choice(n, 2, replace=False))"
                           " for n in [2, 3, 5, 64, 65, 1000, 1600, 1601, 2] for k in range(3)))\n");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], ours) << "seed " << seed;
    }
}

struct JudgeCase {
    std::size_t inliers, rows;
    Acceptance expected;
};

class LineFitAcceptance : public testing::TestWithParam<JudgeCase> {};

TEST_P(LineFitAcceptance, Thresholds) {
    EXPECT_EQ(judge_line_fit(GetParam().inliers, GetParam().rows), GetParam().expected);
}

// Each border is tested from both sides. For 1000 rows, 750 inliers accept and 749 retry; for 1300
// rows, 846 accept and 845 retry; for 799 rows, 600 accept and 599 retry.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFitAcceptance,
    testing::Values(JudgeCase{750, 1000, Acceptance::Accept}, JudgeCase{749, 1000, Acceptance::Retry},
                    JudgeCase{801, 1000, Acceptance::Accept}, JudgeCase{801, 1200, Acceptance::Accept},
                    JudgeCase{800, 1200, Acceptance::Retry}, JudgeCase{845, 1300, Acceptance::Retry},
                    JudgeCase{846, 1300, Acceptance::Accept}, JudgeCase{2, 2, Acceptance::Accept},
                    JudgeCase{0, 700, Acceptance::Retry}, JudgeCase{600, 799, Acceptance::Accept},
                    JudgeCase{599, 799, Acceptance::Retry}));

// Hands out fixed pairs and counts the draws.
class ScriptedPairs : public PairDraws {
public:
    explicit ScriptedPairs(std::vector<std::array<std::size_t, 2>> pairs) : pairs_(std::move(pairs)) {}
    // The draw ignores n and cycles through the scripted pairs, so with 3 draws and one pair, that
    // pair is used three times; draws_ counts every call.
    std::array<std::size_t, 2> draw(std::size_t) override { return pairs_[draws_++ % pairs_.size()]; }
    std::size_t draws_ = 0;

private:
    std::vector<std::array<std::size_t, 2>> pairs_;
};

// Rows 0-5 lie on the x axis, rows 6-8 on a line far above it.
PointList two_lines() {
    // Rows 6 to 8 repeat x 0 to 2 at z 5, so a line through them has 3 inliers against the x
    // axis's 6.
    PointList pts;
    for (int i = 0; i < 6; ++i) pts.push_back({double(i), 0, 0});
    for (int i = 0; i < 3; ++i) pts.push_back({double(i), 0, 5});
    return pts;
}

TEST(FitLineByRansac, TheBestLineKeepsItsInliers) {
    PlainOffsetHost host;
    // With 2 as the draw count, the pair (0, 1) gives six inliers and (6, 7) gives three, so the
    // first line must survive the later, worse draw.
    ScriptedPairs pairs({{0, 1}, {6, 7}});  // the best line is drawn first, a worse one last
    const offset::LineFit fit = fit_line_ransac(two_lines(), 2, 0.05, pairs, host);
    ASSERT_TRUE(fit.found);
    EXPECT_EQ(fit.inliers, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(fit.point, (Vec3{0, 0, 0}));
    EXPECT_EQ(fit.direction, (Vec3{1, 0, 0}));
}

TEST(FitLineByRansac, TheFirstOfEquallyGoodLinesWins) {
    PlainOffsetHost host;
    // Both pairs give the six x-axis rows, and the earlier one is kept. The point is the first
    // drawn row and the direction is the second row minus the first: row 0 minus row 1 gives (-1,
    // 0, 0).
    ScriptedPairs pairs({{1, 0}, {2, 3}});
    const offset::LineFit fit = fit_line_ransac(two_lines(), 2, 0.05, pairs, host);
    EXPECT_EQ(fit.point, (Vec3{1, 0, 0}));
    EXPECT_EQ(fit.direction, (Vec3{-1, 0, 0}));
}

TEST(FitLineByRansac, IdenticalRowsGiveNoLine) {
    PlainOffsetHost host;
    ScriptedPairs pairs({{0, 1}});
    // Every pair of identical rows has a zero direction, so no draw finds a line, and all 3 draws
    // are spent.
    const offset::LineFit fit = fit_line_ransac(PointList(4, Point{1, 2, 3}), 3, 0.05, pairs, host);
    EXPECT_FALSE(fit.found);
    EXPECT_TRUE(fit.inliers.empty());
    EXPECT_EQ(pairs.draws_, 3u);
    // Each of the 3 draws is counted as one invalid division and none as a division by zero.
    EXPECT_EQ(host.invalid_divisions, 3);  // 0 / 0 for every row, each time
    EXPECT_EQ(host.divisions_by_zero, 0);
    ScriptedPairs again({{0, 0}});
    // The pair (0, 0) adds one more invalid division, which makes 4, and still no division by
    // zero.
    fit_line_ransac(two_lines(), 1, 0.05, again, host);  // a zero direction: every cross product is 0
    EXPECT_EQ(host.invalid_divisions, 4);
    EXPECT_EQ(host.divisions_by_zero, 0);
}

// Rows placed right at the threshold: the quick test of squared lengths must
// agree with numpy's norm(cross) / norm(d) < threshold to the last bit.
TEST(FitLineByRansac, InliersAtTheThresholdAgreeWithNumpy) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> along(-5, 5), wobble(-1e-15, 1e-15), unit(-1, 1);
    PlainOffsetHost host;
    for (int round = 0; round < 5; ++round) {
        PointList pts;
        const Vec3 p0{unit(rng), unit(rng), unit(rng)}, p1{3 + unit(rng), unit(rng), unit(rng)};
        for (int i = 0; i < 400; ++i) {
            const double t = along(rng);
            // Rows sit 0.05 off the line in y, give or take about 1e-15 of that, and alternate
            // sides, so their distances straddle the threshold by a few ulps.
            const double offset = 0.05 * (1 + wobble(rng)) * (i % 2 ? 1 : -1);
            pts.push_back(
                {p0[0] + t * (p1[0] - p0[0]), p0[1] + t * (p1[1] - p0[1]) + offset, p0[2] + t * (p1[2] - p0[2])});
        }
        // Rows 400 and 401 are the two points that define the line, and they are the scripted
        // pair.
        pts.push_back({p0[0], p0[1], p0[2]});
        pts.push_back({p1[0], p1[1], p1[2]});
        ScriptedPairs pairs({{400, 401}});
        const offset::LineFit fit = fit_line_ransac(pts, 1, 0.05, pairs, host);
        std::vector<double> flat;
        for (const Point& p : pts) flat.insert(flat.end(), {p.x, p.y, p.z});
        const std::vector<std::string> lines =
            reference::run({flat},
                           "p = a0.reshape(-1, 3)\nd = p[401] - p[400]\n"
                           "dist = np.linalg.norm(np.cross(p - p[400], d), axis=1) / np.linalg.norm(d)\n"
                           "for i in np.where(dist < 0.05)[0]: print(i)\n");
        std::vector<std::string> ours;
        for (std::size_t i : fit.inliers) ours.push_back(std::to_string(i));
        // The drawn rows lie at distance 0, so at least two printed indices show that the
        // reference ran.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines, ours);
    }
}

// Counts the draws of the runs of one cleaning.
class CountingHost : public PlainOffsetHost {
public:
    using PlainOffsetHost::PlainOffsetHost;
    // Each call starts a new counter in runs and wraps the plain host's draws, so runs holds one
    // draw count per run in order.
    std::unique_ptr<PairDraws> pair_draws() override {
        runs.push_back(0);
        return std::make_unique<Counting>(PlainOffsetHost::pair_draws(), runs.back());
    }
    std::vector<std::size_t> runs;

private:
    struct Counting : PairDraws {
        Counting(std::unique_ptr<PairDraws> inner, std::size_t& count) : inner(std::move(inner)), count(count) {}
        std::array<std::size_t, 2> draw(std::size_t n) override {
            ++count;
            return inner->draw(n);
        }
        std::unique_ptr<PairDraws> inner;
        std::size_t& count;
    };
};

// rows evenly spaced x from -8 to 8 at y 100. The first on_line rows sit at z 25, and the rest are
// raised by 1 to 5. The fixed seed makes each call give the same rows.
PointList line_with_scatter(std::size_t rows, std::size_t on_line) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> scatter(1, 5);
    PointList pts;
    for (std::size_t i = 0; i < rows; ++i)
        pts.push_back({-8 + 16.0 * i / (rows - 1), 100, 25 + (i < on_line ? 0 : scatter(rng))});
    return pts;
}

TEST(PtsPreprocessing, RunsAndDrawCounts) {
    {
        CountingHost host;
        // When every row is on the line, one run of 100 draws suffices and all 1000 rows come
        // back.
        EXPECT_EQ(pts_preprocessing(line_with_scatter(1000, 1000), host).size(), 1000u);
        EXPECT_EQ(host.runs, std::vector<std::size_t>{100});
    }
    {
        CountingHost host;
        // With 490 of 700 rows on the line, each run retries with 10 more draws than the last,
        // from 100 to 190. After the tenth run all 700 rows are returned.
        EXPECT_EQ(pts_preprocessing(line_with_scatter(700, 490), host).size(), 700u);  // 70 %: ten runs
        EXPECT_EQ(host.runs, (std::vector<std::size_t>{100, 110, 120, 130, 140, 150, 160, 170, 180, 190}));
    }
    {
        CountingHost host;
        // Two rows are accepted in the first run and come back unchanged.
        EXPECT_EQ(pts_preprocessing({{1, 2, 3}, {4, 5, 6}}, host), (PointList{{1, 2, 3}, {4, 5, 6}}));
        EXPECT_EQ(host.runs, std::vector<std::size_t>{100});
    }
    CountingHost host;
    EXPECT_EQ(tovalux::raised([&] {
                  // Identical rows never give a line, and after ten runs the call raises Python's
                  // list index error.
                  pts_preprocessing(PointList(5, Point{1, 2, 3}), host);
              }),
              (tovalux::Raised{ErrorKind::IndexError, "list index out of range"}));
    EXPECT_EQ(host.runs.size(), 10u);
}

// ---- rigid fit ------------------------------------------------------------------

PointList spread_points() {
    // Gives 40 points in the cube from -3 to 3. The fixed seed makes repeated calls return the
    // same points, which the ICP test below relies on.
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> coord(-3, 3);
    PointList pts(40);
    for (Point& p : pts) p = {coord(rng), coord(rng), coord(rng)};
    return pts;
}

// Applies q * p + c to each point, with q read by rows.
PointList moved(const PointList& pts, const Mat3& q, const Vec3& c) {
    PointList out;
    for (const Point& p : pts)
        out.push_back({q[0][0] * p.x + q[0][1] * p.y + q[0][2] * p.z + c[0],
                       q[1][0] * p.x + q[1][1] * p.y + q[1][2] * p.z + c[1],
                       q[2][0] * p.x + q[2][1] * p.y + q[2][2] * p.z + c[2]});
    return out;
}

struct RigidCase {
    const char* name;
    Mat3 q;
    Vec3 c;
};

class RigidFit : public testing::TestWithParam<RigidCase> {};

TEST_P(RigidFit, RecoversTheMotion) {
    PlainOffsetHost host;
    const PointList source = spread_points(), target = moved(source, GetParam().q, GetParam().c);
    // The rotation block and the translation must match to 1e-12, and the bottom row must be
    // exactly 0, 0, 0, 1.
    const Mat4 t = calculate_transformation(source, target, host);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(t[i][j], GetParam().q[i][j], 1e-12) << i << j;
        EXPECT_NEAR(t[i][3], GetParam().c[i], 1e-12);
    }
    EXPECT_EQ(t[3], (Vec4{0, 0, 0, 1}));
    const PointList fitted = apply_transformation(source, t, host);
    EXPECT_LT(calculate_error(fitted, target), 1e-10);
}

const double c30 = std::cos(0.5235987755982988), s30 = std::sin(0.5235987755982988);

// The mirror, with determinant -1, is recovered like the rotations, so the fit must not force a
// proper rotation.
INSTANTIATE_TEST_SUITE_P(
    Cases, RigidFit,
    testing::Values(RigidCase{"identity", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}},
                    RigidCase{"translation", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0.4, -2.5, 7}},
                    RigidCase{"rotation_about_z", {{{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}}}, {1, 2, 3}},
                    RigidCase{"rotation_about_y", {{{c30, 0, s30}, {0, 1, 0}, {-s30, 0, c30}}}, {-1, 0, 0.5}},
                    RigidCase{"mirror_in_xy_plane", {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0, 0}}),
    [](const testing::TestParamInfo<RigidCase>& info) { return std::string(info.param.name); });

TEST(RigidFit, ErrorAndTransformation) {
    // Pairs 5 and 0 apart give 5.0, and no points give 0.
    EXPECT_EQ(calculate_error({{0, 0, 0}, {3, 4, 0}}, {{0, 0, 0}, {0, 0, 0}}), 5.0);
    EXPECT_EQ(calculate_error({}, {}), 0.0);
    PlainOffsetHost host;
    // A bottom-right 2 halves the result, so (2, 4, 6) must come back as (1, 2, 3), divided by the
    // fourth coordinate.
    Mat4 halve{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}}};
    EXPECT_EQ(apply_transformation({{2, 4, 6}}, halve, host), (PointList{{1, 2, 3}}));
}

TEST(IcpRegistration, NoIterationLeavesNoResult) {
    PlainOffsetHost host;
    // With 0 as the third argument no iteration runs, and the call must raise Python's
    // UnboundLocalError for transformed_source_pts.
    EXPECT_EQ(tovalux::raised([&] { icp_registration(spread_points(), spread_points(), 0, 1e-06, host); }),
              (tovalux::Raised{ErrorKind::UnboundLocalError,
                               "local variable 'transformed_source_pts' referenced before assignment"}));
}

}  // namespace
