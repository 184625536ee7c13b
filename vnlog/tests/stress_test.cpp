#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log_state.h"
#include "test_support.h"
#include "vnlog.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 1000;
constexpr int kFileNum = 256;  // more than the rotations, so no archive is dropped

class Stress : public LogTest {};

// Each archive run is held at its start until the writers have written kHeldFor more lines
// (or have all finished). A write that waited for a run would stop every writer behind it and
// so hold that run for ever: the test hangs, and its runner's bound ends it.
constexpr int kHeldFor = 100;
std::atomic<int> g_lines_written{0};
std::atomic<bool> g_writers_done{false};
std::atomic<int> g_held_runs{0};

void hold_until_writers_move_on() {
    g_held_runs.fetch_add(1);
    const int start = g_lines_written.load();
    while (g_lines_written.load() < start + kHeldFor && !g_writers_done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Every writer's kLinesPerThread lines "w<thread>-<seq>-<padding>", each once and whole, and
// each thread's in its order.
void expect_every_line_once_in_order(const std::string& all, const std::string& padding) {
    std::vector<int> next(kThreads, 0);
    std::size_t begin = 0;
    int lines = 0;
    while (begin < all.size()) {
        const std::size_t end = all.find('\n', begin);
        ASSERT_NE(end, std::string::npos) << "torn last line";
        const std::string text = all.substr(begin, end + 1 - begin);
        begin = end + 1;
        // "w<thread>-<seq>-" then the padding
        const std::size_t stamp = text.find("]-w");
        ASSERT_NE(stamp, std::string::npos) << text;
        const int thread = text[stamp + 3] - '0';
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << text;
        const std::string rest =
            "w" + std::to_string(thread) + "-" + std::to_string(next[thread]) + "-" + padding + "\n";
        ASSERT_TRUE(stamped(text, rest)) << "thread " << thread << " expected " << rest << " got " << text;
        ++next[thread];
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kLinesPerThread);
}

// Eight threads write across many rotations while archives are compressed, each archive run
// held back (see above) so that rotations come faster than archives are made; half of the
// threads bracket their calls with the callers' lock, half do not. No write may wait for an
// archive run, and every line must come out once, whole, and in its thread's order, across
// the archives (oldest first) and the live file.
TEST_F(Stress, EveryLineOnceIntactAndInOrderAcrossRotations) {
    SetLogFileNum(kFileNum);
    open_log(R"({"log_level":4,"log_route":1})");
    vnlog::log_state().rotation_size = 8 * 1024;
    g_lines_written = 0;
    g_writers_done = false;
    g_held_runs = 0;
    vnlog::log_state().before_compression = hold_until_writers_move_on;

    const std::string padding(60, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &padding] {
            for (int seq = 0; seq < kLinesPerThread; ++seq) {
                const std::string text = "w" + std::to_string(t) + "-" + std::to_string(seq) + "-" + padding;
                const bool bracket = t % 2 == 0;
                if (bracket) VnLogLock();
                const int result = VnLogWrite(0, text.c_str(), static_cast<int>(text.size()));
                if (bracket) VnLogUnLock();
                g_lines_written.fetch_add(1);
                ASSERT_EQ(result, static_cast<int>(text.size()));
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    g_writers_done = true;
    VnLogClose();

    EXPECT_GE(g_held_runs.load(), 3);

    std::string all;
    int archives = 0;
    for (int number = kFileNum - 1; number >= 1; --number) {
        const std::string archive = log_path() + "." + std::to_string(number) + ".gz";
        if (!file_exists(archive)) continue;
        ++archives;
        all += gunzip_file(archive);
    }
    all += read_file(log_path());
    EXPECT_GE(archives, 3);
    EXPECT_LT(archives, kFileNum - 1);
    EXPECT_FALSE(file_exists(log_path() + ".0"));
    EXPECT_FALSE(file_exists(log_path() + ".0.gz"));
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
        EXPECT_EQ(entry.path().filename().string().rfind("t.log.0", 0), std::string::npos)
            << "left behind: " << entry.path();
    }

    expect_every_line_once_in_order(all, padding);
}

}  // namespace

namespace {

// Another program moves the log file away again and again while eight threads write without
// any lock of their own. Each writer that finds the file gone reopens the log unless another
// has already done so; a line that went into the moved file stays there. Every line comes out
// once and in its thread's order, across the moved files (oldest first) and the live one.
TEST_F(Stress, LogMovedAwayWhileThreadsWriteLosesAndRepeatsNoLine) {
    static constexpr int kMoves = 20;
    // The log is moved away once the writers have written `chunk` more lines each; a writer
    // runs at most one chunk ahead of the moves, so every move meets writers at work however
    // the threads are scheduled, and after each one they write enough to bring the log back.
    static constexpr int chunk = kLinesPerThread / (kMoves + 2);
    open_log(R"({"log_level":4,"log_route":1})");
    const std::string padding(60, 'y');
    std::atomic<int> written{0}, moves{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &padding, &written, &moves] {
            for (int seq = 0; seq < kLinesPerThread; ++seq) {
                const int may_start = std::min(seq / chunk - 1, kMoves);
                while (moves.load() < may_start) std::this_thread::yield();
                const std::string text = "w" + std::to_string(t) + "-" + std::to_string(seq) + "-" + padding;
                ASSERT_EQ(VnLogWrite(0, text.c_str(), static_cast<int>(text.size())), static_cast<int>(text.size()));
                written.fetch_add(1);
            }
        });
    }
    for (int move = 0; move < kMoves; ++move) {
        while (written.load() < (move + 1) * chunk * kThreads) std::this_thread::yield();
        // Fails only while no writer has reopened the log since the last move.
        while (rename(log_path().c_str(), (log_path() + ".moved." + std::to_string(move)).c_str()) != 0)
            std::this_thread::yield();
        moves.fetch_add(1);
    }
    for (std::thread& writer : writers) writer.join();
    VnLogClose();

    std::string all;
    for (int number = 0; number < kMoves; ++number) all += read_file(log_path() + ".moved." + std::to_string(number));
    all += read_file(log_path());
    expect_every_line_once_in_order(all, padding);
}

}  // namespace
