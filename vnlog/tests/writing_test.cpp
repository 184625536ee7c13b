#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "log_state.h"
#include "test_support.h"
#include "vnlog.h"

namespace {

off_t file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

class Writing : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        use_fixed_clock();
        open_log();
    }
};

TEST_F(Writing, StampsTheLineAndReturnsTheLengthArgument) {
    EXPECT_EQ(VnLogWrite(7, "abc", 99), 99);
    EXPECT_EQ(VnLogWrite(7, nullptr, 99), 0);
    EXPECT_EQ(read_file(log_path()), std::string(kStamp) + "abc\n");
}

// One thread writes these in turn, so each stamp also shows that the previous second's date is
// not kept past its second.
TEST_F(Writing, StampsEachLineWithItsOwnSecond) {
    struct Stamp {
        timeval time;
        const char* stamp;
    };
    std::vector<Stamp> stamps = {
        {{1704164645, 999999}, "[2024/01/02-03:04:05:999999]-"},
        {{1704164646, 0}, "[2024/01/02-03:04:06:000000]-"},
        {{1709251199, 500000}, "[2024/02/29-23:59:59:500000]-"},  // leap day
        {{0, 0}, "[1970/01/01-00:00:00:000000]-"},
        {{-1, 1}, "[1969/12/31-23:59:59:000001]-"},
        {{2147483647, 3}, "[2038/01/19-03:14:07:000003]-"},  // last second of a 32-bit time_t
    };
    // The board's C library has a 32-bit time_t; years outside it are only reachable elsewhere.
    if (sizeof(time_t) >= 8) {
        const std::int64_t three_digit_year = -30610224001, five_digit_year = 253402300800;
        stamps.push_back({{static_cast<time_t>(three_digit_year), 7}, "[999/12/31-23:59:59:000007]-"});
        stamps.push_back({{static_cast<time_t>(five_digit_year), 42}, "[10000/01/01-00:00:00:000042]-"});
    }
    stamps.push_back({{1704164645, 6}, kStamp});
    std::string expected;
    for (const Stamp& stamp : stamps) {
        FixedClock::now = stamp.time;
        VnLogWrite(0, "abc", 3);
        expected += std::string(stamp.stamp) + "abc\n";
    }
    EXPECT_EQ(read_file(log_path()), expected);
}

struct LengthCase {
    std::size_t text_length;
    std::size_t line_length;
    bool ends_with_break;
};

class LineLength : public Writing, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LineLength, LineIsBoundedByItsBuffer) {
    VnLogWrite(0, std::string(GetParam().text_length, 'x').c_str(), 0);
    const std::string line = read_file(log_path());
    EXPECT_EQ(line.size(), GetParam().line_length);
    EXPECT_EQ(line.back() == '\n', GetParam().ends_with_break);
}

INSTANTIATE_TEST_SUITE_P(Boundary, LineLength,
                         ::testing::Values(LengthCase{0, 30, true}, LengthCase{2017, 2047, true},
                                           LengthCase{2018, 2047, false}, LengthCase{100000, 2047, false}),
                         [](const auto& info) { return "text_" + std::to_string(info.param.text_length); });

struct FsyncCase {
    long seconds_after;
    time_t last_fsync_after;
};

class PeriodicFsync : public Writing, public ::testing::WithParamInterface<FsyncCase> {};

TEST_P(PeriodicFsync, SyncsOnlyAfterMoreThanSixtySeconds) {
    const time_t start = 1704164645;
    vnlog::log_state().last_fsync = start;
    FixedClock::now.tv_sec = start + GetParam().seconds_after;
    VnLogWrite(0, "abc", 3);
    EXPECT_EQ(vnlog::log_state().last_fsync - start, GetParam().last_fsync_after);
}

INSTANTIATE_TEST_SUITE_P(Seconds, PeriodicFsync,
                         ::testing::Values(FsyncCase{0, 0}, FsyncCase{60, 0}, FsyncCase{61, 61}, FsyncCase{3600, 3600}),
                         [](const auto& info) { return "after_" + std::to_string(info.param.seconds_after); });

enum class Vanish { kDeleted, kMovedAway, kReplaced };

struct VanishCase {
    const char* why;
    Vanish how;
};

class VanishedLog : public Writing, public ::testing::WithParamInterface<VanishCase> {};

// A line that went into a deleted file is written again into the recreated one; one that went
// into a moved file stays there only. A file put in its place is the log from then on.
TEST_P(VanishedLog, IsRecreatedWithoutLosingALine) {
    auto lines = [](std::initializer_list<const char*> texts) {
        std::string all;
        for (const char* text : texts) all += std::string(kStamp) + text + "\n";
        return all;
    };
    VnLogWrite(0, "one", 3);
    switch (GetParam().how) {
        case Vanish::kDeleted: ASSERT_EQ(unlink(log_path().c_str()), 0); break;
        case Vanish::kMovedAway: ASSERT_EQ(rename(log_path().c_str(), (dir() + "t.moved").c_str()), 0); break;
        case Vanish::kReplaced:
            write_file(dir() + "t.other", "other\n");
            ASSERT_EQ(rename((dir() + "t.other").c_str(), log_path().c_str()), 0);
            break;
    }
    EXPECT_EQ(VnLogWrite(0, "two", 3), 3);
    VnLogWrite(0, "three", 5);
    switch (GetParam().how) {
        case Vanish::kDeleted: EXPECT_EQ(read_file(log_path()), lines({"two", "three"})); break;
        case Vanish::kMovedAway:
            EXPECT_EQ(read_file(log_path()), lines({"three"}));
            EXPECT_EQ(read_file(dir() + "t.moved"), lines({"one", "two"}));
            break;
        case Vanish::kReplaced: EXPECT_EQ(read_file(log_path()), "other\n" + lines({"two", "three"})); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, VanishedLog,
                         ::testing::Values(VanishCase{"deleted", Vanish::kDeleted},
                                           VanishCase{"moved_away", Vanish::kMovedAway},
                                           VanishCase{"replaced", Vanish::kReplaced}),
                         [](const auto& info) { return std::string(info.param.why); });

TEST_F(Writing, LineAfterCloseReopensTheLog) {
    VnLogWrite(0, "one", 3);
    VnLogClose();
    EXPECT_EQ(VnLogWrite(0, "two", 3), 3);
    EXPECT_EQ(VnLogWrite(0, "three", 5), 5);
    EXPECT_EQ(read_file(log_path()), std::string(kStamp) + "one\n" + kStamp + "two\n" + kStamp + "three\n");
}

TEST_F(Writing, DescriptorsAreCloseOnExec) {
    EXPECT_TRUE(fcntl(vnlog::log_state().log_file->fd.get(), F_GETFD) & FD_CLOEXEC);
    vnlog::log_state().rotation_size = 1;
    VnLogWrite(0, "abc", 3);
    EXPECT_TRUE(fcntl(vnlog::log_state().log_file->fd.get(), F_GETFD) & FD_CLOEXEC);
    // The file is a fresh one only if the write rotated: its archive shows that, once the
    // archive run has ended (VnLogClose waits for it).
    VnLogClose();
    EXPECT_TRUE(file_exists(log_path() + ".1.gz"));
}

// When the full file cannot be moved aside it stays live: nothing in it is overwritten and
// later lines follow it.
TEST_F(Writing, FullFileThatCannotBeMovedKeepsItsLines) {
    ASSERT_EQ(mkdir((log_path() + ".0").c_str(), 0755), 0);
    write_file(log_path() + ".0/in_the_way", "");
    SetLogFileNum(1);  // a file not to be archived goes to ".0", where the folder stands
    vnlog::log_state().rotation_size = 1;
    EXPECT_EQ(VnLogWrite(0, "one", 3), 3);
    EXPECT_EQ(VnLogWrite(0, "two", 3), 3);
    EXPECT_EQ(read_file(log_path()), std::string(kStamp) + "one\n" + kStamp + "two\n");
}

struct RotationCase {
    const char* why;
    off_t size_before;
    bool rotates;
};

class RotationThreshold : public Writing, public ::testing::WithParamInterface<RotationCase> {};

// The shipped threshold, reached cheaply through a sparse file. One retained file: no archive run.
TEST_P(RotationThreshold, RotatesAtFiftyMebibytes) {
    constexpr off_t kLine = 33;  // stamp, "abc" and the line break
    SetLogFileNum(1);
    VnLogClose();
    {
        const int fd = open(log_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, GetParam().size_before), 0);
        close(fd);
    }
    ASSERT_EQ(VnLogOpen(dir().c_str(), "t"), 0);
    EXPECT_EQ(VnLogWrite(0, "abc", 3), 3);
    const off_t full = GetParam().size_before + kLine;
    if (GetParam().rotates) {
        EXPECT_EQ(file_size(log_path() + ".0"), full);
        EXPECT_EQ(file_size(log_path()), 0);
    } else {
        EXPECT_FALSE(file_exists(log_path() + ".0"));
        EXPECT_EQ(file_size(log_path()), full);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RotationThreshold,
                         ::testing::Values(RotationCase{"reaches_52428800", 52428800 - 33, true},
                                           RotationCase{"stops_at_52428799", 52428800 - 34, false},
                                           RotationCase{"opened_already_over", 60000000, true}),
                         [](const auto& info) { return std::string(info.param.why); });

struct TailCase {
    const char* why;
    std::string before;  // the log file as an earlier run left it
    std::string kept;    // what of it the first open keeps
};

class LeftTail : public LogTest, public ::testing::WithParamInterface<TailCase> {};

// A line torn by a kill in an earlier run is cut off by the first open, so the next line does
// not glue to it; whole lines stay, the longest of them without a line break included.
TEST_P(LeftTail, FirstOpenCutsATornLine) {
    use_fixed_clock();
    write_file(log_path(), GetParam().before);
    open_log();
    VnLogWrite(0, "abc", 3);
    EXPECT_EQ(read_file(log_path()), GetParam().kept + kStamp + "abc\n");
}

INSTANTIATE_TEST_SUITE_P(
    Tails, LeftTail,
    ::testing::Values(TailCase{"whole_lines", "one\ntwo\n", "one\ntwo\n"},
                      TailCase{"torn_after_whole_lines", "one\ntwo\n[2024/01/02-03:0", "one\ntwo\n"},
                      TailCase{"only_a_torn_line", "[2024/01/02-03:0", ""},
                      TailCase{"longest_line_without_its_break", "one\n" + std::string(2047, 'x'),
                               "one\n" + std::string(2047, 'x')}),
    [](const auto& info) { return std::string(info.param.why); });

}  // namespace
