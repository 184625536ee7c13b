// Lines per second and the cost of rotation: vnlog against spdlog's rotating_file_sink_mt
// flushing every line, both writing the same stamped line of the same length.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "log_state.h"
#include "vnlog.h"

namespace {

const std::string kText(100, 'x');  // a line of 130 characters with its stamp
constexpr std::size_t kSmallRotation = 1024 * 1024;

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vnlog_bench.XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern + "/" : "";
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void vnlog_lines(benchmark::State& state, off_t rotation_size) {
    Folder folder;
    std::ofstream(folder.path() + "log_config.json") << R"({"log_level":4,"log_route":1})";
    SetLogFileNum(3);
    if (VnLogOpen(folder.path().c_str(), "bench") != 0) {
        state.SkipWithError("cannot open the log");
        return;
    }
    vnlog::log_state().rotation_size = rotation_size;
    for (auto _ : state) {
        VnLogWrite(0, kText.c_str(), static_cast<int>(kText.size()));
    }
    VnLogClose();
    vnlog::log_state().rotation_size = vnlog::kRotationSize;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kText.size() + 30));
}

void spdlog_lines(benchmark::State& state, std::size_t rotation_size) {
    Folder folder;
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder.path() + "bench.log", rotation_size, 2);
    spdlog::logger logger("bench", sink);
    logger.set_pattern("[%Y/%m/%d-%H:%M:%S:%f]-%v");
    logger.flush_on(spdlog::level::trace);
    for (auto _ : state) {
        logger.info(kText);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kText.size() + 30));
}

void BM_VnLogWrite(benchmark::State& state) { vnlog_lines(state, vnlog::kRotationSize); }
void BM_SpdlogRotatingFlushEveryLine(benchmark::State& state) { spdlog_lines(state, vnlog::kRotationSize); }
// Every ~8,000 lines the file rotates: vnlog compresses the rotated file into an archive,
// spdlog renames its files.
void BM_VnLogWriteRotatingEveryMebibyte(benchmark::State& state) { vnlog_lines(state, kSmallRotation); }
void BM_SpdlogRotatingEveryMebibyte(benchmark::State& state) { spdlog_lines(state, kSmallRotation); }

// Every line rotates: the cost of one rotation with next to nothing to compress.
void BM_VnLogRotation(benchmark::State& state) { vnlog_lines(state, 1); }
void BM_SpdlogRotation(benchmark::State& state) { spdlog_lines(state, 1); }

// The longest VnLogWrite while the log rotates at its real size (50 MiB) three times, as fast
// as one thread can write. Lines are random hex, which compresses slower than writing it, so
// the second and third rotations come while the archive run of the one before still works.
// Counters (milliseconds): the write that rotated, per rotation, and the longest other write;
// "busy<n>" is 1 when rotation n came before its predecessor's archive existed.
void BM_LongestWriteDuringRotation(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kRotations = 3;
    std::mt19937 random(17);
    std::vector<std::string> texts(4096);
    for (std::string& text : texts) {
        text.resize(kText.size());
        for (char& c : text) c = "0123456789abcdef"[random() % 16];
    }
    for (auto _ : state) {
        Folder folder;
        std::ofstream(folder.path() + "log_config.json") << R"({"log_level":4,"log_route":1})";
        // Archives are kept, so archive n exists once n archive runs have ended.
        SetLogFileNum(kRotations + 1);
        if (VnLogOpen(folder.path().c_str(), "bench") != 0) {
            state.SkipWithError("cannot open the log");
            return;
        }
        const auto archived = [&](int runs) {
            const std::string archives = folder.path() + "bench.log.";
            return access((archives + "1.gz").c_str(), F_OK) == 0 &&
                   access((archives + std::to_string(runs) + ".gz").c_str(), F_OK) == 0;
        };
        double longest_other = 0;
        off_t size = 0;
        std::size_t line = 0;
        for (int rotation = 1; rotation <= kRotations;) {
            const std::string& text = texts[line++ % texts.size()];
            const off_t line_size = static_cast<off_t>(text.size()) + 30;
            const bool rotates = size + line_size >= vnlog::kRotationSize;
            const bool busy = rotates && rotation > 1 && !archived(rotation - 1);
            const auto start = Clock::now();
            VnLogWrite(0, text.c_str(), static_cast<int>(text.size()));
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (rotates) {
                state.counters["rotation" + std::to_string(rotation) + "_ms"] = ms;
                state.counters["busy" + std::to_string(rotation)] = busy;
                size = 0;
                ++rotation;
            } else {
                size += line_size;
                longest_other = std::max(longest_other, ms);
            }
        }
        state.counters["longest_other_ms"] = longest_other;
        VnLogClose();
        SetLogFileNum(3);
    }
}

BENCHMARK(BM_VnLogWrite);
BENCHMARK(BM_SpdlogRotatingFlushEveryLine);
BENCHMARK(BM_VnLogWriteRotatingEveryMebibyte)->MinTime(2.0);
BENCHMARK(BM_SpdlogRotatingEveryMebibyte)->MinTime(2.0);
BENCHMARK(BM_VnLogRotation)->UseRealTime();
BENCHMARK(BM_SpdlogRotation)->UseRealTime();
BENCHMARK(BM_LongestWriteDuringRotation)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
