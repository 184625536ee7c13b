// Lines per second and the cost of rotation: vnlog against spdlog's rotating_file_sink_mt
// flushing every line, both writing the same stamped line of the same length.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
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

// A line lost to a full disk, against BM_VnLogWrite's written line: the log is /dev/full, where
// every write fails with ENOSPC, so each line is formatted, tried and given up.
void BM_VnLogWriteToAFullDisk(benchmark::State& state) {
    Folder folder;
    std::ofstream(folder.path() + "log_config.json") << R"({"log_level":4,"log_route":1})";
    if (symlink("/dev/full", (folder.path() + "bench.log").c_str()) != 0 ||
        VnLogOpen(folder.path().c_str(), "bench") != 0) {
        state.SkipWithError("cannot open /dev/full as the log");
        return;
    }
    for (auto _ : state) {
        VnLogWrite(0, kText.c_str(), static_cast<int>(kText.size()));
    }
    VnLogClose();
    state.SetItemsProcessed(state.iterations());
}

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

// Random hex texts of kText's length: they compress slower than they are written, so the
// archive runs work beside the writers.
std::vector<std::string> hex_texts(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> texts(count);
    for (std::string& text : texts) {
        text.resize(kText.size());
        for (char& c : text) c = "0123456789abcdef"[random() % 16];
    }
    return texts;
}

// The time of every call of write(thread, text) while kWriters threads call it at once,
// kLinesEach times each, in nanoseconds. Each thread records into memory it owns before the
// start, so the timing itself neither allocates nor shares anything.
constexpr int kWriters = 8;
constexpr int kLinesEach = 180000;

template <class Write>
std::vector<std::uint32_t> time_writes(const std::vector<std::string>& texts, Write write) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<std::uint32_t>> times(kWriters, std::vector<std::uint32_t>(kLinesEach));
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([&, t] {
            std::uint32_t* out = times[t].data();
            ready.fetch_add(1);
            while (ready.load() < kWriters) std::this_thread::yield();
            for (int line = 0; line < kLinesEach; ++line) {
                const std::string& text = texts[(line * kWriters + t) % texts.size()];
                const auto start = Clock::now();
                write(text);
                out[line] = static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    std::vector<std::uint32_t> all;
    all.reserve(static_cast<std::size_t>(kWriters) * kLinesEach);
    for (const auto& thread_times : times) all.insert(all.end(), thread_times.begin(), thread_times.end());
    std::sort(all.begin(), all.end());
    return all;
}

struct Percentiles {
    double p50, p99, p999, max;  // microseconds
};

Percentiles percentiles_of(const std::vector<std::uint32_t>& sorted) {
    const auto at = [&](double fraction) {
        const std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * sorted.size()));
        return sorted[index] / 1000.0;
    };
    return {at(0.5), at(0.99), at(0.999), sorted.back() / 1000.0};
}

// Eight threads write 180,000 lines each (about 187 MB, so the log rotates at its real size,
// 50 MiB, three times), flushing every line; first through vnlog, then through spdlog's
// rotating_file_sink_mt keeping as many files. Each write is timed; the percentiles of both
// are printed side by side, in microseconds, and are also the counters of the row. Storage is
// synced before each half, so neither inherits the other's dirty pages.
void BM_WriteTimesEightThreads(benchmark::State& state) {
    const std::vector<std::string> texts = hex_texts(4096, 29);
    Percentiles vnlog{}, spdlog{};
    for (auto _ : state) {
        {
            Folder folder;
            std::ofstream(folder.path() + "log_config.json") << R"({"log_level":4,"log_route":1})";
            SetLogFileNum(3);
            if (VnLogOpen(folder.path().c_str(), "bench") != 0) {
                state.SkipWithError("cannot open the log");
                return;
            }
            sync();
            vnlog = percentiles_of(time_writes(
                texts, [](const std::string& text) { VnLogWrite(0, text.c_str(), static_cast<int>(text.size())); }));
            VnLogClose();  // waits for the last archive run
        }
        {
            Folder folder;
            auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder.path() + "bench.log",
                                                                               vnlog::kRotationSize, 2);
            spdlog::logger logger("bench", sink);
            logger.set_pattern("[%Y/%m/%d-%H:%M:%S:%f]-%v");
            logger.flush_on(spdlog::level::trace);
            sync();
            spdlog = percentiles_of(time_writes(texts, [&](const std::string& text) { logger.info(text); }));
        }
    }
    std::printf("write times (us), %d threads x %d lines    p50      p99    p99.9       max\n", kWriters, kLinesEach);
    for (const auto& [name, p] : {std::pair{"vnlog", vnlog}, std::pair{"spdlog", spdlog}}) {
        std::printf("  %-38s %7.1f  %7.1f  %7.1f  %8.1f\n", name, p.p50, p.p99, p.p999, p.max);
    }
    std::fflush(stdout);
    state.counters["p50_vnlog_us"] = vnlog.p50;
    state.counters["p50_spdlog_us"] = spdlog.p50;
    state.counters["p99_vnlog_us"] = vnlog.p99;
    state.counters["p99_spdlog_us"] = spdlog.p99;
    state.counters["p99.9_vnlog_us"] = vnlog.p999;
    state.counters["p99.9_spdlog_us"] = spdlog.p999;
    state.counters["max_vnlog_us"] = vnlog.max;
    state.counters["max_spdlog_us"] = spdlog.max;
}

BENCHMARK(BM_VnLogWrite);
BENCHMARK(BM_VnLogWriteToAFullDisk);
BENCHMARK(BM_SpdlogRotatingFlushEveryLine);
BENCHMARK(BM_VnLogWriteRotatingEveryMebibyte)->MinTime(2.0);
BENCHMARK(BM_SpdlogRotatingEveryMebibyte)->MinTime(2.0);
BENCHMARK(BM_VnLogRotation)->UseRealTime();
BENCHMARK(BM_SpdlogRotation)->UseRealTime();
BENCHMARK(BM_LongestWriteDuringRotation)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTimesEightThreads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
