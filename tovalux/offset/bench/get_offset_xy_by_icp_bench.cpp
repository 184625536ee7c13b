// The offset measurement's kernels on realistic sizes: one scan profile of 1,600
// points with three slots against a table profile of 1,600 points (the whole
// measurement with the plain host), numpy's legacy pair draw over 1,600 rows, and
// the nearest-x look-ups of the differing rows.
#include "core/legacy_pair_choice.h"
#include "offset/get_offset_xy_by_icp.h"
#include "offset/profile_ops.h"
#include "offset/registration.h"
#include "support/plain_offset_host.h"

#include "core/host_numerics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace tovalux;
using namespace tovalux::offset;

// A profile along a 16 mm laser line at 25 mm, sensor noise, and the slots (no
// reading) of the calibration target centred at `slots`.
PointList make_profile(std::size_t points, std::vector<double> slots, std::mt19937& rng) {
    std::normal_distribution<double> noise(0, 0.002);
    std::uniform_real_distribution<double> phase(0, 0.01);
    const double start = -8 + phase(rng);
    PointList pts;
    for (std::size_t i = 0; i < points; ++i) {
        const double x = start + 16.0 * static_cast<double>(i) / static_cast<double>(points - 1);
        bool in_slot = false;
        for (double c : slots) in_slot = in_slot || std::fabs(x - c) < 0.75;
        if (!in_slot) pts.push_back({x, 100, 25 + noise(rng)});
    }
    return pts;
}

void BM_GetOffsetXyByIcp(benchmark::State& state) {
    std::mt19937 rng(1);
    const PointList table = make_profile(1600, {}, rng);
    const PointList scan = make_profile(1600, {-3.2, 0.3, 3.8}, rng);
    PlainOffsetHost host(1);
    for (auto _ : state) benchmark::DoNotOptimize(get_offset_xy_by_icp(table, scan, host));
}
BENCHMARK(BM_GetOffsetXyByIcp)->Unit(benchmark::kMillisecond);

void BM_LegacyPairChoice(benchmark::State& state) {
    std::mt19937 generator(1);
    LegacyPairChoice choice;
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(choice.draw(n, [&] { return static_cast<std::uint32_t>(generator()); }));
}
BENCHMARK(BM_LegacyPairChoice)->Arg(1600);

void BM_LineFit(benchmark::State& state) {
    std::mt19937 rng(2);
    const PointList scan = make_profile(1600, {-3.2, 0.3, 3.8}, rng);
    PlainOffsetHost host(2);
    for (auto _ : state) {
        auto draws = host.pair_draws();
        benchmark::DoNotOptimize(fit_line_ransac(scan, 100, 0.05, *draws, host));
    }
}
BENCHMARK(BM_LineFit)->Unit(benchmark::kMicrosecond);

void BM_MinXDifference(benchmark::State& state) {
    std::mt19937 rng(3);
    const PointList table = make_profile(1600, {}, rng);
    const PointList scan = make_profile(1600, {-3.2, 0.3, 3.8}, rng);
    for (auto _ : state) benchmark::DoNotOptimize(min_x_difference(table, scan));
}
BENCHMARK(BM_MinXDifference)->Unit(benchmark::kMicrosecond);

}  // namespace
