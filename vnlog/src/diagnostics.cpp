#include "diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vnlog.h"

namespace vnlog {
namespace {

struct Gate {
    const char* tag;
    int below;  // printed only while the level is below this
};

Gate gate_of(Severity severity) {
    switch (severity) {
        case Severity::kError: return {"[ERROR] ", 5};
        case Severity::kWarning: return {"[WARNING] ", 4};
        case Severity::kInfo: break;
    }
    return {"[INFO] ", 3};
}

}  // namespace

std::string failed_call(const char* call, const std::string& path) {
    char buffer[128];
    const char* reason = strerror_r(errno, buffer, sizeof buffer);
    return std::string(call) + " " + path + ": " + reason;
}

void print_diagnostic(Severity severity, const char* operation, int line, const char* format, ...) {
    const Gate gate = gate_of(severity);
    if (GetLogLevel() >= gate.below) return;

    // One diagnostic stays in one piece even when the compression thread prints beside a writer.
    // The stream is given back on every way out, the unwinding of a cancelled thread included.
    struct StreamLock {
        StreamLock() { flockfile(stdout); }
        ~StreamLock() { funlockfile(stdout); }
    } locked;
    std::fputs(gate.tag, stdout);
    std::printf("%s %d : ", operation, line);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputs("\n", stdout);
}

}  // namespace vnlog
