// Stand-in for the printer's YOLOv5 detector library: it "detects" the objects listed in its
// environment, reports them like the real library and really draws them.
#include "ncnn_yolov5.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "stand_in_settings.h"

namespace {

// The command line hands over an array of 10 records and no capacity, so the real library
// never reports more than that; the stand-in keeps the same promise.
constexpr size_t kMaxRecords = 10;

std::string quoted(const char* text) {
    return text == nullptr ? std::string("(null)") : "\"" + std::string(text) + "\"";
}

std::vector<Object> listed_objects() {
    std::vector<Object> objects;
    std::istringstream list(stand_in::setting("VORLEN_STANDIN_DETECTIONS"));
    std::string entry;
    while (std::getline(list, entry, ';')) {
        std::istringstream fields(entry);
        Object object{};
        if (fields >> object.label >> object.prob >> object.x >> object.y >> object.width >> object.height) {
            objects.push_back(object);
        } else if (entry.find_first_not_of(" \t") != std::string::npos) {
            std::fprintf(stderr, "ncnn_yolov5 stand-in: ignoring detection \"%s\"\n", entry.c_str());
        }
    }
    return objects;
}

}  // namespace

int detect_yolov5(const cv::Mat& image, std::vector<Object>& objects, const char* mode_tag) {
    stand_in::log_call("detect_yolov5 " + std::to_string(image.cols) + "x" + std::to_string(image.rows) + "x" +
                       std::to_string(image.channels()) + " " + quoted(mode_tag));
    objects = listed_objects();
    return 0;
}

int get_results(const cv::Mat&, const std::vector<Object>& objects, Results* results, int* count,
                const char* mode_tag) {
    stand_in::log_call("get_results " + quoted(mode_tag));
    const size_t written = std::min(objects.size(), kMaxRecords);
    for (size_t i = 0; i < written; ++i) {
        const Object& object = objects[i];
        results[i] = Results{object.label, object.prob, object.x, object.y, object.width, object.height};
    }

    // A test can make the stand-in misreport, to see what its caller does with a bad count.
    const std::string reported = stand_in::setting("VORLEN_STANDIN_REPORTED_COUNT");
    if (reported == "keep") return 0;
    *count = reported.empty() ? static_cast<int>(written) : std::atoi(reported.c_str());
    return 0;
}

int draw_objects(const cv::Mat& image, const std::vector<Object>& objects, const char* output_path,
                 const char* mode_tag) {
    stand_in::log_call("draw_objects " + std::string(output_path) + " " + quoted(mode_tag));
    cv::Mat annotated = image.clone();
    const cv::Scalar green(0, 255, 0);
    for (const Object& object : objects) {
        const cv::Rect box(cvRound(object.x), cvRound(object.y), cvRound(object.width), cvRound(object.height));
        cv::rectangle(annotated, box, green, 2);
        cv::putText(annotated, std::to_string(object.label), box.tl() + cv::Point(3, 12), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                    green);
    }
    return cv::imwrite(output_path, annotated) ? 0 : -1;
}
