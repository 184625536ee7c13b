/*
 * Checks that unpack_message words the count message with a singular or plural noun for too few
 * values and names the expected count for too many. It also checks that check_unpack raises a
 * ValueError with that same text, and raises nothing when the counts match.
 */
#include "core/errors.h"
#include "core/tests/raised.h"

#include <gtest/gtest.h>

namespace {

struct UnpackCase {
    std::size_t found, expected;
    const char* message;
};

class UnpackMessage : public testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackMessage, NamesCountAndPlural) {
    const UnpackCase& c = GetParam();
    EXPECT_EQ(tovalux::unpack_message(c.found, c.expected), c.message);
    EXPECT_EQ(tovalux::raised([&] { tovalux::check_unpack(c.found, c.expected); }),
              (tovalux::Raised{tovalux::ErrorKind::ValueError, c.message}));
}

INSTANTIATE_TEST_SUITE_P(Counts, UnpackMessage,
                         testing::Values(UnpackCase{2, 3, "need more than 2 values to unpack"},
                                         UnpackCase{1, 3, "need more than 1 value to unpack"},
                                         UnpackCase{0, 3, "need more than 0 values to unpack"},
                                         UnpackCase{4, 3, "too many values to unpack (expected 3)"}));

TEST(UnpackMessage, ExactCountPasses) { EXPECT_NO_THROW(tovalux::check_unpack(3, 3)); }

}  // namespace
