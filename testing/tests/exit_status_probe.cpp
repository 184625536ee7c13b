// A program of one passing, one skipped and one failing case, run by exit_status.cmake with
// filters that pick some of them, to see how the project's GoogleTest main ends.
#include <gtest/gtest.h>

TEST(Probe, Passes) { SUCCEED(); }
TEST(Probe, Skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(Probe, Fails) { ADD_FAILURE() << "failed on purpose"; }
