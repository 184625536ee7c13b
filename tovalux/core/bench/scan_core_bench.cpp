// The shared kernels on a realistic profile (2,000 points) and point file
// (100,000 lines), without the host.
#include "core/levelling.h"
#include "core/lines.h"
#include "core/points.h"
#include "core/text_readers.h"
#include "support/collected_points.h"
#include "support/plain_numerics.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

namespace tovalux {
namespace {

// The plain numerics in place of the host's numpy (tests/support/plain_numerics.h).
tovalux::PlainNumerics math;

// Fixed seed 1, so every run times the same profile.
PointList raw_profile(std::size_t n) {
    std::mt19937_64 rng(1);
    std::uniform_int_distribution<int> noise(-30, 30);
    PointList points;
    for (std::size_t i = 0; i < n; ++i) {
        // x runs from -60000 in steps of 60, so 2,000 points end at 59940.
        double x = -60000.0 + 60.0 * static_cast<double>(i);
        points.push_back({x, 7000.0, std::round(25300 + 0.004 * x + noise(rng))});
    }
    return points;
}

// Each line holds three coordinates drawn uniformly from -100000 to 100000, written with three
// decimals and split by `separator`.
std::string point_text(std::size_t lines, char separator) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> coordinate(-100000, 100000);
    std::string text;
    // The longest line is three 11-character numbers, two separators and a newline, well within 96
    // bytes.
    char line[96];
    for (std::size_t i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "%.3f%c%.3f%c%.3f\n", coordinate(rng), separator, coordinate(rng), separator,
                      coordinate(rng));
        text += line;
    }
    return text;
}

// A scan file as the scanner writes it: x and y ints, z with one decimal.
std::string scan_text(std::size_t lines, char separator) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> noise(0, 2);
    std::string text;
    char line[96];
    for (std::size_t i = 0; i < lines; ++i) {
        // Integer division spreads each profile's 1,500 points from -5000 (i % 1500 = 0) to
        // exactly 5000 (i % 1500 = 1499).
        const int x = -5000 + static_cast<int>(i % 1500) * 10000 / 1499;
        // y is 120000 for the first 1,500 lines and grows by 100 with each later block, so every
        // profile shares one y.
        std::snprintf(line, sizeof line, "%d%c%d%c%.1f\n", x, separator, 120000 + 100 * static_cast<int>(i / 1500),
                      separator, 24900 + 0.002 * x + noise(rng));
        text += line;
    }
    return text;
}

// The fallback handed to the readers throws, so a field passed to it stops the benchmark with an
// error instead of being timed.
const FieldParser kParser([](std::string_view) -> double { throw std::runtime_error("not a plain number"); });

void LinearFit(benchmark::State& state) {
    PointList mm = to_working_unit_elementwise(raw_profile(2000));
    std::vector<double> xs = x_column(mm), zs = z_column(mm);
    for (auto _ : state) benchmark::DoNotOptimize(linear_fit(xs, zs, math));
}
BENCHMARK(LinearFit);

void FirstLayerFit(benchmark::State& state) {
    PointList mm = to_working_unit_rounded(raw_profile(2000));
    for (auto _ : state) benchmark::DoNotOptimize(first_layer_detect_linear_fit(mm, math));
}
BENCHMARK(FirstLayerFit);

void DistancesOfProfile(benchmark::State& state) {
    PointList mm = to_working_unit_rounded(raw_profile(2000));
    std::vector<double> xs = x_column(mm), zs = z_column(mm);
    // 0.004 is the slope that raw_profile generates, and 25.3 is its 25300 offset divided by 1000,
    // matching the converted profile.
    for (auto _ : state) benchmark::DoNotOptimize(euclidean_distance_jiasu(0.004, 25.3, xs, zs));
}
BENCHMARK(DistancesOfProfile);

void LaserLevel(benchmark::State& state) {
    std::vector<double> zs = z_column(raw_profile(2000));
    // Works on the raw z column, with no unit conversion.
    for (auto _ : state) benchmark::DoNotOptimize(laser_level(zs));
}
BENCHMARK(LaserLevel);

void LevelProfile(benchmark::State& state) {
    PointList profile = raw_profile(2000);
    std::vector<double> xs = x_column(profile), zs = z_column(profile);
    // Uses the raw columns with the raw 25300 offset, unlike the distances benchmark.
    for (auto _ : state) benchmark::DoNotOptimize(transformed(xs, zs, 0.004, 25300, math));
}
BENCHMARK(LevelProfile);

// polyfit's own steps for the bed line of a profile (the solve is numpy's).
void PolyfitSystemOfProfile(benchmark::State& state) {
    PointList profile = raw_profile(2000);
    std::vector<double> xs = x_column(profile), zs = z_column(profile);
    // Times only the system that polyfit builds from the raw columns, not its solve.
    for (auto _ : state) benchmark::DoNotOptimize(polyfit_line_system(xs, zs));
}
BENCHMARK(PolyfitSystemOfProfile);

void ReadBlankSeparated(benchmark::State& state) {
    const std::string text = point_text(100000, ' ');
    // The timing includes `collected` gathering the batches that the reader writes.
    for (auto _ : state) benchmark::DoNotOptimize(collected([&](PointBatches& out) { read_xyz_columns(text, kParser, out); }));
}
BENCHMARK(ReadBlankSeparated)->Unit(benchmark::kMillisecond);

void ReadCommaSeparated(benchmark::State& state) {
    const std::string text = point_text(100000, ',');
    for (auto _ : state) benchmark::DoNotOptimize(collected([&](PointBatches& out) { read_xyz_csv(text, kParser, out); }));
}
BENCHMARK(ReadCommaSeparated)->Unit(benchmark::kMillisecond);

// The scan of 24 profiles of 1,500 points, in each reader's form.
void ReadScanColumns(benchmark::State& state) {
    // 36,000 lines make 24 profiles of 1,500 points.
    const std::string text = scan_text(36000, ' ');
    for (auto _ : state) benchmark::DoNotOptimize(collected([&](PointBatches& out) { read_xyz_columns(text, kParser, out); }));
}
BENCHMARK(ReadScanColumns)->Unit(benchmark::kMicrosecond);

void ReadScanLines(benchmark::State& state) {
    const std::string text = scan_text(36000, ' ');
    for (auto _ : state) benchmark::DoNotOptimize(collected([&](PointBatches& out) { read_xyz_lines(text, 0, kParser, out); }));
}
BENCHMARK(ReadScanLines)->Unit(benchmark::kMicrosecond);

void ReadScanCsv(benchmark::State& state) {
    const std::string text = scan_text(36000, ',');
    for (auto _ : state) benchmark::DoNotOptimize(collected([&](PointBatches& out) { read_xyz_csv(text, kParser, out); }));
}
BENCHMARK(ReadScanCsv)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovalux
