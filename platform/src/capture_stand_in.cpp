// Stand-in for the printer's camera-capture library: instead of a camera it paints a test card,
// a different size per camera so that a reader can tell the two snapshot files apart.
#include "ai_capture.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "stand_in_settings.h"

namespace {

// A grey ramp: no pixel is coloured, so anything drawn on it in colour stands out.
cv::Mat test_card(int camera) {
    const cv::Size size = camera == 0 ? cv::Size(160, 120) : cv::Size(120, 90);
    cv::Mat card(size, CV_8UC3);
    for (int y = 0; y < card.rows; ++y) {
        for (int x = 0; x < card.cols; ++x) {
            const auto level = static_cast<unsigned char>(40 + (x + y) % 160);
            card.at<cv::Vec3b>(y, x) = cv::Vec3b(level, level, level);
        }
    }
    return card;
}

}  // namespace

extern "C" int ai_snapshot(int camera) {
    stand_in::log_call("ai_snapshot " + std::to_string(camera));
    const std::string outcome = stand_in::setting("VORLEN_STANDIN_SNAPSHOT");
    if (outcome == "fail") return -1;

    const std::string path = stand_in::image_folder() + (camera == 0 ? "/main_capture.jpg" : "/sub_capture.jpg");
    if (outcome.empty()) return cv::imwrite(path, test_card(camera)) ? 0 : -1;
    if (outcome == "none") {
        ::unlink(path.c_str());
        return 0;
    }
    if (outcome == "empty") return stand_in::store_file(path, "") ? 0 : -1;
    if (outcome == "text") return stand_in::store_file(path, "this is not a picture\n") ? 0 : -1;

    std::fprintf(stderr, "ai_capture stand-in: unknown VORLEN_STANDIN_SNAPSHOT \"%s\"\n", outcome.c_str());
    return -1;
}
