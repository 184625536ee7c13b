// YOLOv5 detector library of the printer.
#ifndef NCNN_YOLOV5_H
#define NCNN_YOLOV5_H

#include <vector>

#include <opencv2/core.hpp>

#include "ai_detection_types.h"

// The mode tag selects the detection model: "" for faults, "ywjc" for foreign objects.

// Replaces the contents of `objects` with what is found in `image`.
int detect_yolov5(const cv::Mat& image, std::vector<Object>& objects, const char* mode_tag);

// Writes one record per object from results[0] on and sets *count to the number written.
// At most 10 records are written, whatever the number of objects.
int get_results(const cv::Mat& image, const std::vector<Object>& objects, Results* results, int* count,
                const char* mode_tag);

// Draws the objects on a copy of `image` and stores it at `output_path`; 0 once stored.
int draw_objects(const cv::Mat& image, const std::vector<Object>& objects, const char* output_path,
                 const char* mode_tag);

#endif
