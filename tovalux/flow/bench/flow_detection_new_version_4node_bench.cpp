// The four-node kernels on realistic sizes: the node windows of a 1,200-point
// profile, the normalisation and similarity of a 417-point row, the two-stage
// choice over eight rows of the reference row's points, and the whole walk.
#include "flow/flow_detection_new_version_4node.h"
#include "flow/flow_detection_new_version_4node_shapes.h"
#include "support/plain_flow_hosts.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace tovalux;
using namespace tovalux::flow;

// The plain numerics (the squares summed in order for numpy's norm; enough for
// choices far apart), warnings counted.
using PlainHost = PlainShapeHost;

void BM_NodePoints(benchmark::State& state) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> depth(0, 200);
    PointList scan;
    LevelledColumns levelled;
    for (int j = 0; j < 1200; ++j) {
        const double x = -8000 + 16 * j, z = 25700 - depth(rng);
        scan.push_back({x, 70000, z});
        levelled.xs.push_back(x);
        levelled.zs.push_back(z - 25700);
    }
    for (auto _ : state) benchmark::DoNotOptimize(node_points(scan, node_rows(levelled)));
}
BENCHMARK(BM_NodePoints);

void BM_RowSimilarity(benchmark::State& state) {
    const PointList& tg = reference_row_shape();
    NormalisedCloud reference = normalize_point_cloud(tg);
    PointList row(tg.begin(), tg.begin() + 300);
    PlainHost host;
    for (auto _ : state) benchmark::DoNotOptimize(shape_similarity(row, reference, host));
}
BENCHMARK(BM_RowSimilarity);

void BM_FourNodeChoice(benchmark::State& state) {
    const PointList& tg = reference_row_shape();
    FourNodeCollection collected;
    for (int row = 0; row < kFourNodeRows; ++row) {
        NodePoints nodes;
        for (std::size_t i = 0; i + row < tg.size(); ++i)
            for (int node = 0; node < kNodesPerRow; ++node)
                if (kFourNodeWindows[node].contains(tg[i + row].x)) nodes[node].push_back(tg[i + row]);
        collected.add(row, nodes);
    }
    PlainHost host;
    for (auto _ : state) benchmark::DoNotOptimize(four_node_choice(collected, tg, reference_key_shape(), host));
}
BENCHMARK(BM_FourNodeChoice);

// The whole detection on 170 profile pairs of 1,200 points, each row holding the
// reference row's lines over a flat bed.
void BM_FourNodeWalk(benchmark::State& state) {
    const PointList& tg = reference_row_shape();
    PointList table;
    for (int j = 0; j < 1200; ++j) table.push_back({-8000.0 + 16 * j, 70000, 25700});
    PlainPairs pairs;
    const std::size_t lengths[] = {74, 64, 88, 96, 95};
    for (std::size_t i = 0; i < 170; ++i) pairs[i] = {table, table};
    for (const RowWindow& row : kRowWindows) {
        std::size_t at = 0;
        for (std::size_t line = 0; line < 5; ++line) {
            PointList& scan = pairs[row.first + line].scan;
            scan.insert(scan.end(), tg.begin() + at, tg.begin() + at + lengths[line]);
            at += lengths[line];
        }
    }
    PlainFourNodeHost host(170, std::move(pairs));
    for (auto _ : state) benchmark::DoNotOptimize(flow_detection_new_version_4node(host));
}
BENCHMARK(BM_FourNodeWalk);

}  // namespace
