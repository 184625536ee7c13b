/*
 * Checks version_matches and short_version over host version strings: a match needs the host's
 * major and minor numbers to equal the build's, whatever follows, and short_version keeps just
 * major.minor, e.g. "3.10" from "3.10.4 (main)".
 */
#include "binding/version.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* build;
    const char* host;
    bool matches;
    const char* shown;
};

class VersionCheck : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheck, ComparesMajorMinorOnly) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(tovalux::version_matches(c.build, c.host), c.matches);
    EXPECT_EQ(tovalux::short_version(c.host), c.shown);
}

// The "3.80" and "3.1.0" rows catch a text-prefix comparison: each shares leading characters with
// its build's version yet has another minor number.
INSTANTIATE_TEST_SUITE_P(
    Hosts, VersionCheck,
    testing::Values(VersionCase{"3.8", "3.8.10 (default, May 26 2023)", true, "3.8"},
                    VersionCase{"3.8", "3.8", true, "3.8"}, VersionCase{"3.8", "3.8+", true, "3.8"},
                    VersionCase{"3.8", "3.9.1 (main)", false, "3.9"}, VersionCase{"3.8", "3.9.7", false, "3.9"},
                    VersionCase{"3.8", "3.10.4 (main)", false, "3.10"}, VersionCase{"3.8", "3.80", false, "3.80"},
                    VersionCase{"3.8", "2.7.18", false, "2.7"},
                    VersionCase{"3.11", "3.11.2 (main, Mar 13 2023)", true, "3.11"},
                    VersionCase{"3.11", "3.1.0", false, "3.1"}));

}  // namespace
