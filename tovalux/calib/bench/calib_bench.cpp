// The calibration kernels on realistic sizes: the fusion and gap filling of two
// scans of the calibration target (2 x 1,000 to 2 x 10,000 records), the edge
// search, the target run of the x/y offset and the installation windows.
#include "calib/fusion.h"
#include "calib/gap_fill.h"
#include "calib/install.h"
#include "calib/two_point.h"
#include "calib/xy_offset.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace tovalux;
using namespace tovalux::calib;

// One scan across the target block from -2 mm to 6 mm (raw unit), `shift` along x,
// with a hole from hole_from to hole_to.
std::vector<RawRecord> target_scan(std::size_t points, int shift, int hole_from, int hole_to, std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(-3, 3);
    std::vector<RawRecord> scan;
    const int step = static_cast<int>(40'000 / points);
    for (std::size_t i = 0; i < points; ++i) {
        const int x = -20'000 + step * static_cast<int>(i) + shift;
        if (x > hole_from && x < hole_to) continue;
        const int z = (x >= -2'000 && x < 6'000 ? 29'000 : 30'000) + noise(rng);
        scan.push_back({raw(x), raw(10'000 + noise(rng)), raw(z)});
    }
    return scan;
}

void FuseAndFill(benchmark::State& state) {
    std::mt19937 rng(1);
    const auto points = static_cast<std::size_t>(state.range(0));
    const auto first = target_scan(points, 0, -9'000, -8'000, rng);
    const auto second = target_scan(points, 10, -8'500, -7'000, rng);
    for (auto _ : state) benchmark::DoNotOptimize(filled_millimetres(fuse(first, second)));
}
BENCHMARK(FuseAndFill)->Arg(1'000)->Arg(4'000)->Arg(10'000);

void EdgeSearch(benchmark::State& state) {
    std::mt19937 rng(2);
    PointList scan;
    for (const RawRecord& r : target_scan(static_cast<std::size_t>(state.range(0)), 0, 0, 0, rng))
        scan.push_back({r.x.v / 1000, r.y.v / 1000, r.z.v / 1000});
    for (auto _ : state) benchmark::DoNotOptimize(two_point_edges(scan));
}
BENCHMARK(EdgeSearch)->Arg(2'000)->Arg(20'000);

void TargetRun(benchmark::State& state) {
    const auto points = static_cast<std::size_t>(state.range(0));
    PointList scan;
    std::vector<double> distances;
    for (std::size_t i = 0; i < points; ++i) {
        const double x = -20 + 40.0 * static_cast<double>(i) / static_cast<double>(points);
        scan.push_back({x, 10, 30});
        distances.push_back(x > -3 && x < 9 ? 0.8 : 0.001);
    }
    for (auto _ : state) {
        const TargetPoints points = target_points(scan, distances);
        benchmark::DoNotOptimize(run_figures(points.xs, points.ys, scan.front().x, scan.back().x));
    }
}
BENCHMARK(TargetRun)->Arg(400)->Arg(2'000);

void InstallWindows(benchmark::State& state) {
    LevelledColumns line;
    for (int i = 0; i < state.range(0); ++i) {
        line.xs.push_back(-15'000 + 30.0 * i);
        line.zs.push_back(line.xs.back() > -3'000 && line.xs.back() < -1'000 ? -300 : 0);
    }
    for (auto _ : state) benchmark::DoNotOptimize(count_windows(line));
}
BENCHMARK(InstallWindows)->Arg(2'000);

}  // namespace
