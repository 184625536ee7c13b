// The faults of a printer's life: killed at any moment, a full flash, threads cancelled in the
// middle of a line, a fork while others write. Each scenario runs in a child process, so that
// a hang ends there (the parent waits a generous bound, then kills it) and the library state
// of the test process is not touched.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log_state.h"
#include "test_support.h"
#include "vnlog.h"

extern char** environ;

namespace {

constexpr int kSkipped = 77;  // exit status of a child that could not set its scene up

// Runs scene in a child process and returns its exit status, or -1 when the child had to be
// killed after the bound: it hung.
int run_in_child(const std::function<int()>& scene, std::chrono::seconds bound = std::chrono::seconds(120)) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(scene());
    if (child < 0) return -2;
    const auto give_up = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Splits a log into its lines; a last line without its line break is returned as it is.
std::vector<std::string> lines_of(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < log.size()) {
        std::size_t end = log.find('\n', begin);
        end = end == std::string::npos ? log.size() : end + 1;
        lines.push_back(log.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

// A line "r<run>.<seq>-<padding>\n" after its stamp, read back; false for anything else (a
// torn, glued or foreign line).
bool read_numbered(const std::string& line, const std::string& padding, long* run, long* seq) {
    const std::size_t stamp = sizeof "[yyyy/mm/dd-hh:mm:ss:uuuuuu]-" - 1;
    if (line.size() <= stamp) return false;
    const std::string rest = line.substr(stamp);
    int used = 0;
    if (std::sscanf(rest.c_str(), "r%ld.%ld-%n", run, seq, &used) != 2 || used == 0) return false;
    return rest.compare(used, std::string::npos, padding + "\n") == 0 && stamped(line, rest) && *run >= 0 &&
           *seq >= 0;
}

std::string numbered(long run, long seq, const std::string& padding) {
    return "r" + std::to_string(run) + "." + std::to_string(seq) + "-" + padding;
}

class Faults : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        write_file(dir() + "log_config.json", R"({"log_level":4,"log_route":1})");
    }
};

// ---------------------------------------------------------------------------
// Killed again and again

// Logs lines "r<run>-<seq>-" at full speed, telling the parent each seq once VnLogWrite has
// returned for it, until killed or, with a limit, until the limit and a normal close.
int log_and_acknowledge(const std::string& dir, int run, int ack, long limit) {
    SetLogFileNum(100000);  // no archive is dropped, those the run takes up included
    if (VnLogOpen(dir.c_str(), "t") != 0) return 1;
    vnlog::log_state().rotation_size = 24 * 1024;  // many rotations, so kills meet archive runs
    const std::string padding(40, 'k');
    for (long seq = 0; limit < 0 || seq < limit; ++seq) {
        const std::string text = numbered(run, seq, padding);
        VnLogWrite(0, text.c_str(), static_cast<int>(text.size()));
        if (write(ack, &seq, sizeof seq) != sizeof seq) return 2;
    }
    VnLogClose();
    return 0;
}

// Starts a logging child for one run and kills it once it has acknowledged kill_after lines
// (never, with -1: it ends by itself). Returns how many lines it acknowledged.
long acknowledged_run(const std::string& dir, int run, long kill_after, long limit) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        _exit(log_and_acknowledge(dir, run, ends[1], limit));
    }
    close(ends[1]);
    long acknowledged = 0;
    long seq = 0;
    while (read(ends[0], &seq, sizeof seq) == sizeof seq) {
        if (seq != acknowledged) ADD_FAILURE() << "run " << run << " acknowledged " << seq << " after " << acknowledged;
        if (++acknowledged == kill_after) kill(child, SIGKILL);
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (kill_after < 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "last run ended with " << status;
    }
    return acknowledged;
}

bool gzip_reads_to_the_end(const std::vector<std::string>& archives) {
    std::vector<const char*> argv = {"gzip", "-t"};
    for (const std::string& archive : archives) argv.push_back(archive.c_str());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "gzip", nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A program logging at full speed is killed at random moments, many times, in one folder: in
// the middle of a line, of a rotation, of an archive run or of taking up the work of the run
// before. A last run ends normally. Every line a run was told was written is then found once,
// whole and in order, in whole archives numbered without a gap, and nothing else is left.
TEST_F(Faults, KilledAgainAndAgainLeavesEveryAcknowledgedLineOnceInWholeArchives) {
    constexpr int kKilledRuns = 24;
    std::mt19937 random(20261215);
    std::vector<long> acknowledged;
    for (int run = 0; run < kKilledRuns; ++run) {
        // Some runs are killed early, while they take up what the run before left.
        const long kill_after = run % 4 == 3 ? 1 + random() % 20 : 1 + random() % 3000;
        acknowledged.push_back(acknowledged_run(dir(), run, kill_after, -1));
    }
    acknowledged.push_back(acknowledged_run(dir(), kKilledRuns, -1, 500));
    ASSERT_EQ(acknowledged.back(), 500);

    int archives = 0;
    std::vector<std::string> unexpected;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
        const std::string name = entry.path().filename().string();
        if (name == "log_config.json" || name == "t.log") continue;
        if (name.rfind("t.log.", 0) == 0 && name.size() > 9 && name.compare(name.size() - 3, 3, ".gz") == 0 &&
            name.find_first_not_of("0123456789", 6) == name.size() - 3 && name[6] != '0') {
            ++archives;
        } else {
            unexpected.push_back(name);
        }
    }
    EXPECT_TRUE(unexpected.empty()) << "left behind: " << ::testing::PrintToString(unexpected);
    std::vector<std::string> paths;
    std::string all;
    for (int number = archives; number >= 1; --number) {
        const std::string archive = log_path() + "." + std::to_string(number) + ".gz";
        ASSERT_TRUE(file_exists(archive)) << "archive numbers have a gap at " << number << " of " << archives;
        paths.push_back(archive);
        all += gunzip_file(archive);
    }
    EXPECT_GE(archives, kKilledRuns);
    EXPECT_TRUE(gzip_reads_to_the_end(paths)) << "an archive is not whole";
    all += read_file(log_path());

    // Runs one after the other, each run's lines from 0 on without a gap or a repeat: a run may
    // have written a line it had not yet acknowledged when it was killed.
    const std::string padding(40, 'k');
    std::vector<long> found(acknowledged.size(), 0);
    long last_run = 0;
    for (const std::string& line : lines_of(all)) {
        long run = -1, seq = -1;
        ASSERT_TRUE(read_numbered(line, padding, &run, &seq)) << "torn or glued: " << line;
        ASSERT_TRUE(run >= last_run && run < static_cast<long>(found.size())) << "out of order: " << line;
        ASSERT_EQ(seq, found[run]) << line;
        ++found[run];
        last_run = run;
    }
    for (std::size_t r = 0; r < acknowledged.size(); ++r) {
        EXPECT_GE(found[r], acknowledged[r]) << "run " << r << " lost acknowledged lines";
        EXPECT_LE(found[r], acknowledged[r] + 1) << "run " << r;
    }
}

// ---------------------------------------------------------------------------
// Cancelled, forked

// What a writer thread does inside its append when the test asks: it says so, then waits there
// (blocked in a cancellation point) until cancelled or let go through the pipe.
thread_local bool t_stop_inside = false;
std::atomic<int> g_inside{0};
int g_let_go = -1;

void stop_inside_append() {
    if (!t_stop_inside) return;
    g_inside.fetch_add(1);
    char byte;
    while (read(g_let_go, &byte, 1) != 1) {
    }
}

void* write_stopping_inside(void* text) {
    t_stop_inside = true;
    VnLogWrite(0, static_cast<const char*>(text), 0);
    return nullptr;
}

// Opens the log and starts two writers of text that stop inside their appends; returns once
// one of them is there, holding the append gate (the other then waits for it or is on its way),
// with the descriptor that lets them go, or -1.
int writers_stopped_at_the_gate(const std::string& folder, char* text, pthread_t (&writers)[2]) {
    int ends[2];
    if (pipe(ends) != 0 || VnLogOpen(folder.c_str(), "t") != 0) return -1;
    g_let_go = ends[0];
    vnlog::log_state().inside_append = stop_inside_append;
    for (pthread_t& writer : writers) pthread_create(&writer, nullptr, write_stopping_inside, text);
    while (g_inside.load() < 1) std::this_thread::yield();  // the child's bound ends a hang
    return ends[1];
}

// Lets the writers stopped at the gate go, waits for them and closes the log.
bool let_go_and_close(int let_go, pthread_t (&writers)[2]) {
    if (write(let_go, "gg", 2) != 2) return false;
    for (pthread_t writer : writers) pthread_join(writer, nullptr);
    VnLogClose();
    return true;
}

// The log holds these texts, each on a stamped line of its own, in this order.
void expect_stamped_lines(const std::string& log, const std::vector<std::string>& texts) {
    const std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), texts.size()) << log;
    for (std::size_t at = 0; at < texts.size(); ++at) EXPECT_TRUE(stamped(lines[at], texts[at] + "\n")) << log;
}

// Two writers are cancelled, one in the middle of its append, the other waiting for the gate or
// stopped in its append in turn. Each gives the gate back as its thread unwinds, so a third
// writer still gets through.
TEST_F(Faults, WritersCancelledInsideAnAppendGiveTheirPlaceBack) {
    const std::string folder = dir();
    const int status = run_in_child([&] {
        pthread_t writers[2];
        char text[] = "cancelled";
        if (writers_stopped_at_the_gate(folder, text, writers) < 0) return 1;
        for (pthread_t writer : writers) pthread_cancel(writer);
        for (pthread_t writer : writers) {
            void* result = nullptr;
            pthread_join(writer, &result);
            if (result != PTHREAD_CANCELED) return 2;
        }
        VnLogWrite(0, "third", 5);
        VnLogClose();
        return 0;
    });
    ASSERT_EQ(status, 0) << (status == -1 ? "the third writer hung" : "");
    EXPECT_EQ(lines_of(read_file(log_path())).size(), 1u);
    EXPECT_TRUE(stamped(read_file(log_path()), "third\n")) << read_file(log_path());
}

// A writer stopped inside its append, as one preempted there on a busy machine, holds the
// gate; those waiting for it go in beside it after a while, and their lines are written.
TEST_F(Faults, WriterStoppedInsideItsAppendHoldsNoOtherUp) {
    const std::string folder = dir();
    const int status = run_in_child([&] {
        pthread_t writers[2];
        char text[] = "stopped";
        const int let_go = writers_stopped_at_the_gate(folder, text, writers);
        if (let_go < 0) return 1;
        while (g_inside.load() < 2) std::this_thread::yield();  // the second went in beside the first
        VnLogWrite(0, "third", 5);
        return let_go_and_close(let_go, writers) ? 0 : 2;
    });
    ASSERT_EQ(status, 0) << (status == -1 ? "the writers waiting for the gate hung" : "");
    expect_stamped_lines(read_file(log_path()), {"third", "stopped", "stopped"});
}

// A child forked while one writer is inside the append gate, another waits for it and a thread
// holds the callers' lock starts with the gate and the locks free: it logs. The parent's
// writers finish.
TEST_F(Faults, ChildForkedWhileWritersAreInsideTheGateLogs) {
    const std::string folder = dir();
    const int status = run_in_child([&] {
        pthread_t writers[2];
        char text[] = "parent";
        // No sync falls due in the child, which would start the archive thread there: a thread
        // started in a child of a threaded process ends a ThreadSanitizer run.
        vnlog::log_state().read_clock = FixedClock::read;
        vnlog::log_state().last_fsync = FixedClock::now.tv_sec;
        const int let_go = writers_stopped_at_the_gate(folder, text, writers);
        if (let_go < 0) return 1;
        std::atomic<bool> locked{false}, unlock{false};
        std::thread holder([&] {
            VnLogLock();
            locked = true;
            while (!unlock.load()) std::this_thread::yield();
            VnLogUnLock();
        });
        while (!locked.load()) std::this_thread::yield();

        const pid_t child = fork();
        if (child == 0) {
            if (VnLogLock() != 0) _exit(3);
            VnLogWrite(0, "child", 5);
            VnLogUnLock();
            _exit(0);
        }
        int child_status = 0;
        waitpid(child, &child_status, 0);  // the bound of this scene ends a hang
        if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) return 4;

        unlock = true;
        holder.join();
        return let_go_and_close(let_go, writers) ? 0 : 5;
    });
    ASSERT_EQ(status, 0) << (status == -1 ? "the child or the parent hung" : "");
    expect_stamped_lines(read_file(log_path()), {"child", "parent", "parent"});
}

// ---------------------------------------------------------------------------
// A full disk

// The log folder becomes a tmpfs of 64 KiB in a mount namespace of the child's own; false
// where the machine allows none.
bool private_small_tmpfs(const std::string& folder) {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
}

// Fills the file system with a ballast file, then frees one page of it.
bool fill_but_one_page(const std::string& ballast) {
    const int fd = open(ballast.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string page(4096, 'b');
    off_t size = 0;
    while (write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) size += 4096;
    const bool freed = size >= 4096 && ftruncate(fd, size - 4096) == 0;
    close(fd);
    return freed;
}

// The flash fills while lines are written: the line that meets the limit and those after it
// are lost whole, none torn; when space comes back the log goes on, each line on its own. The
// lost lines do not read the configuration and reopen the log one by one.
TEST_F(Faults, FullDiskLosesWholeLinesAndTheLogGoesOnWhenSpaceReturns) {
    constexpr long kWhileFull = 200, kAfter = 50;
    const std::string padding(70, 'f');
    TempDir outside;
    const std::string folder = dir();
    const std::string printed = outside.file("stdout");
    const int status = run_in_child([&] {
        if (!private_small_tmpfs(folder)) return kSkipped;
        write_file(folder + "log_config.json", R"({"log_level":2,"log_route":1})");
        if (!freopen(printed.c_str(), "w", stdout)) return 1;
        vnlog::log_state().read_clock = FixedClock::read;  // one second: a back-off of time shows
        if (VnLogOpen(folder.c_str(), "t") != 0) return 2;
        if (!fill_but_one_page(folder + "ballast")) return 3;
        for (long seq = 0; seq < kWhileFull + kAfter; ++seq) {
            if (seq == kWhileFull) unlink((folder + "ballast").c_str());
            // Numbers of one width: every line is as long as the one that met the limit.
            if (VnLogWrite(0, numbered(0, 1000 + seq, padding).c_str(), 9) != 9) return 4;
        }
        const std::string log = read_file(folder + "t.log");
        std::fflush(stdout);
        // The log lives on the child's tmpfs: it is handed out beside the printed text.
        write_file(printed + ".log", log);
        return 0;
    });
    if (status == kSkipped) GTEST_SKIP() << "no private mount namespace on this machine";
    ASSERT_EQ(status, 0) << (status == -1 ? "hung" : "");

    const std::string log = read_file(printed + ".log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    long expected = 1000;
    bool gap_seen = false;
    for (const std::string& line : lines_of(log)) {
        long run = -1, seq = -1;
        ASSERT_TRUE(read_numbered(line, padding, &run, &seq)) << "torn or glued: " << line;
        if (seq != expected) {
            EXPECT_FALSE(gap_seen) << line;
            EXPECT_GT(seq, expected) << line;
            EXPECT_LE(seq, 1000 + kWhileFull) << "lines after the space came back are missing: " << line;
            gap_seen = true;
        }
        expected = seq + 1;
    }
    EXPECT_TRUE(gap_seen) << "the disk never filled";
    EXPECT_EQ(expected, 1000 + kWhileFull + kAfter) << "the log did not go on";

    // Opened once, reopened once for the lost lines in this one second.
    const std::string out = read_file(printed);
    std::size_t reads = 0;
    for (std::size_t at = out.find("Log config;"); at != std::string::npos; at = out.find("Log config;", at + 1)) ++reads;
    EXPECT_LE(reads, 2u) << out;
}

}  // namespace
