// The first-layer kernels on realistic sizes: one segment of 1,500 print points,
// the G-code area test on clouds of 10^4 and 10^5 points, and the verdict.
#include "first_layer/gcode_area.h"
#include "first_layer/segment.h"
#include "first_layer/verdict.h"
#include "support/plain_numerics.h"

#include "core/lines.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace tovalux;
using namespace tovalux::first_layer;

// The plain numerics in place of the host's numpy (tests/support/plain_numerics.h).
PlainNumerics math;

// A bed profile and a print profile at scan position y (mm): a 30 mm laser line,
// a 0.2 mm layer in its middle, sensor noise.
struct SegmentScan {
    PointList bed, print;
};

SegmentScan make_segment(double y, std::size_t points, bool printed, std::mt19937& rng) {
    std::normal_distribution<double> noise(0, 0.003);
    SegmentScan s;
    for (std::size_t i = 0; i < points; ++i) {
        const double x = 40 + 30.0 * static_cast<double>(i) / static_cast<double>(points);
        const double bed = 25 + 0.002 * (x - 40);
        const double layer = printed && x > 45 && x < 65 ? 0.2 : 0;
        s.bed.push_back({x, y, std::round((bed + noise(rng)) * 1000) / 1000});
        s.print.push_back({x, y, std::round((bed - layer + noise(rng)) * 1000) / 1000});
    }
    return s;
}

std::vector<GcodeArea::Xy> make_gcode(std::size_t points) {
    std::vector<GcodeArea::Xy> cloud;
    const std::size_t lines = 125;  // 0.4 mm apart over 50 profiles of 1 mm
    const std::size_t per_line = points / lines;
    for (std::size_t j = 0; j < lines; ++j)
        for (std::size_t i = 0; i < per_line; ++i)
            cloud.push_back({45 + 20.0 * static_cast<double>(i) / static_cast<double>(per_line), 60 + 0.4 * j});
    return cloud;
}

// Fit, distances and classification of one segment, as Calculation runs them.
void BM_ClassifySegment(benchmark::State& state) {
    std::mt19937 rng(1);
    const bool printed = state.range(0) != 0;
    SegmentScan s = make_segment(70, 1500, printed, rng);
    GcodeArea gcode(make_gcode(10'000));
    const std::vector<double> xs = x_column(s.print), zs = z_column(s.print);
    for (auto _ : state) {
        LineFit fit = first_layer_detect_linear_fit(s.bed, math);
        std::vector<double> line_z = straight_line_equation_for_y(fit.line.k, fit.line.b, xs);
        std::vector<double> d = euclidean_distance_jiasu(fit.line.k, fit.line.b, xs, zs);
        benchmark::DoNotOptimize(classify_segment(s.print, line_z, d, gcode));
    }
}
BENCHMARK(BM_ClassifySegment)->Arg(1)->Arg(0)->ArgName("printed");

// The area test of 50 segments against one cloud, index built once per call.
void BM_GcodeAreaOfOneCall(benchmark::State& state) {
    const std::vector<GcodeArea::Xy> cloud = make_gcode(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        GcodeArea area(cloud);
        for (int profile = 0; profile < 50; ++profile) {
            const double y = 60 + profile;
            benchmark::DoNotOptimize(area.any_point_in({39, 71, y - 0.3, y + 0.3}));
        }
    }
}
BENCHMARK(BM_GcodeAreaOfOneCall)->Arg(10'000)->Arg(100'000);

// The same 50 area tests as one pass over the cloud each, for comparison.
void BM_GcodeAreaByPasses(benchmark::State& state) {
    const std::vector<GcodeArea::Xy> cloud = make_gcode(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (int profile = 0; profile < 50; ++profile) {
            const double y = 60 + profile;
            bool found = false;
            for (const auto& p : cloud) found |= p.x >= 39 && p.x <= 71 && p.y >= y - 0.3 && p.y <= y + 0.3;
            benchmark::DoNotOptimize(found);
        }
    }
}
BENCHMARK(BM_GcodeAreaByPasses)->Arg(10'000)->Arg(100'000);

// The conversion of a 1,500-point profile to millimetres: alone, and under the
// FPU's flags for numpy's warnings (arg 1).
void BM_RoundedProfile(benchmark::State& state) {
    std::mt19937 rng(5);
    PointList raw = make_segment(10, 1500, true, rng).print;
    for (Point& p : raw) p = {p.x * 1000, p.y * 1000, p.z * 1000};
    std::vector<FpWarning> warnings;
    for (auto _ : state) {
        if (state.range(0))
            benchmark::DoNotOptimize(rounded_millimetres(raw, warnings));
        else
            benchmark::DoNotOptimize(to_working_unit_rounded(raw));
    }
}
BENCHMARK(BM_RoundedProfile)->Arg(0)->Arg(1)->ArgName("warnings");

void BM_LayerVerdict(benchmark::State& state) {
    for (auto _ : state) {
        LayerTally tally;
        for (int i = 0; i < 50; ++i) tally.add({i % 7 == 0 ? kTooManyHighPoints : kGood, 70, 0.6});
        benchmark::DoNotOptimize(tally.verdict());
    }
}
BENCHMARK(BM_LayerVerdict);

}  // namespace
