// The scan reader and the parser-based flow form on the realistic sample scans
// (110 profiles of about 1,000 points, 2 MB of text per file).
#include "flow/flow_detection_new.h"
#include "flow/scan_reader.h"
#include "support/own_line_functions.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tovalux::flow;

std::string sample(const char* name) {
    std::string here = __FILE__;
    std::ifstream file(here.substr(0, here.rfind('/')) + "/../../../samples/flow/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

const std::string& table_text() {
    static const std::string text = sample("table.json");
    return text;
}

const std::string& scan_text() {
    static const std::string text = sample("scan.json");
    return text;
}

void BM_ReadScanText(benchmark::State& state) {
    NestingLimit limit(1000);
    ScanReader reader(limit);
    for (auto _ : state) benchmark::DoNotOptimize(reader.eval_new(table_text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table_text().size()));
}
BENCHMARK(BM_ReadScanText)->Unit(benchmark::kMillisecond);

// The analysis on the two read texts: fits, deviating points, peaks, widths, keys.
void BM_FlowDetectionNewAnalysis(benchmark::State& state) {
    NestingLimit limit(1000);
    ScanReader reader(limit);
    ScanDocument table = reader.eval_new(table_text());
    ScanDocument scan = reader.eval_new(scan_text());
    OwnLineFunctions own;
    for (auto _ : state) benchmark::DoNotOptimize(flow_detection_new(table, scan, own));
}
BENCHMARK(BM_FlowDetectionNewAnalysis)->Unit(benchmark::kMillisecond);

}  // namespace
