/*
 * Takes one camera snapshot and runs detection on it, or runs detection on any image file it is
 * given. start_ai_engine builds the snapshot path from the image folder and the camera number,
 * asks the capture library for the snapshot, then calls ai_engine_read_write. That function
 * decodes the file into three colour channels and passes the image to detect_yolov5, get_results
 * and draw_objects, all with the same mode tag. Both functions return -1 before any outside call
 * when a pointer argument is null.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ai_capture.h"
#include "ai_detect.h"
#include "image_folder.h"
#include "ncnn_yolov5.h"

namespace {

constexpr size_t kPathCapacity = 256;

// Only AI_MODE_FOREIGN_OBJECTS yields "ywjc"; every other value, including casts such as 2 or -1,
// yields the empty tag.
const char* mode_tag(_ai_mode mode) { return mode == AI_MODE_FOREIGN_OBJECTS ? "ywjc" : ""; }

// imread gives an empty Mat for a missing, empty or non-image file, so any of those fails here.
bool is_decoded(const cv::Mat& image) {
    return !image.empty() && image.data != nullptr && image.total() != 0 && image.dims != 0;
}

}  // namespace

extern "C" int start_ai_engine(int cam_type, _ai_mode mode, Results* results, int* cnt, const char* out_path) {
    if (results == nullptr || cnt == nullptr || out_path == nullptr) return -1;

    char snapshot_path[kPathCapacity];
    // Camera 0 maps to main_capture.jpg and every other number, -1 and 2 included, maps to
    // sub_capture.jpg.
    std::snprintf(snapshot_path, sizeof snapshot_path, "%s/%s", ai_detect::image_folder(),
                  cam_type == 0 ? "main_capture.jpg" : "sub_capture.jpg");

    // Returning here leaves the caller's records and count untouched.
    if (ai_snapshot(cam_type) < 0) {
        std::printf("ai_snapshot failed!\n");
        return -1;
    }
    // Any negative result from the read is reported as -1.
    return ai_engine_read_write(snapshot_path, mode, results, cnt, out_path) < 0 ? -1 : 0;
}

int ai_engine_read_write(const char* image_path, _ai_mode mode, Results* results, int* cnt, const char* out_path) {
    if (image_path == nullptr || results == nullptr || cnt == nullptr || out_path == nullptr) return -1;

    std::vector<Object> objects;
    const cv::String path(image_path);
    // Colour decoding turns grey and four-channel pictures into the three channels the models expect.
    const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    if (!is_decoded(image)) {
        std::fprintf(stderr, "cv::imread %s failed\n", image_path);
        return -1;
    }

    const std::string tag = mode_tag(mode);
    detect_yolov5(image, objects, tag.c_str());
    get_results(image, objects, results, cnt, tag.c_str());
    // Without objects an annotated image from an earlier run stays in place.
    if (*cnt > 0) draw_objects(image, objects, out_path, tag.c_str());
    return 0;
}
