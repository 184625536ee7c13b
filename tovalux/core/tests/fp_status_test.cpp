// The FPU's own flags, as numpy reads them around an operation.
#include "core/fp_status.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tovalux {
namespace {

struct FlagCase {
    const char* name;
    double a, b;
    FpStatus expected;
};

TEST(FpStatus, ReportsTheFlagsOfTheDivisionAlone) {
    const double inf = std::numeric_limits<double>::infinity();
    const FlagCase cases[] = {
        {"finite", 1.0, 3.0, {}},
        {"by zero", 1.0, 0.0, {true, false, false}},
        {"zero by zero", 0.0, 0.0, {false, false, true}},
        {"inf by inf", inf, inf, {false, false, true}},
        {"overflow", 1e300, 1e-300, {false, true, false}},
        {"inf by zero", inf, 0.0, {}},
        {"quiet nan", std::numeric_limits<double>::quiet_NaN(), 2.0, {}},
        {"signalling nan", std::numeric_limits<double>::signaling_NaN(), 2.0, {false, false, true}},
    };
    for (const FlagCase& c : cases) {
        double result = 0;
        const FpStatus raised = fp_status_of([&] { result = c.a / c.b; });
        EXPECT_EQ(raised.divide_by_zero, c.expected.divide_by_zero) << c.name;
        EXPECT_EQ(raised.overflow, c.expected.overflow) << c.name;
        EXPECT_EQ(raised.invalid, c.expected.invalid) << c.name;
    }
}

TEST(FpStatus, LeavesTheCallersFlagsAsTheyWere) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_OVERFLOW);
    double result = 0;
    const double zero = 0.0;
    EXPECT_TRUE(fp_status_of([&] { result = zero / zero; }).invalid);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), FE_OVERFLOW);
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Whether adding 0 to `value` raises "invalid": whether the FPU takes it for a
// signalling nan.
bool signals(double value) {
    double sum = 0;
    return fp_status_of([&] { sum = value + 0.0; }).invalid;
}

TEST(FpStatus, TellsSignallingNansByWhatTheFpuDoes) {
    EXPECT_TRUE(signals(std::numeric_limits<double>::signaling_NaN()));
    EXPECT_FALSE(signals(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(signals(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(signals(0.0));
    // The host's float('nan'): a quiet nan in the IEEE 754-2008 encoding, a
    // signalling one in the legacy MIPS encoding, where the quiet bit means the opposite.
    const std::uint64_t host_nan_bits = 0x7ff8000000000000;
    double host_nan;
    std::memcpy(&host_nan, &host_nan_bits, sizeof host_nan);
#if defined(__mips__) && !defined(__mips_nan2008)
    EXPECT_TRUE(signals(host_nan));
#else
    EXPECT_FALSE(signals(host_nan));
#endif
}

}  // namespace
}  // namespace tovalux
