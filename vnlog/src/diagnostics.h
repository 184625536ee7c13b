#pragma once

#include <string>

namespace vnlog {

enum class Severity { kError, kWarning, kInfo };

// Prints "<tag><operation> <line> : <message>\n" on standard output when the
// current log level lets this severity through.
void print_diagnostic(Severity severity, const char* operation, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// What a failed call did, for a diagnostic: "<call> <path>: <strerror(errno)>".
std::string failed_call(const char* call, const std::string& path);

}  // namespace vnlog

#define VNLOG_ERROR(operation, ...) \
    ::vnlog::print_diagnostic(::vnlog::Severity::kError, operation, __LINE__, __VA_ARGS__)
#define VNLOG_WARNING(operation, ...) \
    ::vnlog::print_diagnostic(::vnlog::Severity::kWarning, operation, __LINE__, __VA_ARGS__)
#define VNLOG_INFO(operation, ...) ::vnlog::print_diagnostic(::vnlog::Severity::kInfo, operation, __LINE__, __VA_ARGS__)
