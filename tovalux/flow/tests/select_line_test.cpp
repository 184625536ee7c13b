// Line selection: the scan for the closest width and the fallback band.
#include "flow/select_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using tovalux::flow::select_line_answer;
using tovalux::flow::select_line_closest;
using tovalux::flow::select_line_key;

struct AnswerCase {
    std::size_t chosen;
    const char* expected;
};

class SelectLineAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SelectLineAnswer, BandIsClosedAndJudgedOnTheKeysValue) {
    EXPECT_EQ(select_line_answer(GetParam().chosen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, SelectLineAnswer,
                         ::testing::Values(AnswerCase{0, "0.04"}, AnswerCase{7, "0.04"}, AnswerCase{8, "0.036"},
                                           AnswerCase{10, "0.040"}, AnswerCase{13, "0.046"},
                                           AnswerCase{14, "0.04"}, AnswerCase{31, "0.04"}));

TEST(SelectLineKey, ThreeDecimalsForEveryEntry) {
    for (std::size_t n = 0; n < tovalux::flow::kSelectLineCount; ++n) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "0.%03zu", 20 + 2 * n);
        EXPECT_EQ(select_line_key(n), expected);
    }
}

struct ClosestCase {
    const char* why;
    std::vector<double> distances;
    int expected;  // -1: none
};

class SelectLineClosest : public ::testing::TestWithParam<ClosestCase> {};

TEST_P(SelectLineClosest, StrictlySmallerReplaces) {
    const auto& c = GetParam();
    auto chosen = select_line_closest(c.distances.data(), c.distances.size());
    EXPECT_EQ(chosen ? static_cast<int>(*chosen) : -1, c.expected) << c.why;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Distances, SelectLineClosest,
    ::testing::Values(ClosestCase{"first of equal distances", {0.3, 0.1, 0.1, 0.2}, 1},
                      ClosestCase{"NaN never taken", {kNaN, 0.5, kNaN}, 1},
                      ClosestCase{"NaN first does not block", {kNaN, kNaN, 0.7}, 2},
                      ClosestCase{"infinite never taken", {kInf, kInf}, -1},
                      ClosestCase{"all NaN", {kNaN, kNaN}, -1}, ClosestCase{"zero distance", {0.2, 0.0, 0.0}, 1}));

}  // namespace
