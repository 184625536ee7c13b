/*
 * Helpers shared by the log tests: reading gzip archives, masking source line numbers in
 * diagnostics, and matching a line's timestamp shape. LogTest pins the time zone to UTC so that
 * stamps are predictable. In TearDown it closes the log and restores every state field and level
 * it touches.
 */
#include "test_support.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>

#include "log_state.h"
#include "vnlog.h"

std::string gunzip_file(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    // Sentinel texts make a failed read show up as a mismatched comparison.
    if (file == nullptr) return "<unreadable>";
    std::string content;
    char buffer[65536];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) content.append(buffer, got);
    // gzread returns 0 at a clean end and a negative value on an error, which gives "<corrupt>".
    const bool clean = got == 0;
    gzclose(file);
    return clean ? content : "<corrupt>";
}

std::string masked(const std::string& printed) {
    std::string out;
    std::size_t i = 0;
    while (i < printed.size()) {
        std::size_t digits = i + 1;
        // A space followed by digits and then " : " becomes " #". For example, "VnLogOpen 123 : x"
        // gives "VnLogOpen # : x", because i jumps past the digits and the " : " is copied as it
        // stands.
        while (printed[i] == ' ' && digits < printed.size() &&
               std::isdigit(static_cast<unsigned char>(printed[digits]))) {
            ++digits;
        }
        if (digits > i + 1 && printed.compare(digits, 3, " : ") == 0) {
            out += " #";
            i = digits;
        } else {
            out += printed[i++];
        }
    }
    return out;
}

bool stamped(const std::string& line, const std::string& rest) {
    const std::string shape = "[####/##/##-##:##:##:######]-";
    // Checking the length first rejects extra or missing text before any character is compared.
    if (line.size() != shape.size() + rest.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i]));
        // Each '#' must be a digit and every other character must match exactly.
        if (shape[i] == '#' ? !digit : line[i] != shape[i]) return false;
    }
    return line.compare(shape.size(), std::string::npos, rest) == 0;
}

timeval FixedClock::now{1704164645, 6};

void LogTest::SetUp() {
    // With UTC the fixed clock's time renders as kStamp on any host.
    setenv("TZ", "UTC0", 1);
    tzset();
    saved_clock_ = vnlog::log_state().read_clock;
}

void LogTest::TearDown() {
    // The log is closed before its fields are reset, and levels and file number go back to 3, the
    // defaults the state test expects.
    VnLogClose();
    vnlog::LogState& state = vnlog::log_state();
    state.rotation_size = vnlog::kRotationSize;
    state.read_clock = saved_clock_;
    state.last_fsync = 0;
    state.before_compression = nullptr;
    state.waiting_for_writers = nullptr;
    state.inside_append = nullptr;
    SetLogLevel(3);
    SetLogFileNum(3);
}

void LogTest::open_log(const std::string& config) {
    // With an empty text no configuration file is written.
    if (!config.empty()) write_file(dir() + "/log_config.json", config);
    ASSERT_EQ(VnLogOpen(dir().c_str(), "t"), 0);
}

void LogTest::use_fixed_clock() {
    // Resets the time because tests move FixedClock::now.
    FixedClock::now = {1704164645, 6};
    vnlog::log_state().read_clock = FixedClock::read;
}
