#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "compression.h"
#include "log_state.h"
#include "test_support.h"
#include "vnlog.h"

extern char** environ;

namespace {

std::string line(const std::string& text) { return kStamp + text + "\n"; }

void gzip_text(const std::string& path, const std::string& content) {
    gzFile file = gzopen(path.c_str(), "wb");
    gzwrite(file, content.data(), static_cast<unsigned>(content.size()));
    gzclose(file);
}

// Every file in the folder but the configuration, with its content (unpacked for ".gz").
std::map<std::string, std::string> log_files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "log_config.json") continue;
        const bool packed = entry.path().extension() == ".gz";
        files[name] = packed ? gunzip_file(entry.path().string()) : read_file(entry.path().string());
    }
    return files;
}

struct ArchiveCase {
    const char* why;
    int file_num;
    int rotations;
    std::map<std::string, std::string> before;  // files present before the first rotation
    std::map<std::string, std::string> after;   // every log file afterwards
};

class ArchiveNumbering : public LogTest, public ::testing::WithParamInterface<ArchiveCase> {};

// Each line fills the log, so line i is the content of rotation i.
TEST_P(ArchiveNumbering, KeepsTheNewestFilesNumberedFromOne) {
    const ArchiveCase& c = GetParam();
    use_fixed_clock();
    for (const auto& [name, content] : c.before) gzip_text(dir() + name, content);
    SetLogFileNum(c.file_num);
    open_log();
    vnlog::log_state().rotation_size = 1;
    for (int i = 1; i <= c.rotations; ++i) VnLogWrite(0, ("line " + std::to_string(i)).c_str(), 0);
    VnLogClose();  // waits for the last archive run
    EXPECT_EQ(log_files(dir()), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    FileNums, ArchiveNumbering,
    ::testing::Values(
        ArchiveCase{"three_first_rotation", 3, 1, {}, {{"t.log", ""}, {"t.log.1.gz", line("line 1")}}},
        ArchiveCase{"three_third_rotation",
                    3,
                    3,
                    {},
                    {{"t.log", ""}, {"t.log.1.gz", line("line 3")}, {"t.log.2.gz", line("line 2")}}},
        ArchiveCase{"two", 2, 3, {}, {{"t.log", ""}, {"t.log.1.gz", line("line 3")}}},
        ArchiveCase{"five",
                    5,
                    3,
                    {},
                    {{"t.log", ""},
                     {"t.log.1.gz", line("line 3")},
                     {"t.log.2.gz", line("line 2")},
                     {"t.log.3.gz", line("line 1")}}},
        ArchiveCase{"one_keeps_rotated_file", 1, 2, {}, {{"t.log", ""}, {"t.log.0", line("line 2")}}},
        ArchiveCase{"zero_like_one", 0, 2, {}, {{"t.log", ""}, {"t.log.0", line("line 2")}}},
        ArchiveCase{
            "archive_beyond_count_untouched",
            3,
            3,
            {{"t.log.3.gz", "older"}},
            {{"t.log", ""}, {"t.log.1.gz", line("line 3")}, {"t.log.2.gz", line("line 2")}, {"t.log.3.gz", "older"}}},
        ArchiveCase{"existing_archives_shift",
                    4,
                    1,
                    {{"t.log.1.gz", "a1"}, {"t.log.2.gz", "a2"}},
                    {{"t.log", ""}, {"t.log.1.gz", line("line 1")}, {"t.log.2.gz", "a1"}, {"t.log.3.gz", "a2"}}}),
    [](const auto& info) { return std::string(info.param.why); });

// When the archive cannot be written the rotated file stays as it is, whole, and the archives
// keep their numbers.
TEST_F(ArchiveNumbering, FailedCompressionKeepsTheRotatedFile) {
    use_fixed_clock();
    gzip_text(dir() + "t.log.1.gz", "a1");
    open_log();
    // In the way of the first rotated file's archive, written under a temporary name.
    ASSERT_EQ(mkdir((dir() + "t.log.0.1.gz.tmp").c_str(), 0755), 0);
    write_file(dir() + "t.log.0.1.gz.tmp/in_the_way", "");
    SetLogLevel(3);
    vnlog::log_state().rotation_size = 1;
    const std::string printed = stdout_of([] {
        VnLogWrite(0, "line 1", 0);
        VnLogClose();
    });
    EXPECT_EQ(read_file(log_path() + ".0"), line("line 1"));
    EXPECT_NE(printed.find("[WARNING] CompressLogFiles"), std::string::npos) << printed;
    EXPECT_NE(printed.find(" : Failed to compress log file; file = " + log_path() + ".0!!!\n"), std::string::npos)
        << printed;
    EXPECT_EQ(gunzip_file(log_path() + ".1.gz"), "a1");
    EXPECT_FALSE(file_exists(log_path() + ".2.gz"));
}

struct LeftoverCase {
    const char* why;
    int file_num;
    std::map<std::string, std::string> left;   // what a killed run left (".gz" files gzipped)
    std::map<std::string, std::string> after;  // every log file once the next run has closed
};

class LeftArchiveWork : public LogTest, public ::testing::WithParamInterface<LeftoverCase> {};

// What a run killed or ended in the middle of its archive work leaves, the next run finishes:
// older files first, each archive made once, whole and numbered without a gap. The next run
// here rotates once, after taking the leftovers up.
TEST_P(LeftArchiveWork, IsFinishedByTheNextRunOldestFirst) {
    const LeftoverCase& c = GetParam();
    use_fixed_clock();
    for (const auto& [name, content] : c.left) {
        const bool packed = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
        if (packed) {
            gzip_text(dir() + name, content);
        } else {
            write_file(dir() + name, content);
        }
    }
    SetLogFileNum(c.file_num);
    open_log();
    vnlog::log_state().rotation_size = 1;
    VnLogWrite(0, "new", 3);
    VnLogClose();
    EXPECT_EQ(log_files(dir()), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, LeftArchiveWork,
    ::testing::Values(
        LeftoverCase{"rotated_files_by_number_not_name",
                     5,
                     {{"t.log.0.10", "ten\n"}, {"t.log.0.9", "nine\n"}, {"t.log.1.gz", "a1"}},
                     {{"t.log", ""},
                      {"t.log.1.gz", line("new")},
                      {"t.log.2.gz", "ten\n"},
                      {"t.log.3.gz", "nine\n"},
                      {"t.log.4.gz", "a1"}}},
        LeftoverCase{"partial_archive_made_again",
                     3,
                     {{"t.log.0.4", "four\n"}, {"t.log.0.4.gz.tmp", "\x1f\x8b cut"}},
                     {{"t.log", ""}, {"t.log.1.gz", line("new")}, {"t.log.2.gz", "four\n"}}},
        LeftoverCase{"stray_partial_removed",
                     3,
                     {{"t.log.0.3.gz.tmp", "junk"}},
                     {{"t.log", ""}, {"t.log.1.gz", line("new")}}},
        LeftoverCase{"whole_archive_not_made_twice",
                     3,
                     {{"t.log.0.4", "four\n"}, {"t.log.0.4.gz", "four\n"}},
                     {{"t.log", ""}, {"t.log.1.gz", line("new")}, {"t.log.2.gz", "four\n"}}},
        LeftoverCase{"numbering_cut_half_way_goes_on",
                     5,
                     {{"t.log.0.2.gz", "two\n"}, {"t.log.2.gz", "a1"}, {"t.log.3.gz", "a2"}},
                     {{"t.log", ""},
                      {"t.log.1.gz", line("new")},
                      {"t.log.2.gz", "two\n"},
                      {"t.log.3.gz", "a1"},
                      {"t.log.4.gz", "a2"}}},
        LeftoverCase{"retention_counts_them",
                     3,
                     {{"t.log.0.1", "one\n"}, {"t.log.0.2", "two\n"}, {"t.log.0.3", "three\n"}},
                     {{"t.log", ""}, {"t.log.1.gz", line("new")}, {"t.log.2.gz", "three\n"}}},
        LeftoverCase{"other_files_untouched",
                     3,
                     {{"t.log.0", "kept\n"}, {"t.log.0.x", "x\n"}, {"u.log.0.1", "u\n"}},
                     {{"t.log", ""},
                      {"t.log.0", "kept\n"},
                      {"t.log.0.x", "x\n"},
                      {"u.log.0.1", "u\n"},
                      {"t.log.1.gz", line("new")}}}),
    [](const auto& info) { return std::string(info.param.why); });

// Holds every archive run at its start until the test lets it go; a run still held after a
// minute is let go all the same, says so, and lets every later run go too.
struct HeldCompression {
    static std::mutex lock;
    static std::condition_variable changed;
    static int entered;
    static bool released;
    static bool timed_out;

    static void hold() {
        std::unique_lock<std::mutex> guard(lock);
        ++entered;
        changed.notify_all();
        if (!changed.wait_for(guard, std::chrono::minutes(1), [] { return released; })) {
            timed_out = true;
            released = true;
        }
    }
    static void reset() {
        std::lock_guard<std::mutex> guard(lock);
        entered = 0;
        released = false;
        timed_out = false;
    }
    static void wait_until_entered() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::minutes(1), [] { return entered > 0; });
    }
    static void release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};
std::mutex HeldCompression::lock;
std::condition_variable HeldCompression::changed;
int HeldCompression::entered = 0;
bool HeldCompression::released = false;
bool HeldCompression::timed_out = false;

// While an archive run is held, writes go on and rotate again and again: none waits for the
// run, and every rotated file is kept under a name of its own until its archive exists.
// Had a write waited, this test would hold the run until its minute is up.
TEST_F(ArchiveNumbering, WritesNeverWaitForACompression) {
    use_fixed_clock();
    SetLogFileNum(5);
    open_log();
    HeldCompression::reset();
    vnlog::log_state().before_compression = HeldCompression::hold;
    vnlog::log_state().rotation_size = 1;
    EXPECT_EQ(VnLogWrite(0, "line 1", 6), 6);
    HeldCompression::wait_until_entered();
    for (const char* text : {"line 2", "line 3", "line 4"}) EXPECT_EQ(VnLogWrite(0, text, 6), 6);

    int kept = 0;
    for (const auto& [name, content] : log_files(dir())) {
        if (name.rfind("t.log.0.", 0) == 0) ++kept;
    }
    EXPECT_EQ(kept, 4);
    EXPECT_FALSE(file_exists(log_path() + ".1.gz"));
    HeldCompression::release();
    VnLogClose();
    EXPECT_FALSE(HeldCompression::timed_out);
    EXPECT_EQ(log_files(dir()), (std::map<std::string, std::string>{{"t.log", ""},
                                                                    {"t.log.1.gz", line("line 4")},
                                                                    {"t.log.2.gz", line("line 3")},
                                                                    {"t.log.3.gz", line("line 2")},
                                                                    {"t.log.4.gz", line("line 1")}}));
}

// The archive is a plain gzip file: the gzip program restores the exact bytes.
TEST_F(ArchiveNumbering, ArchiveIsStandardGzip) {
    std::mt19937 random(7);
    std::string content(300000, '\0');
    for (char& byte : content) byte = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 3);
    const std::string source = dir() + "data.0";
    const std::string archive = dir() + "data.0.gz";
    write_file(source, content);
    ASSERT_TRUE(vnlog::gzip_file(source, archive));
    EXPECT_FALSE(file_exists(source));

    const char* argv[] = {"gzip", "-d", archive.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "gzip", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        GTEST_SKIP() << "no gzip program";
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(source), content);
}

}  // namespace

// A writer that took the log file before a rotation may still be appending to it when the
// rotation moves it aside: its line belongs in that file's archive, which is made only once the
// writer is through.
std::atomic<int> g_looks_at_writers{0};

TEST_F(ArchiveNumbering, ArchiveWaitsForWritersStillAppendingToTheRotatedFile) {
    use_fixed_clock();
    SetLogFileNum(3);
    open_log();
    g_looks_at_writers = 0;
    vnlog::log_state().waiting_for_writers = [] { g_looks_at_writers.fetch_add(1); };
    std::shared_ptr<const vnlog::LogFile> in_writer = vnlog::log_state().log_file;  // as a writer holds it
    vnlog::log_state().rotation_size = 1;
    EXPECT_EQ(VnLogWrite(0, "line 1", 6), 6);  // fills the file and rotates it
    // The run has come to the full file and waits for the writer (the test's bound ends a hang).
    while (g_looks_at_writers.load() < 2) std::this_thread::yield();
    EXPECT_FALSE(file_exists(log_path() + ".1.gz"));
    const std::string late = line("late");
    ASSERT_EQ(write(in_writer->fd.get(), late.data(), late.size()), static_cast<ssize_t>(late.size()));
    in_writer.reset();
    VnLogClose();
    EXPECT_EQ(log_files(dir()),
              (std::map<std::string, std::string>{{"t.log", ""}, {"t.log.1.gz", line("line 1") + late}}));
}
