// The command line run as its own process, output compared byte for byte.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stand_in_scene.h"

// posix_spawn passes this environment to the child, so the folder and detector settings made by
// the fixture reach the command line.
extern char** environ;

namespace ai_detect_test {
namespace {

using Lines = std::vector<std::string>;

// The command line prints this header after the count line, so every expected table starts with
// it.
const std::string kHeader =
    "num / re_label / re_prob / re_obj_rect_x / re_obj_rect_y / re_obj_rect_width / re_obj_rect_height\n";

// The command line prints argv[0] as it was received, so the expected text embeds the name given
// to run.
std::string usage(const std::string& program) {
    return "input params error!\n"
           "\n"
           "Usage: " +
           program +
           " <cam_type> <mode>\n"
           "\n"
           "cam_type: 0 means main camera,\n"
           "          1 means sub camera.\n"
           "mode: 0 means fault,\n"
           "      1 means foreign objects.\n";
}

// Holds the child's exit code and everything it wrote to stdout and stderr, read back from the
// redirect files.
struct Process {
    int exit_status;
    std::string out;
    std::string err;
};

class CommandLine : public StandInScene {
protected:
    // Runs the command line with `program` as its name; the environment carries the scene.
    Process run(const std::string& program, const Lines& arguments) const {
        // The output files sit in the test's own folder and are truncated on open, so each run
        // sees only its own output.
        const std::string out_path = folder_.file("stdout.txt");
        const std::string err_path = folder_.file("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 are replaced in the child only; the test process keeps its own
        // stdout and stderr.
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        // argv[0] is the requested name, not the executable's path, so names such as
        // "/usr/bin/ai_detect" can be checked in the usage text.
        std::vector<std::string> texts{program};
        std::string executable = AI_DETECT_COMMAND_LINE;
#ifdef AI_DETECT_EMULATOR
        // Cross-built: the emulator runs the command line under the name asked for (qemu-user's -0).
        std::istringstream words(AI_DETECT_EMULATOR);
        texts.clear();
        for (std::string word; words >> word;) texts.push_back(word);
        // The first word of the emulator setting is the program to spawn; its other words stay as
        // leading arguments, and "-0 program" sets the name the command line sees.
        executable = texts.front();
        texts.insert(texts.end(), {"-0", program, AI_DETECT_COMMAND_LINE});
#endif
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The strings in texts must stay alive until posix_spawn has copied argv; data() gives the
        // non-const pointers argv needs.
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);

        pid_t pid = 0;
        // posix_spawn does not search PATH, so executable must be a path to the file.
        const int spawned = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        // A crash or signal fails here rather than being read as an exit code.
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        return Process{WEXITSTATUS(status), read_file(out_path), read_file(err_path)};
    }
};

// --- wrong number of arguments --------------------------------------------------------------

struct UsageCase {
    const char* name;
    // PrintTo lets gtest print a case by its name instead of by its raw bytes.
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
    const char* program;
    Lines arguments;
};

// Each test case gets its own folder and call log from StandInScene.
class Usage : public CommandLine, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, PrintsTheUsageWithTheProgramNameAndTakesNoSnapshot) {
    const UsageCase& c = GetParam();
    const Process r = run(c.program, c.arguments);
    // main returns -1, and an exit status keeps only the low 8 bits, which gives 255.
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.out, usage(c.program));
    EXPECT_EQ(r.err, "");
    // The argument count is checked before start_ai_engine, so nothing reaches the call log.
    EXPECT_EQ(calls(), Lines{});
}

// The three cases give argc 1, 2 and 4, which are all rejected because only 3 is accepted.
INSTANTIATE_TEST_SUITE_P(Arguments, Usage,
                         ::testing::Values(UsageCase{"none", "ai_detect", {}},
                                           UsageCase{"one", "/usr/bin/ai_detect", {"0"}},
                                           UsageCase{"three", "./ai_detect", {"0", "1", "2"}}),
                         case_name<UsageCase>);

// --- camera and mode from the arguments -----------------------------------------------------

struct ChoiceCase {
    const char* name;
    friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
    const char* cam_type;
    const char* mode;
    // The camera number expected on the ai_snapshot line of the log.
    int camera;
    const char* tag;
    // Size string of the snapshot that the detector receives, as width, height and channels.
    const char* picture;
    // The file name main picks from the parsed camera: main_processed.jpg for 0 and
    // sub_processed.jpg for 1.
    const char* annotated;
};

class Choice : public CommandLine, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(Choice, SelectsCameraModeAndAnnotatedImage) {
    const ChoiceCase& c = GetParam();
    set("VORLEN_STANDIN_DETECTIONS", "1 0.9 5 5 20 20");
    // The call log writes tags in double quotes, so the empty fault tag appears as "".
    const std::string tag = "\"" + std::string(c.tag) + "\"";
    const std::string annotated = folder_.file(c.annotated);

    const Process r = run("ai_detect", {c.cam_type, c.mode});

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(calls(),
              (Lines{"ai_snapshot " + std::to_string(c.camera), "detect_yolov5 " + std::string(c.picture) + " " + tag,
                     "get_results " + tag, "draw_objects " + annotated + " " + tag}));
    EXPECT_TRUE(file_exists(annotated));
}

// Every case goes through choice_of: "2" and "-1" parse to numbers other than 1, so they select 0.
// "sub" and "ywjc" parse to 0. "1abc" and " +1" parse to 1. A value of 1 for the mode gives the
// "ywjc" tag.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Choice,
    ::testing::Values(
        ChoiceCase{"main_fault", "0", "0", 0, "", "160x120x3", "main_processed.jpg"},
        ChoiceCase{"sub_foreign_objects", "1", "1", 1, "ywjc", "120x90x3", "sub_processed.jpg"},
        ChoiceCase{"two_and_seven_mean_main_and_fault", "2", "7", 0, "", "160x120x3", "main_processed.jpg"},
        ChoiceCase{"negative_camera_means_main", "-1", "1", 0, "ywjc", "160x120x3", "main_processed.jpg"},
        ChoiceCase{"words_read_as_zero", "sub", "ywjc", 0, "", "160x120x3", "main_processed.jpg"},
        ChoiceCase{"trailing_letters_are_ignored", "1abc", "1st", 1, "ywjc", "120x90x3", "sub_processed.jpg"},
        ChoiceCase{"blanks_and_plus_sign", " +1", "\t1", 1, "ywjc", "120x90x3", "sub_processed.jpg"},
        // Numbers that wrap to 1 in a 32-bit int are out of range, not 1.
        ChoiceCase{"overflow_is_not_one", "4294967297", "-4294967295", 0, "", "160x120x3", "main_processed.jpg"},
        ChoiceCase{"far_overflow_is_not_one", "99999999999999999999999", "1", 0, "ywjc", "160x120x3",
                   "main_processed.jpg"}),
    case_name<ChoiceCase>);

// --- the printed table ----------------------------------------------------------------------

struct TableCase {
    const char* name;
    friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
    // Records are separated by ';', each written as label, probability, x, y, width, height.
    std::string detections;
    // Empty reports the real number of detections, a number overrides it, and "keep" leaves the
    // count untouched.
    const char* reported_count;
    std::string out;
};

class Table : public CommandLine, public ::testing::WithParamInterface<TableCase> {};

TEST_P(Table, IsPrintedByteForByte) {
    const TableCase& c = GetParam();
    set("VORLEN_STANDIN_DETECTIONS", c.detections);
    set("VORLEN_STANDIN_REPORTED_COUNT", c.reported_count);

    // Camera 0 in fault mode, so every table comes from main_capture.jpg.
    const Process r = run("ai_detect", {"0", "0"});

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
}

// Twelve records labelled 0 to 11, each ending in ';'.
std::string twelve_detections() {
    std::string list;
    for (int i = 0; i < 12; ++i) list += std::to_string(i) + " 0.5 1 2 3 4;";
    return list;
}

// The rows print_table writes for the first ten of those records, with floats shown to six
// decimals.
std::string ten_rows() {
    std::string rows;
    for (int i = 0; i < 10; ++i) {
        rows += std::to_string(i) + "\t" + std::to_string(i) + "\t0.500000\t1.000000\t2.000000\t3.000000\t4.000000\n";
    }
    return rows;
}

// In six_decimals_rounded, %f rounds 0.123456789 to 0.123457 and 0.0000004 to 0.000000, while
// 1000000 prints exactly because a float can hold it.
INSTANTIATE_TEST_SUITE_P(
    Records, Table,
    ::testing::Values(TableCase{"nothing_found", "", "", "ai detection completed, cnt = 0\n" + kHeader},
                      TableCase{"one_record", "2 0.5 10 20 30 40", "",
                                "ai detection completed, cnt = 1\n" + kHeader +
                                    "0\t2\t0.500000\t10.000000\t20.000000\t30.000000\t40.000000\n"},
                      TableCase{"six_decimals_rounded", "7 0.123456789 1.5 -2.25 1000000 0.0000004; -1 1 0 0 0 0", "",
                                "ai detection completed, cnt = 2\n" + kHeader +
                                    "0\t7\t0.123457\t1.500000\t-2.250000\t1000000.000000\t0.000000\n"
                                    "1\t-1\t1.000000\t0.000000\t0.000000\t0.000000\t0.000000\n"},
                      // A detector that reports more than the 10 records the array holds gets only 10 rows.
                      TableCase{"count_beyond_the_array", twelve_detections(), "12",
                                "ai detection completed, cnt = 12\n" + kHeader + ten_rows()},
                      // A detector that never sets the count leaves the zero the command line started with.
                      TableCase{"count_left_unset", "1 0.9 5 5 20 20", "keep",
                                "ai detection completed, cnt = 0\n" + kHeader}),
    case_name<TableCase>);

// --- failed runs ----------------------------------------------------------------------------

struct EngineFailure {
    const char* name;
    friend void PrintTo(const EngineFailure& c, std::ostream* os) { *os << c.name; }
    const char* snapshot_outcome;
    const char* out;
    // Absolute path of the file named in the stderr message, built from the test's folder.
    const char* unreadable;  // snapshot named in the image-read message; nullptr for none
};

class Failure : public CommandLine, public ::testing::WithParamInterface<EngineFailure> {};

TEST_P(Failure, PrintsOnlyTheEnginesMessage) {
    const EngineFailure& c = GetParam();
    set("VORLEN_STANDIN_SNAPSHOT", c.snapshot_outcome);

    const Process r = run("ai_detect", {"0", "1"});

    // A failed run exits with -1, which shows up as 255.
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.out, c.out);
    // Only an unreadable snapshot writes to stderr; a failed snapshot prints its message to
    // stdout.
    EXPECT_EQ(r.err, c.unreadable ? "cv::imread " + folder_.file(c.unreadable) + " failed\n" : "");
}

// "fail" makes ai_snapshot return a failure, while "text" leaves a snapshot file that is not an
// image, so imread fails on main_capture.jpg.
INSTANTIATE_TEST_SUITE_P(Runs, Failure,
                         ::testing::Values(EngineFailure{"snapshot_fails", "fail", "ai_snapshot failed!\n", nullptr},
                                           EngineFailure{"snapshot_unreadable", "text", "", "main_capture.jpg"}),
                         case_name<EngineFailure>);

}  // namespace
}  // namespace ai_detect_test
