// How a GoogleTest program of this project ends: ctest runs a suite a test, and shows a
// suite whose cases passed but some were skipped as skipped, never as passed.
#pragma once

namespace vorlen_testing {

// The program's exit status after RUN_ALL_TESTS() returned `result`: a failure stays a
// failure whatever else was skipped; cases all passed or skipped, some skipped, give the
// status ctest takes for "skipped" (VORLEN_SKIPPED_STATUS, cmake/Testing.cmake).
int exit_status(int result);

}  // namespace vorlen_testing
