// What the stand-ins of the printer's libraries take from their environment.
//
//   VORLEN_AI_IMAGE_DIR            image folder (default: the printer's /usr/data/ai_image)
//   VORLEN_STANDIN_SNAPSHOT        "" takes a JPEG; "fail" reports failure; "none" stores nothing;
//                                  "empty" stores an empty file; "text" stores a file that is no image
//   VORLEN_STANDIN_DETECTIONS      objects to report, "label prob x y width height" separated by ';'
//   VORLEN_STANDIN_REPORTED_COUNT  "" reports the records written; a number reports that count
//                                  instead; "keep" leaves the caller's count untouched
//   VORLEN_STANDIN_CALL_LOG        file that gets one line per call, so a test can see what arrived
#pragma once

#include <string>

namespace stand_in {

std::string image_folder();

// Empty when the variable is not set.
std::string setting(const char* name);

void log_call(const std::string& line);

// Replaces the file at `path` by `bytes`; false when it cannot be written.
bool store_file(const std::string& path, const std::string& bytes);

}  // namespace stand_in
