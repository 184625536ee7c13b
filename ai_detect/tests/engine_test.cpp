/*
 * Calls start_ai_engine and ai_engine_read_write directly inside the test process, with a per-test
 * image folder and a call log that records each capture and detector call. Each group pins one
 * rule: which snapshot file each camera number uses, how the mode tag reaches the three detector
 * calls, and that failed runs and null arguments leave records, count and output file alone. The
 * other groups show that a zero or negative count draws nothing, that found objects are reported
 * and drawn once, and that grey and four-channel pictures arrive as three channels.
 */
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ai_detect.h"
#include "stand_in_scene.h"

namespace ai_detect_test {
namespace {

using Lines = std::vector<std::string>;
using Records = std::array<Results, 10>;

// Records and count as an earlier user left them; a failed run must not touch them.
Records untouched_records() {
    Records records;
    // Every byte is set to 0x5a, so any write by a failed run, even to padding, shows up in the
    // memcmp.
    std::memset(records.data(), 0x5a, sizeof(Results) * records.size());
    return records;
}
// No scene in these tests produces a count of 77, so finding it afterwards means the count was
// never written.
constexpr int kUntouchedCount = 77;

// Compares raw bytes rather than fields, which also catches changes to padding.
bool same_records(const Records& a, const Records& b) {
    return std::memcmp(a.data(), b.data(), sizeof(Results) * a.size()) == 0;
}

// Matches the call log, which writes every tag in double quotes.
std::string quoted(const std::string& tag) { return "\"" + tag + "\""; }

class Engine : public StandInScene {
protected:
    // In the test build, image_folder returns this same folder, so snapshot and output paths can
    // be predicted.
    std::string in_folder(const std::string& name) const { return folder_.file(name); }
};

// --- which camera and which snapshot file -------------------------------------------------

struct CameraCase {
    const char* name;
    friend void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }
    int camera;
    const char* snapshot;
    const char* picture;  // what the detector receives: the stand-in's card size for that file
};

class CameraChoice : public Engine, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraChoice, CapturesTheGivenCameraAndReadsItsSnapshot) {
    const CameraCase& c = GetParam();
    Records records{};
    // No detections are set, so get_results reports 0; the check below then shows that the count
    // was overwritten.
    int cnt = kUntouchedCount;

    ASSERT_EQ(start_ai_engine(c.camera, AI_MODE_FAULT, records.data(), &cnt, in_folder("out.jpg").c_str()), 0);

    // With a count of 0 no draw_objects line follows.
    EXPECT_EQ(calls(), (Lines{"ai_snapshot " + std::to_string(c.camera),
                              "detect_yolov5 " + std::string(c.picture) + " \"\"", "get_results \"\""}));
    // Shows which file name the engine picked for the camera number.
    EXPECT_TRUE(file_exists(in_folder(c.snapshot)));
    EXPECT_EQ(cnt, 0);
}

// Only 0 selects the main camera, so 2 and -1 both read sub_capture.jpg.
INSTANTIATE_TEST_SUITE_P(Cameras, CameraChoice,
                         ::testing::Values(CameraCase{"main", 0, "main_capture.jpg", "160x120x3"},
                                           CameraCase{"sub", 1, "sub_capture.jpg", "120x90x3"},
                                           CameraCase{"two_means_sub", 2, "sub_capture.jpg", "120x90x3"},
                                           CameraCase{"minus_one_means_sub", -1, "sub_capture.jpg", "120x90x3"}),
                         case_name<CameraCase>);

// --- mode tag on every detector call --------------------------------------------------------

struct ModeCase {
    const char* name;
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
    int mode;
    const char* tag;
};

class ModeTag : public Engine, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTag, ReachesAllThreeDetectorCalls) {
    const ModeCase& c = GetParam();
    set("VORLEN_STANDIN_DETECTIONS", "1 0.9 5 5 20 20");
    const std::string out = in_folder("out.jpg");
    Records records{};
    int cnt = 0;

    // The cast lets mode values outside the enum reach mode_tag.
    ASSERT_EQ(start_ai_engine(0, static_cast<_ai_mode>(c.mode), records.data(), &cnt, out.c_str()), 0);

    EXPECT_EQ(calls(), (Lines{"ai_snapshot 0", "detect_yolov5 160x120x3 " + quoted(c.tag),
                              "get_results " + quoted(c.tag), "draw_objects " + out + " " + quoted(c.tag)}));
}

// Only mode 1 gives "ywjc"; 0, 2, 7 and -1 all give the empty tag.
INSTANTIATE_TEST_SUITE_P(Modes, ModeTag,
                         ::testing::Values(ModeCase{"fault", 0, ""}, ModeCase{"foreign_objects", 1, "ywjc"},
                                           ModeCase{"two_means_fault", 2, ""}, ModeCase{"seven_means_fault", 7, ""},
                                           ModeCase{"negative_means_fault", -1, ""}),
                         case_name<ModeCase>);

// --- failed runs ----------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
    const char* snapshot_outcome;
    int camera;
    const char* out;
    const char* unreadable;  // snapshot named in the image-read message; nullptr for none
};

class FailedRun : public Engine, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedRun, ReportsAndLeavesRecordsAndCountAlone) {
    const FailureCase& c = GetParam();
    set("VORLEN_STANDIN_SNAPSHOT", c.snapshot_outcome);
    set("VORLEN_STANDIN_DETECTIONS", "1 0.9 5 5 20 20");
    const std::string out = in_folder("out.jpg");
    Records records = untouched_records();
    int cnt = kUntouchedCount;

    // The engine runs in this process, so its stdout and stderr are captured around the call.
    const Printed printed =
        printed_by([&] { return start_ai_engine(c.camera, AI_MODE_FAULT, records.data(), &cnt, out.c_str()); });

    EXPECT_EQ(printed.result, -1);
    EXPECT_EQ(printed.out, c.out);
    EXPECT_EQ(printed.err, c.unreadable ? "cv::imread " + in_folder(c.unreadable) + " failed\n" : "");
    // The log holds only the snapshot, which shows the detector was never reached.
    EXPECT_EQ(calls(), Lines{"ai_snapshot " + std::to_string(c.camera)});
    EXPECT_TRUE(same_records(records, untouched_records()));
    EXPECT_EQ(cnt, kUntouchedCount);
    // No annotated image is created on failure.
    EXPECT_FALSE(file_exists(out));
}

// "none" leaves no file, "empty" leaves a zero-byte file and "text" leaves a file that is not an
// image; camera 2 reads sub_capture.jpg.
INSTANTIATE_TEST_SUITE_P(Failures, FailedRun,
                         ::testing::Values(FailureCase{"snapshot_fails", "fail", 0, "ai_snapshot failed!\n", nullptr},
                                           FailureCase{"snapshot_missing", "none", 0, "", "main_capture.jpg"},
                                           FailureCase{"snapshot_empty", "empty", 1, "", "sub_capture.jpg"},
                                           FailureCase{"snapshot_not_an_image", "text", 2, "", "sub_capture.jpg"}),
                         case_name<FailureCase>);

// --- nothing to draw ------------------------------------------------------------------------

struct NoDrawingCase {
    const char* name;
    friend void PrintTo(const NoDrawingCase& c, std::ostream* os) { *os << c.name; }
    const char* detections;
    const char* reported_count;
    int cnt;
};

class NoDrawing : public Engine, public ::testing::WithParamInterface<NoDrawingCase> {};

TEST_P(NoDrawing, LeavesAnEarlierAnnotatedImageAsItWas) {
    const NoDrawingCase& c = GetParam();
    set("VORLEN_STANDIN_DETECTIONS", c.detections);
    set("VORLEN_STANDIN_REPORTED_COUNT", c.reported_count);
    const std::string out = in_folder("out.jpg");
    // An earlier annotated image whose bytes must survive a run that draws nothing.
    ASSERT_TRUE(cv::imwrite(out, cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3))));
    const std::string earlier = read_file(out);
    Records records{};
    int cnt = kUntouchedCount;

    // A run that finds nothing still counts as completed and returns 0.
    ASSERT_EQ(start_ai_engine(0, AI_MODE_FAULT, records.data(), &cnt, out.c_str()), 0);

    // A negative count from get_results is passed back unchanged; -2 is not above 0, so nothing is
    // drawn.
    EXPECT_EQ(cnt, c.cnt);
    EXPECT_EQ(calls(), (Lines{"ai_snapshot 0", "detect_yolov5 160x120x3 \"\"", "get_results \"\""}));
    EXPECT_EQ(read_file(out), earlier);
}

INSTANTIATE_TEST_SUITE_P(Counts, NoDrawing,
                         ::testing::Values(NoDrawingCase{"nothing_found", "", "", 0},
                                           NoDrawingCase{"negative_count", "1 0.9 5 5 20 20", "-2", -2}),
                         case_name<NoDrawingCase>);

// --- objects found --------------------------------------------------------------------------

TEST_F(Engine, ThreeObjectsAreReportedAndDrawnOnceAtTheGivenPath) {
    set("VORLEN_STANDIN_DETECTIONS", "2 0.5 20 30 60 40; 0 0.75 100 10 30 30; 4 0.25 5 80 40 20");
    // A folder with a space in its name shows that the output path reaches draw_objects unchanged.
    ASSERT_TRUE(std::filesystem::create_directory(in_folder("annotated images")));
    const std::string out = in_folder("annotated images/run 1.jpg");
    Records records{};
    int cnt = 0;

    ASSERT_EQ(start_ai_engine(0, AI_MODE_FAULT, records.data(), &cnt, out.c_str()), 0);

    // Records follow the order of the detection string: label, probability, x, y, width, height.
    ASSERT_EQ(cnt, 3);
    EXPECT_EQ(records[0].re_label, 2);
    EXPECT_EQ(records[1].re_prob, 0.75f);
    EXPECT_EQ(records[2].re_obj_rect_height, 20.0f);
    EXPECT_EQ(calls().back(), "draw_objects " + out + " \"\"");
    // The call log holds snapshot, detect, get_results and a single draw.
    EXPECT_EQ(calls().size(), 4u);

    const cv::Mat snapshot = cv::imread(in_folder("main_capture.jpg"), cv::IMREAD_COLOR);
    const cv::Mat annotated = cv::imread(out, cv::IMREAD_COLOR);
    ASSERT_FALSE(annotated.empty());
    ASSERT_EQ(annotated.size(), snapshot.size());
    // Halfway down the left edge of the first box: grey in the snapshot, green once drawn.
    const cv::Vec3b before = snapshot.at<cv::Vec3b>(50, 20);
    const cv::Vec3b after = annotated.at<cv::Vec3b>(50, 20);
    EXPECT_LT(std::abs(before[1] - before[2]), 20);
    EXPECT_GT(after[1] - after[2], 100);
}

// --- any picture, any channel count ---------------------------------------------------------

struct PictureCase {
    const char* name;
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
    int type;
};

class AnyPicture : public Engine, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(AnyPicture, ReachesTheDetectorAsThreeChannels) {
    const std::string picture = in_folder("picture.png");
    // PNG keeps 1 or 4 channels in the file; the 30-row, 40-column picture should reach the
    // detector as "40x30x3".
    ASSERT_TRUE(cv::imwrite(picture, cv::Mat(30, 40, GetParam().type, cv::Scalar::all(128))));
    Records records{};
    int cnt = 0;

    ASSERT_EQ(ai_engine_read_write(picture.c_str(), AI_MODE_FOREIGN_OBJECTS, records.data(), &cnt,
                                   in_folder("out.jpg").c_str()),
              0);

    // Calling ai_engine_read_write directly takes no snapshot, and with no detections there is no
    // draw.
    EXPECT_EQ(calls(), (Lines{"detect_yolov5 40x30x3 \"ywjc\"", "get_results \"ywjc\""}));
}

INSTANTIATE_TEST_SUITE_P(Channels, AnyPicture,
                         ::testing::Values(PictureCase{"grey", CV_8UC1}, PictureCase{"with_alpha", CV_8UC4}),
                         case_name<PictureCase>);

// --- missing arguments ----------------------------------------------------------------------

struct NullCase {
    const char* name;
    friend void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }
    bool with_snapshot;  // through start_ai_engine, else ai_engine_read_write
    bool no_image;
    bool no_records;
    bool no_count;
    bool no_out;
};

class MissingArgument : public Engine, public ::testing::WithParamInterface<NullCase> {};

TEST_P(MissingArgument, FailsBeforeAnythingIsCalled) {
    const NullCase& c = GetParam();
    set("VORLEN_STANDIN_DETECTIONS", "1 0.9 5 5 20 20");
    const std::string picture = in_folder("picture.png");
    ASSERT_TRUE(cv::imwrite(picture, cv::Mat(30, 40, CV_8UC3, cv::Scalar::all(128))));
    const std::string out = in_folder("out.jpg");
    Records records{};
    int cnt = 0;
    const char* image_arg = c.no_image ? nullptr : picture.c_str();
    Results* records_arg = c.no_records ? nullptr : records.data();
    int* count_arg = c.no_count ? nullptr : &cnt;
    // Exactly one pointer is null in each case; start_ai_engine takes no image path, so image_arg
    // is used only on the read path.
    const char* out_arg = c.no_out ? nullptr : out.c_str();

    const Printed printed = printed_by([&] {
        return c.with_snapshot ? start_ai_engine(0, AI_MODE_FAULT, records_arg, count_arg, out_arg)
                               : ai_engine_read_write(image_arg, AI_MODE_FAULT, records_arg, count_arg, out_arg);
    });

    EXPECT_EQ(printed.result, -1);
    // Rejecting a null argument prints nothing to stdout or stderr.
    EXPECT_EQ(printed.out + printed.err, "");
    EXPECT_EQ(calls(), Lines{});
}

// Each case nulls one pointer, for each function that takes that pointer.
INSTANTIATE_TEST_SUITE_P(Nulls, MissingArgument,
                         ::testing::Values(NullCase{"start_without_records", true, false, true, false, false},
                                           NullCase{"start_without_count", true, false, false, true, false},
                                           NullCase{"start_without_out_path", true, false, false, false, true},
                                           NullCase{"read_without_image_path", false, true, false, false, false},
                                           NullCase{"read_without_records", false, false, true, false, false},
                                           NullCase{"read_without_count", false, false, false, true, false},
                                           NullCase{"read_without_out_path", false, false, false, false, true}),
                         case_name<NullCase>);

}  // namespace
}  // namespace ai_detect_test
