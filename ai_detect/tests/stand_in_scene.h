// A private image folder with the stand-ins pointed at it, and helpers to look at what happened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace ai_detect_test {

using vorlen_testing::file_exists;
using vorlen_testing::read_file;

struct Printed {
    int result;
    std::string out;
    std::string err;
};

class StandInScene : public ::testing::Test {
protected:
    void SetUp() override;

    // Every stand-in setting starts out unset, whatever the environment of the test run held.
    void set(const char* name, const std::string& value);

    // Lines the stand-ins logged, one per call, in call order.
    std::vector<std::string> calls() const;

    // Runs `action` with standard output and standard error caught.
    Printed printed_by(const std::function<int()>& action) const;

    vorlen_testing::TempDir folder_;
};

// A parameterised case's name in the test's name: the case's own `name`.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

}  // namespace ai_detect_test
