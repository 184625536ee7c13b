/*
 * Tests the library's process-wide state and its public surface. The library at VNLOG_LIBRARY_PATH
 * is opened through dlopen so that its exported names and its start-up values can be checked by
 * name, and a C-compiled helper calls the header from C. Other cases check how DetectSystemResult
 * judges a wait status and that the mutex wrappers pass pthread results through. The remaining
 * cases check that the callers' lock, VnLogClose and VnLogWrite can interleave across threads
 * without a line being lost. LogTest's SetUp and TearDown put the shared state back around each
 * fixture test.
 */
#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "log_state.h"
#include "test_support.h"
#include "vnlog.h"

extern "C" int vnlog_file_num_from_c(void);

namespace {

// The shipped library, loaded fresh: its state is the one a program starts with.
void* shipped_library() {
    // As a function-local static, dlopen runs once on first use; a null handle from a failed load
    // is kept, and each test asserts on it and prints dlerror.
    static void* const handle = dlopen(VNLOG_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function>
Function* shipped(const char* name) {
    // Only unmangled names resolve here, so a C++-mangled export would be reported as absent.
    return reinterpret_cast<Function*>(dlsym(shipped_library(), name));
}

struct SymbolCase {
    const char* name;
    bool exported;
};

class ShippedSymbols : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(ShippedSymbols, OnlyThePublicFunctionsAreExportedUnmangled) {
    ASSERT_NE(shipped_library(), nullptr) << dlerror();
    // Passes when whether the lookup succeeds matches the expectation: the public functions must
    // resolve and the internal steps must not.
    EXPECT_EQ(dlsym(shipped_library(), GetParam().name) != nullptr, GetParam().exported);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShippedSymbols,
    ::testing::Values(SymbolCase{"SetLogLevel", true}, SymbolCase{"GetLogLevel", true},
                      SymbolCase{"SetLogFileNum", true}, SymbolCase{"GetLogFileNum", true},
                      SymbolCase{"VnLogOpen", true}, SymbolCase{"VnLogRecreate", true}, SymbolCase{"VnLogWrite", true},
                      SymbolCase{"VnLogClose", true}, SymbolCase{"VnLogLock", true}, SymbolCase{"VnLogUnLock", true},
                      SymbolCase{"DetectSystemResult", true}, SymbolCase{"VnPthreadMutexInit", true},
                      SymbolCase{"VnPthreadMutexLock", true}, SymbolCase{"VnPthreadMutexUnLock", true},
                      SymbolCase{"VnPthreadMutexDestroy", true},
                      // internal steps stay inside the library
                      SymbolCase{"CompressLogFiles", false}, SymbolCase{"CompressLogThread", false},
                      SymbolCase{"LogFileOperation", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShippedLibrary, StartsWithDefaultsAndOpensInTheWorkingDirectory) {
    ASSERT_NE(shipped_library(), nullptr) << dlerror();
    auto get_level = shipped<int()>("GetLogLevel");
    auto get_file_num = shipped<int()>("GetLogFileNum");
    auto write = shipped<int(int, const char*, int)>("VnLogWrite");
    auto open = shipped<int(const char*, const char*)>("VnLogOpen");
    auto close = shipped<int()>("VnLogClose");

    // Both start at 3 before any configuration has been read.
    EXPECT_EQ(get_level(), 3);
    EXPECT_EQ(get_file_num(), 3);

    // Nothing opened yet: lines go to standard output, stamped.
    int result = 0;
    // With no log open the line goes to standard output, and the call returns the length argument
    // 99 even though only "abc" is printed.
    std::string printed = stdout_of([&] { result = write(0, "abc", 99); });
    EXPECT_EQ(result, 99);
    EXPECT_TRUE(stamped(printed, "abc\n")) << printed;
    // A null text prints nothing and returns 0.
    printed = stdout_of([&] { result = write(0, nullptr, 5); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "");

    // Default names in the working directory; the infos before the configuration was read are
    // gated by the initial level 3, the last one by the configured level 1.
    TempDir temp;
    // The null folder and name at the open make the library use default names relative to the
    // working directory, so the test moves into a temporary folder and restores the previous one
    // before any assertion can end it early.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    printed = stdout_of([&] { result = open(nullptr, nullptr); });
    EXPECT_TRUE(file_exists("log_config.json"));
    EXPECT_TRUE(file_exists("FileLog.log"));
    EXPECT_EQ(close(), 0);
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(get_level(), 1);
    const std::string expected = "[INFO] VnLogRecreate # : File file name : ./FileLog.log and fd : ";
    // Only the prefix is compared because the descriptor number that follows varies.
    EXPECT_EQ(masked(printed).substr(0, expected.size()), expected) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

// Both calls must agree, showing that the header compiled as C links to the same function.
TEST(PublicHeader, ServesCCallers) { EXPECT_EQ(vnlog_file_num_from_c(), GetLogFileNum()); }

struct StatusCase {
    const char* why;
    int status;
    int result;
    const char* printed;  // line numbers masked
};

class DetectSystemResultTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DetectSystemResultTest, JudgesTheStatus) {
    // Fixes the level so that the expected ERROR diagnostics print whatever earlier tests set.
    SetLogLevel(3);
    int result = 0;
    const std::string printed = stdout_of([&] { result = DetectSystemResult(GetParam().status); });
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(masked(printed), GetParam().printed);
}

// W_EXITCODE(2, 0) is 512, a normal exit whose code 2 is reported. SIGKILL as a raw status is 9, a
// signal death whose exit-status field reads 0, hence "[0]". A status of -1 is system() itself
// failing.
INSTANTIATE_TEST_SUITE_P(
    Statuses, DetectSystemResultTest,
    ::testing::Values(StatusCase{"exit_0", 0, 0, ""},
                      StatusCase{
                          "exit_2", W_EXITCODE(2, 0), -1,
                          "[ERROR] DetectSystemResult # : system: run shell script fail, script exit code: 2\n\n"},
                      StatusCase{"killed", SIGKILL, -1, "[ERROR] DetectSystemResult # : system: exit status = [0]\n\n"},
                      StatusCase{"no_shell", -1, -1, "[ERROR] DetectSystemResult # : system: system error!\n"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(MutexWrappers, PassResultsThrough) {
    pthread_mutex_t mutex;
    EXPECT_EQ(VnPthreadMutexInit(&mutex, nullptr), 0);
    EXPECT_EQ(VnPthreadMutexLock(&mutex), 0);
    // A trylock from the same thread on the default non-recursive mutex gives EBUSY, proving the
    // wrapper really locked it.
    EXPECT_EQ(pthread_mutex_trylock(&mutex), EBUSY);
    EXPECT_EQ(VnPthreadMutexUnLock(&mutex), 0);
    EXPECT_EQ(VnPthreadMutexDestroy(&mutex), 0);
}

class CallerLock : public LogTest {};

// Opening or closing the log must not re-initialise or destroy the callers' mutex under a holder.
TEST_F(CallerLock, SurvivesReopenAndCloseWhileHeld) {
    open_log();
    ASSERT_EQ(VnLogLock(), 0);
    EXPECT_EQ(VnLogOpen(dir().c_str(), "t"), 0);
    EXPECT_EQ(VnLogClose(), 0);
    // The trylock runs on another thread; EBUSY there shows that the reopen and close left the
    // held mutex neither re-initialised nor destroyed.
    std::thread([] { EXPECT_EQ(pthread_mutex_trylock(&vnlog::log_state().log_mutex), EBUSY); }).join();
    EXPECT_EQ(VnLogUnLock(), 0);
    // Once the lock is released, close, lock and unlock still work on a closed log and again after
    // reopening.
    EXPECT_EQ(VnLogClose(), 0);
    EXPECT_EQ(VnLogLock(), 0);
    EXPECT_EQ(VnLogUnLock(), 0);
    EXPECT_EQ(VnLogOpen(dir().c_str(), "t"), 0);
    EXPECT_EQ(VnLogLock(), 0);
    EXPECT_EQ(VnLogUnLock(), 0);
}

// Close, the callers' lock and writes in any order from any thread: nothing runs on a destroyed
// mutex or a closed descriptor, and a write after a close reopens the log, so every line lands.
TEST_F(CallerLock, CloseLockAndWriteInAnyOrderFromAnyThread) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 300;
    open_log(R"({"log_level":4,"log_route":1})");
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_EQ(VnLogLock(), 0);
                EXPECT_EQ(VnLogWrite(0, "locked", 6), 6);
                EXPECT_EQ(VnLogUnLock(), 0);
                EXPECT_EQ(VnLogWrite(0, "free", 4), 4);
            }
        });
    }
    // The closer also closes while holding the callers' lock on even rounds, so VnLogClose must
    // return while the same thread holds that lock.
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(VnLogClose(), 0);
            if (i % 2 == 0) {
                EXPECT_EQ(VnLogLock(), 0);
                EXPECT_EQ(VnLogClose(), 0);
                EXPECT_EQ(VnLogUnLock(), 0);
            }
        }
    });
    for (std::thread& thread : threads) thread.join();

    // Each of the 4 writers writes 300 lines of each kind: 1200 "locked", 1200 "free", 2400 lines
    // in all. stamped needs the whole line, so a torn or glued line misses both counts.
    const std::string all = read_file(log_path());
    int locked = 0, free = 0, lines = 0;
    for (std::size_t begin = 0, end; (end = all.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = all.substr(begin, end + 1 - begin);
        locked += stamped(line, "locked\n");
        free += stamped(line, "free\n");
        ++lines;
    }
    EXPECT_EQ(locked, kWriters * kRounds);
    EXPECT_EQ(free, kWriters * kRounds);
    EXPECT_EQ(lines, 2 * kWriters * kRounds);
}

}  // namespace
