// A private image folder with the stand-ins pointed at it, and helpers to look at what happened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ai_detect_test {

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

struct Printed {
    int result;
    std::string out;
    std::string err;
};

class StandInScene : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every stand-in setting starts out unset, whatever the environment of the test run held.
    void set(const char* name, const std::string& value);

    // Lines the stand-ins logged, one per call, in call order.
    std::vector<std::string> calls() const;

    // Runs `action` with standard output and standard error going to files of the folder.
    Printed printed_by(const std::function<int()>& action) const;

    std::string folder_;
};

}  // namespace ai_detect_test
