// The scan file reader on a keyed scan text of 150 profiles of 1,500 points, with
// int coordinates as the scanner writes them and with one decimal (whole, and the
// x and z columns alone), and a point list file of the same points: bytes per
// second.
#include "core/json_scan.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <string>

namespace tovalux {
namespace {

std::string keyed_text(bool decimals) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> noise(-30, 30);
    std::string text = "{";
    for (int p = 0; p < 150; ++p) {
        text += (p ? ", \"table" : "\"table") + std::to_string(p) + "\": [";
        for (int i = 0; i < 1500; ++i) {
            const int x = -7000 + 10 * i, z = 25000 + noise(rng);
            text += (i ? ", [" : "[") + std::to_string(x) + ", " + std::to_string(1000 * p) + ", " + std::to_string(z) +
                    (decimals ? "." + std::to_string(noise(rng) + 30 < 10 ? 0 : (noise(rng) + 30) % 10) : "") + "]";
        }
        text += "]";
    }
    return text + "}";
}

void ReadKeyedScan(benchmark::State& state) {
    const std::string text = keyed_text(state.range(0) != 0);
    for (auto _ : state) {
        auto scan = read_keyed_scan(text, "table");
        if (!scan) throw std::runtime_error("not read");
        benchmark::DoNotOptimize(scan);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadKeyedScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The x and z of every profile alone, read as the text is checked.
void ReadKeyedScanXz(benchmark::State& state) {
    const std::string text = keyed_text(state.range(0) != 0);
    for (auto _ : state) {
        auto scan = read_keyed_scan_xz(text, "table");
        if (!scan) throw std::runtime_error("not read");
        XzColumns columns;
        for (std::size_t p = 0; p < scan->keys().size(); ++p) {
            scan->xz_columns(p, columns);
            benchmark::DoNotOptimize(columns);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadKeyedScanXz)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ReadPointList(benchmark::State& state) {
    std::string text = keyed_text(false);
    text = "[" + text.substr(text.find('[') + 1);
    text.erase(text.rfind(']'));
    for (std::size_t at; (at = text.find("], \"table")) != std::string::npos;)
        text.replace(at, text.find('[', at + 1) - at + 1, ", ");
    text += "]";
    for (auto _ : state) {
        auto points = read_point_list(text);
        if (!points) throw std::runtime_error("not read");
        benchmark::DoNotOptimize(points);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadPointList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovalux
