// The library under test exports a main of its own (the command line). The test program defines
// its main here, in an object file, so the linker never takes the library's in its place.
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "testing/test_main.h"

int main(int argc, char** argv) {
    // OpenCV 4 reports unreadable files on standard error by itself, which the printer's OpenCV 3.4
    // does not; quiet it so that standard error holds only what ai_detect prints. The variable is
    // for the command-line processes, which read it when OpenCV loads; this process read it already.
    ::setenv("OPENCV_LOG_LEVEL", "ERROR", 1);
#if CV_VERSION_MAJOR >= 4
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return vorlen_testing::exit_status(RUN_ALL_TESTS());
}
