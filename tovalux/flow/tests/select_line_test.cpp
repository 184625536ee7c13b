// Line selection: which width wins and when the fallback band applies.
#include "flow/select_line.h"

#include "testing/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using tovalux::flow::kSelectLineCount;

using vorlen_testing::kNaN;
// Used by the case that puts an infinite width at index 10, which the expectation says is never
// the chosen line.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct SelectCase {
    const char* why;
    std::map<std::size_t, double> widths;  // all others 5.0, far from the target
    const char* expected;                  // nullptr: no key chosen
};

// gtest calls this to print a parameter, so failures and test listings show the case's reason
// instead of the struct's raw bytes.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.why; }

class SelectLine : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectLine, ChoosesTheClosestWidthInsideTheBand) {
    const SelectCase& c = GetParam();
    double widths[kSelectLineCount];
    // 5.0 keeps every unlisted line out of the running, so each case decides only between the
    // widths it lists.
    for (double& w : widths) w = 5.0;
    // Map keys are line indices. Index 8 is expected as "0.036" and 13 as "0.046", while 7 and 14
    // fall back to "0.04", so the cases put the band's edges at indices 8 and 13.
    for (auto [n, w] : c.widths) widths[n] = w;
    auto answer = tovalux::flow::select_line(widths);
    // None of the listed cases expects an empty answer; the all-NaN test below is the one that
    // does.
    if (!c.expected) {
        EXPECT_FALSE(answer) << c.why;
    } else {
        ASSERT_TRUE(answer) << c.why;
        EXPECT_EQ(*answer, c.expected) << c.why;
    }
}

// The tie case rests on 0.699 and 0.949 lying 0.125 on either side of 0.824, the width the
// single-entry cases use; index 9 ("0.038") wins over index 11 because it comes first.
INSTANTIATE_TEST_SUITE_P(Widths, SelectLine,
                         ::testing::Values(SelectCase{"0.034 lies below the band", {{7, 0.824}}, "0.04"},
                                           SelectCase{"0.036 is the lower edge", {{8, 0.824}}, "0.036"},
                                           SelectCase{"three-decimal key kept", {{10, 0.824}}, "0.040"},
                                           SelectCase{"0.046 is the upper edge", {{13, 0.824}}, "0.046"},
                                           SelectCase{"0.048 lies above the band", {{14, 0.824}}, "0.04"},
                                           SelectCase{"line2 keys lie above the band", {{16, 0.824}}, "0.04"},
                                           SelectCase{
                                               "equal distances: earlier key", {{11, 0.699}, {9, 0.949}}, "0.038"},
                                           SelectCase{"line1 before line2 on a tie", {{12, 0.8}, {16, 0.8}}, "0.044"},
                                           SelectCase{"NaN never taken", {{10, kNaN}, {11, 0.9}}, "0.042"},
                                           SelectCase{"infinity never taken", {{10, kInf}, {9, 1.0}}, "0.038"}));

// The expectation here is an empty answer, not the fallback "0.04" that out-of-band widths give.
TEST(SelectLine, NothingChosenWhenEveryWidthIsNaN) {
    double widths[kSelectLineCount];
    for (double& w : widths) w = kNaN;
    EXPECT_FALSE(tovalux::flow::select_line(widths));
}

}  // namespace
