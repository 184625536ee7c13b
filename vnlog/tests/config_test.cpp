/*
 * Tests how VnLogOpen builds its folder, configuration and log paths, and how it reads or writes
 * log_config.json and prints diagnostics gated by the log level. Each parameterized suite feeds a
 * table of cases (PathCase, ConfigCase, GateCase) into a fixture derived from LogTest and works
 * under that fixture's temp_ folder. Checks either look at the files made, through file_exists and
 * tree, or at what a call printed to stdout, captured by stdout_of and compared after masked hides
 * line numbers. Tests that change the global rotation size or the working directory set them back
 * before they finish.
 */
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "log_state.h"
#include "test_support.h"
#include "vnlog.h"

namespace fs = std::filesystem;

namespace {

// Everything below root, as paths relative to it.
std::set<std::string> tree(const std::string& root) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Each entry becomes a path relative to root, so root/a/b is stored as "a/b". The set
        // sorts its entries and drops duplicates, so a comparison does not depend on iteration
        // order.
        entries.insert(fs::relative(entry.path(), root).string());
    }
    return entries;
}

bool is_directory(const std::string& path) {
    // stat follows symbolic links; a missing path, or any stat failure, gives false.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// config and log name the files expected to exist, as paths relative to the test folder.
struct PathCase {
    const char* why;
    const char* dir;  // below the test folder
    const char* name;
    const char* config;
    const char* log;
};

class PathJoining : public LogTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathJoining, NamesAreJoinedWithoutSeparator) {
    const PathCase& c = GetParam();
    // root ends in a slash, so a case whose dir is "" opens the test folder itself.
    const std::string root = temp_.path() + "/";
    ASSERT_EQ(VnLogOpen((root + c.dir).c_str(), c.name), 0);
    EXPECT_TRUE(file_exists(root + c.config)) << c.config;
    EXPECT_TRUE(file_exists(root + c.log)) << c.log;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathJoining,
    ::testing::Values(PathCase{"no_trailing_slash", "logs", "app", "logs/log_config.json", "logsapp.log"},
                      PathCase{"trailing_slash", "logs/", "app", "logs/log_config.json", "logs/app.log"},
                      PathCase{"nested_missing_parents", "a/b//c/", "x", "a/b/c/log_config.json", "a/b/c/x.log"},
                      PathCase{"existing_folder", "", "y", "log_config.json", "y.log"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST_F(PathJoining, LongNamesAreCut) {
    const std::string root = temp_.path() + "/";
    // For a root of 20 characters, this adds 80 'd' characters, making a 100-character folder
    // path. The open is expected to keep 79 of those characters and 19 of the 30 name characters.
    const std::string long_dir = root + std::string(100 - root.size(), 'd');
    const std::string long_name(30, 'n');
    ASSERT_EQ(VnLogOpen(long_dir.c_str(), long_name.c_str()), 0);
    const std::string dir79 = long_dir.substr(0, 79);
    EXPECT_TRUE(is_directory(dir79));
    EXPECT_TRUE(file_exists(dir79 + "/log_config.json"));
    // long_dir has no trailing slash, so the cut name is joined straight onto the cut folder.
    EXPECT_TRUE(file_exists(dir79 + long_name.substr(0, 19) + ".log"));
    // Three entries means the folder, its configuration and the log, and nothing else.
    EXPECT_EQ(tree(temp_.path()).size(), 3u);
}

// Caller-supplied names never reach a shell: they name exactly the files made and run nothing.
// Relative names, so that a leading "-" would be an option to a command.
TEST_F(PathJoining, ShellTextInNamesIsJustText) {
    struct Names {
        std::string dir, name;
    };
    const Names cases[] = {
        {"a;touch pwned;b/", "n;touch pwned"},
        {"with space 'q\" $(touch pwned)/", "`touch pwned`"},
        {"-rf x/", "-n"},
    };
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // Working from the test folder keeps every name relative, so "-rf x/" begins with a dash.
    ASSERT_EQ(chdir(temp_.path().c_str()), 0);
    std::set<std::string> expected;
    for (const Names& names : cases) {
        SetLogFileNum(3);
        EXPECT_EQ(VnLogOpen(names.dir.c_str(), names.name.c_str()), 0) << names.dir;
        // With a rotation size of 1, each write rotates the log, so "one" and "two" end up in
        // separate archives.
        vnlog::log_state().rotation_size = 1;  // every line rotates
        VnLogWrite(0, "one", 3);
        VnLogWrite(0, "two", 3);
        VnLogClose();
        // The default is restored before the next case opens, because the state is process-wide.
        vnlog::log_state().rotation_size = vnlog::kRotationSize;

        const std::string log = names.dir + names.name + ".log";
        // Archive 1 is the newest, so it holds the later line "two" and archive 2 holds "one".
        EXPECT_NE(gunzip_file(log + ".1.gz").find("]-two\n"), std::string::npos) << log;
        EXPECT_NE(gunzip_file(log + ".2.gz").find("]-one\n"), std::string::npos) << log;
        // tree lists folders without a trailing slash, so the slash is dropped here.
        const std::string folder = names.dir.substr(0, names.dir.size() - 1);
        expected.insert({folder, folder + "/log_config.json", log, log + ".1.gz", log + ".2.gz"});
    }
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(tree(temp_.path()), expected);
}

struct ConfigCase {
    const char* why;
    std::optional<std::string> config;  // nothing: no configuration file yet
    int open_result;
    int level;
    bool to_file;
    const char* printed;  // found in what the open printed, line numbers masked
};

class Configuration : public LogTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(Configuration, SetsLevelAndRoute) {
    const ConfigCase& c = GetParam();
    if (c.config) write_file(dir() + "log_config.json", *c.config);
    // Level 2 is set before the open, so cases whose open fails expect this same level afterwards.
    SetLogLevel(2);
    int result = 0;
    const std::string printed = stdout_of([&] { result = VnLogOpen(dir().c_str(), "t"); });
    EXPECT_EQ(result, c.open_result);
    EXPECT_EQ(GetLogLevel(), c.level);
    EXPECT_NE(masked(printed).find(c.printed), std::string::npos) << printed;
    // A failed open must not have created the log file.
    if (c.open_result != 0) {
        EXPECT_FALSE(file_exists(log_path()));
        return;
    }
    const std::string line = stdout_of([] { VnLogWrite(0, "probe", 5); });
    EXPECT_EQ(file_exists(log_path()), c.to_file);
    // The route decides where the probe goes: with route 0 it shows on stdout, and with any other
    // route it goes to the file.
    EXPECT_EQ(line.find("]-probe\n") != std::string::npos, !c.to_file) << line;
    if (c.to_file) {
        EXPECT_NE(read_file(log_path()).find("]-probe\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Configuration,
    ::testing::Values(ConfigCase{"missing_writes_defaults", std::nullopt, 0, 1, true,
                                 "[INFO] VnLogRecreate # : Log config; level = 1, route = 1\n"},
                      ConfigCase{"route_0_goes_to_stdout", R"({"log_level":2,"log_route":0})", 0, 2, false,
                                 "Log config; level = 2, route = 0\n"},
                      ConfigCase{"any_other_route_is_file", R"({"log_level":2,"log_route":7})", 0, 2, true,
                                 "route = 7\n"},
                      ConfigCase{"level_above_range_applied", R"({"log_level":7,"log_route":1})", 0, 7, true,
                                 "[WARNING] VnLogRecreate # : the log level (7) is error!\n"},
                      ConfigCase{"level_below_range_applied", R"({"log_level":-2,"log_route":1})", 0, -2, true,
                                 "the log level (-2) is error!\n"},
                      ConfigCase{"missing_level_reads_0", R"({"log_route":1})", 0, 0, true, "level = 0, route = 1"},
                      ConfigCase{"missing_route_reads_0", R"({"log_level":1})", 0, 1, false, "level = 1, route = 0"},
                      ConfigCase{"invalid_json_fails", R"({"log_level": 1,)", -1, 2, false,
                                 "[WARNING] VnLogRecreate # : json failed\n\n"},
                      ConfigCase{"empty_file_fails", "", -1, 2, false, "json failed\n\n"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST_F(Configuration, DefaultFileIsWrittenWhole) {
    open_log();
    EXPECT_EQ(read_file(dir() + "log_config.json"),
              "{\n"
              "  \"#log_level\":\"LOG_DEFAULT=0, LOG_DEBUG=1, LOG_INFO=2, LOG_WARNING=3, LOG_ERROR=4\",\n"
              "  \"log_level\":1,\n"
              "  \"#log_route\":\"file=1, console=0\",\n"
              "  \"log_route\":1\n"
              "}");
    // Written under a temporary name first; nothing of that is left behind.
    EXPECT_EQ(tree(temp_.path()), (std::set<std::string>{"log_config.json", "t.log"}));
}

TEST_F(Configuration, ReadAgainOnRecreate) {
    open_log();
    write_file(dir() + "log_config.json", R"({"log_level":4,"log_route":0})");
    // VnLogRecreate returns 1 when it has read the new configuration and applied level 4.
    EXPECT_EQ(VnLogRecreate(), 1);
    EXPECT_EQ(GetLogLevel(), 4);
    write_file(dir() + "log_config.json", "[");
    // Unparsable JSON makes VnLogRecreate return 0 and leaves the last good level, 4, in place.
    EXPECT_EQ(VnLogRecreate(), 0);
    EXPECT_EQ(GetLogLevel(), 4);
}

TEST_F(Configuration, OpenAppendsToExistingLog) {
    // A fixed clock stamps every line the same, so the whole file can be compared exactly.
    use_fixed_clock();
    write_file(log_path(), "old\n");
    open_log();
    VnLogWrite(0, "one", 3);
    ASSERT_EQ(VnLogOpen(dir().c_str(), "t"), 0);  // reopened over the same file
    VnLogWrite(0, "two", 3);
    EXPECT_EQ(read_file(log_path()), "old\n[2024/01/02-03:04:05:000006]-one\n[2024/01/02-03:04:05:000006]-two\n");
}

struct GateCase {
    int level;
    bool warning, info;
};

class DiagnosticGate : public LogTest, public ::testing::WithParamInterface<GateCase> {};

// A folder that cannot be made fails the folder and the default configuration: the warnings
// name the call that failed and why, and appear, like the infos, only while the level lets
// them through. No shell ran, so no shell status is reported.
TEST_P(DiagnosticGate, PrintsByLevel) {
    // A regular file is placed where a folder is needed, so creating file/sub fails with ENOTDIR.
    write_file(temp_.path() + "/file", "");
    const std::string bad_dir = temp_.path() + "/file/sub/";
    SetLogLevel(GetParam().level);
    int result = 0;
    const std::string printed = stdout_of([&] { result = VnLogOpen(bad_dir.c_str(), "t"); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed.find("[ERROR]"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("[WARNING] VnLogRecreate") != std::string::npos, GetParam().warning) << printed;
    EXPECT_EQ(printed.find("[INFO] VnLogOpen") != std::string::npos, GetParam().info) << printed;
    if (GetParam().warning) {
        EXPECT_NE(masked(printed).find("[WARNING] VnLogRecreate # : create dir fail; cmd = mkdir " + temp_.path() +
                                       "/file/sub: Not a directory!!!\n"
                                       "[WARNING] VnLogRecreate # : create log config fail; cmd = mkostemp " +
                                       bad_dir + "/log_config.json.XXXXXX: Not a directory!!!\n"),
                  std::string::npos)
            << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DiagnosticGate,
                         ::testing::Values(GateCase{-1, true, true}, GateCase{2, true, true}, GateCase{3, true, false},
                                           GateCase{4, false, false}, GateCase{5, false, false},
                                           GateCase{9, false, false}),
                         [](const auto& info) {
                             const int level = info.param.level;
                             // Test names may hold only letters, digits and underscores, so -1 is
                             // named below_0.
                             return level < 0 ? std::string("below_0") : "level_" + std::to_string(level);
                         });

}  // namespace
