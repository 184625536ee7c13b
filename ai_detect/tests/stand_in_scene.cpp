/*
 * Gives every test its own image folder and call log through environment variables, and clears the
 * detector settings so no test inherits another's. calls reads the log back one line per call, and
 * printed_by captures this process's stdout and stderr around one action.
 */
#include "stand_in_scene.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace ai_detect_test {
namespace {

const char* const kSettings[] = {"VORLEN_STANDIN_SNAPSHOT", "VORLEN_STANDIN_DETECTIONS",
                                 "VORLEN_STANDIN_REPORTED_COUNT"};

}  // namespace

void StandInScene::SetUp() {
    ::setenv("VORLEN_AI_IMAGE_DIR", folder_.path().c_str(), 1);
    ::setenv("VORLEN_STANDIN_CALL_LOG", folder_.file("calls.log").c_str(), 1);
    // Unset settings fall back to their defaults in every test.
    for (const char* name : kSettings) ::unsetenv(name);
}

void StandInScene::set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

std::vector<std::string> StandInScene::calls() const {
    std::vector<std::string> lines;
    std::istringstream log(read_file(folder_.file("calls.log")));
    // Each logged call is one line, and the newline is removed.
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

Printed StandInScene::printed_by(const std::function<int()>& action) const {
    vorlen_testing::OutputCapture out(STDOUT_FILENO);
    vorlen_testing::OutputCapture err(STDERR_FILENO);
    // The action runs while both captures are open, so whatever it prints is collected.
    const int result = action();
    return Printed{result, out.text(), err.text()};
}

}  // namespace ai_detect_test
