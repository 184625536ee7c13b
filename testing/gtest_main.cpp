// The main of every GoogleTest program that needs no set-up of its own.
#include <gtest/gtest.h>

#include "testing/test_main.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return vorlen_testing::exit_status(RUN_ALL_TESTS());
}
