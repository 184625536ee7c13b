// polyfit's own steps around numpy's least-squares solve: with the solve done by
// numpy's lstsq on the system built here, the line equals np.polyfit's bit for bit;
// the warnings of its array operations are numpy's.
#include "core/levelling.h"

#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tovalux;

TEST(Polyfit, SystemSolvedByLstsqGivesNumpysLine) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    constexpr int kRounds = 30;
    std::vector<PolyfitSystem> systems;
    std::vector<std::vector<double>> arrays;  // xs, zs, lhs, rhs, rcond of each round, for one run of the host
    for (int round = 0; round < kRounds; ++round) {
        const std::size_t n = 1 + rng() % 2500;
        const double scale = round % 3 == 0 ? 1 : round % 3 == 1 ? 1e3 : 1e5;
        std::vector<double> xs(n), zs(n);
        const double slope = normal(rng) * 0.03;
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = std::round(normal(rng) * scale);
            if (xs[i] == 0 && i % 2) xs[i] = -0.0;  // polyfit's x + 0.0 matters to LAPACK
            zs[i] = std::round(xs[i] * slope + 25000 + normal(rng) * 5);
        }
        PolyfitSystem system = polyfit_line_system(xs, zs);
        EXPECT_TRUE(system.warnings.empty());
        arrays.insert(arrays.end(), {xs, zs, system.lhs, system.rhs, {system.rcond}});
        systems.push_back(std::move(system));
    }
    const auto lines =
        reference::run(arrays, "for r in range(" + std::to_string(kRounds) +
                                   "):\n"
                                   "    x, z, lhs, rhs, rcond = (globals()['a%d' % (5 * r + i)] for i in range(5))\n"
                                   "    c = np.linalg.lstsq(lhs.reshape(-1, 2), rhs, rcond[0])[0]\n"
                                   "    print(float(c[0]).hex())\n    print(float(c[1]).hex())\n"
                                   "    with warnings.catch_warnings():\n"
                                   "        warnings.simplefilter('ignore')\n"
                                   "        p = np.polyfit(x, z, 1)\n"
                                   "    print(float(p[0]).hex())\n    print(float(p[1]).hex())\n");
    ASSERT_EQ(lines.size(), 4u * kRounds);
    for (int round = 0; round < kRounds; ++round) {
        const std::string* numpy = &lines[4 * round];
        LineFit fit = polyfit_line_solution(systems[round], std::stod(numpy[0]), std::stod(numpy[1]));
        EXPECT_EQ(reference::hex(fit.line.k), numpy[2]) << "round " << round;
        EXPECT_EQ(reference::hex(fit.line.b), numpy[3]) << "round " << round;
    }
}

// The same warnings as np.polyfit issues for these x (checked with numpy 1.24).
TEST(Polyfit, WarningsOfItsArrayOperations) {
    const double inf = std::numeric_limits<double>::infinity();
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    const auto add = std::make_pair(FpWarning::Invalid, FpWarning::Add);
    struct Case {
        const char* name;
        std::vector<double> xs, zs;  // zs: ones where empty
        std::vector<std::pair<FpWarning::Kind, FpWarning::Operation>> expected;
    };
    std::vector<Case> cases = {
        {"finite", {1, 2, 3}, {}, {}},
        {"all zero", {0, 0, -0.0}, {}, {{FpWarning::Invalid, FpWarning::Divide}}},           // 0 / 0
        {"square overflows", {1e200, 1}, {}, {{FpWarning::Overflow, FpWarning::Multiply}}},  // x / inf is 0
        {"sum overflows", {1e154, 1e154}, {}, {{FpWarning::Overflow, FpWarning::Reduce}}},
        {"inf", {inf, 1}, {}, {{FpWarning::Invalid, FpWarning::Divide}}},  // inf / inf
        {"quiet nan", {quiet, 1}, {1, quiet}, {}},
        // x + 0.0 and y + 0.0 make it quiet: the later operations raise nothing.
        {"signalling nan in x", {signalling, 1}, {}, {add}},
        {"signalling nan in y", {1, 2}, {1, signalling}, {add}},
        {"signalling nans in both", {1, signalling}, {signalling, 1}, {add, add}},
    };
    for (const Case& c : cases) {
        const std::vector<double> zs = c.zs.empty() ? std::vector<double>(c.xs.size(), 1.0) : c.zs;
        PolyfitSystem system = polyfit_line_system(c.xs, zs);
        ASSERT_EQ(system.warnings.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(system.warnings[i].kind, c.expected[i].first) << c.name;
            EXPECT_EQ(system.warnings[i].operation, c.expected[i].second) << c.name;
        }
    }
    PolyfitSystem zero = polyfit_line_system({0, 0}, {1, 1});
    LineFit fit = polyfit_line_solution(zero, 1, 0);
    ASSERT_EQ(fit.warnings.size(), 1u);
    EXPECT_EQ(fit.warnings[0].kind, FpWarning::DivideByZero);
}

// A nan among x or z: numpy's x + 0.0 and y + 0.0 raise "invalid" for a signalling
// nan of this machine and nothing for a quiet one; every later step sees quiet nans.
TEST(Polyfit, NanReadingsWarnAsNumpy) {
    const double s = std::numeric_limits<double>::signaling_NaN(), q = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{1, s, 3, 4}, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {s, 2, s, 4}},
        {{s, 2, 3, 4}, {1, 2, s, 4}},
        {{1, q, 3, 4}, {1, 2, q, 4}},
    };
    for (const auto& [xs, zs] : cases) {
        const PolyfitSystem system = polyfit_line_system(xs, zs);
        EXPECT_EQ(reference::warning_lines(system.warnings),
                  reference::run({xs, zs}, reference::printing_warnings("        np.polyfit(a0, a1, 1)\n")));
    }
}

}  // namespace
