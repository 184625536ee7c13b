#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>

#include "testing/test_support.h"

using vorlen_testing::file_exists;
using vorlen_testing::read_file;
using vorlen_testing::stdout_of;
using vorlen_testing::TempDir;
using vorlen_testing::write_file;

// Content of a gzip file, read through zlib.
std::string gunzip_file(const std::string& path);
// Diagnostics with their source line numbers shown as "#": "[INFO] VnLogOpen # : ...".
std::string masked(const std::string& printed);
// Whether line is a stamp "[yyyy/mm/dd-hh:mm:ss:uuuuuu]-" followed by exactly rest.
bool stamped(const std::string& line, const std::string& rest);

// Fixed wall clock for the writer: 2024-01-02 03:04:05.000006 UTC unless a test moves it.
struct FixedClock {
    static timeval now;
    static void read(timeval* out) { *out = now; }
};
// The stamp of every line written at the fixed clock's time.
constexpr const char* kStamp = "[2024/01/02-03:04:05:000006]-";

// Every test gets its own log folder; the library's state is put back afterwards.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The log folder with its trailing "/", so that files land inside it.
    std::string dir() const { return temp_.path() + "/"; }
    // Opens the log "t" in the folder, with a configuration text when one is given.
    void open_log(const std::string& config = "");
    std::string log_path() const { return dir() + "t.log"; }
    void use_fixed_clock();

    TempDir temp_;

private:
    void (*saved_clock_)(timeval*) = nullptr;
};
