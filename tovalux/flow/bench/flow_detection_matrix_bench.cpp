// The matrix-form kernels on a realistic scan: 110 lines of 1,401 points in the
// raw unit, peaks at every sixth line.
#include "flow/flow_detection_matrix.h"
#include "support/plain_numerics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The plain numerics in place of the host's numpy (tests/support/plain_numerics.h).
tovalux::PlainNumerics math;

using namespace tovalux;
using namespace tovalux::flow;

struct ScanColumns {
    std::vector<double> xs, zs;
};

std::vector<ScanColumns> pattern(std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(-2, 2);
    std::vector<ScanColumns> lines;
    for (int i = 0; i < 110; ++i) {
        const bool crossing = i >= 9 && i <= 99 && (i - 9) % 6 == 0;
        const double width1 = crossing ? 1350 + 45 * std::abs((i - 9) / 6 - 11) : 600;
        const double width2 = crossing ? 1350 + 45 * std::abs((i - 9) / 6 + 5) : 620;
        ScanColumns line;
        for (int j = 0; j < 1401; ++j) {
            const double x = -7000 + 10 * j;
            double z = std::round(25000 + 0.011 * x) + noise(rng);
            if ((x >= 2500 && x <= 2500 + width1) || (x >= -2000 && x <= -2000 + width2)) z -= 200;
            line.xs.push_back(x);
            line.zs.push_back(z);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void BM_MatrixKeptX(benchmark::State& state) {
    std::mt19937 rng(1);
    auto lines = pattern(rng);
    for (auto _ : state) benchmark::DoNotOptimize(matrix_kept_x(lines[9].xs, lines[9].zs, {0.011, 25000}, math));
}
BENCHMARK(BM_MatrixKeptX);

// Selection on every line, peaks, thinning, widths and choice: the analysis after
// the table line fits.
void BM_MatrixPattern(benchmark::State& state) {
    std::mt19937 rng(2);
    auto lines = pattern(rng);
    for (auto _ : state) {
        std::vector<std::vector<double>> kept;
        for (const auto& line : lines) {
            auto x = matrix_kept_x(line.xs, line.zs, {0.011, 25000}, math).x;
            if (!x.empty()) kept.push_back(std::move(x));
        }
        benchmark::DoNotOptimize(matrix_answer(kept));
    }
}
BENCHMARK(BM_MatrixPattern);

}  // namespace
