// Single-profile measurement on a realistic profile of 1,500 points (mm): the
// fit, the distances and both nodes.
#include "flow/flow_detection.h"
#include "support/plain_numerics.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace tovalux::flow;

// The plain numerics in place of the host's numpy (tests/support/plain_numerics.h).
tovalux::PlainNumerics math;

void BM_SingleProfile(benchmark::State& state) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-3, 3);
    ProfileXz profile;
    for (int j = 0; j < 1500; ++j) {
        const double x = -7.5 + 0.01 * j;
        double z = 30 + 0.004 * x + noise(rng) / 1000.0;
        if ((x >= -2.0 && x <= -0.8) || (x >= 1.0 && x <= 2.35)) z -= 0.2;
        profile.xs.push_back(x);
        profile.zs.push_back(z);
    }
    for (auto _ : state) benchmark::DoNotOptimize(measure_single_profile(profile, math));
}
BENCHMARK(BM_SingleProfile);

}  // namespace
