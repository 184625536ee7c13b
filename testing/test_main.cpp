/*
 * Maps GoogleTest's result to an exit status; all passed with some skipped gives
 * VORLEN_SKIPPED_STATUS.
 */
#include "testing/test_main.h"

#include <gtest/gtest.h>

namespace vorlen_testing {

int exit_status(int result) {
    if (result != 0) return result;
    return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? VORLEN_SKIPPED_STATUS : 0;
}

}  // namespace vorlen_testing
