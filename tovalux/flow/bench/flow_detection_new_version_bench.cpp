// The every-sixth-profile kernels on a realistic scan: 16 measured profiles of
// 1,401 points in the raw unit, each crossing two printed test lines.
#include "flow/flow_detection_new_version.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace tovalux;
using namespace tovalux::flow;

struct ScanColumns {
    std::vector<double> xs, zs;
};

ScanColumns measured_profile(double width1, double width2, std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(-2, 2);
    ScanColumns p;
    for (int j = 0; j < 1401; ++j) {
        const double x = -7000 + 10 * j;
        double z = std::round(25000 + 0.011 * x) + noise(rng);
        if ((x >= 2500 && x <= 2500 + width1) || (x >= -2000 && x <= -2000 + width2)) z -= 200;
        p.xs.push_back(x);
        p.zs.push_back(z);
    }
    return p;
}

void BM_SixthProfileWidths(benchmark::State& state) {
    std::mt19937 rng(1);
    ScanColumns p = measured_profile(1400, 1600, rng);
    for (auto _ : state) benchmark::DoNotOptimize(sixth_profile_widths(p.xs, p.zs, {0.011, 25000}));
}
BENCHMARK(BM_SixthProfileWidths);

// Sixteen profiles, their keys and the choice: the analysis after the bed line fits.
void BM_SixthPattern(benchmark::State& state) {
    std::mt19937 rng(2);
    std::vector<ScanColumns> profiles;
    for (int n = 0; n < 16; ++n) profiles.push_back(measured_profile(1350 + 45 * n, 2100 - 45 * n, rng));
    for (auto _ : state) {
        WidthTable table;
        for (std::size_t n = 0; n < profiles.size(); ++n) {
            const std::size_t i = kSixthFirstProfile + kSixthProfileStep * n;
            SixthWidths w = sixth_profile_widths(profiles[n].xs, profiles[n].zs, {0.011, 25000});
            table.store(sixth_key1(i), w.node1);
            table.store(sixth_key2(i), w.node2);
        }
        benchmark::DoNotOptimize(sixth_choice(table));
    }
}
BENCHMARK(BM_SixthPattern);

}  // namespace
