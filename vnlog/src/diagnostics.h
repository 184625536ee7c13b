#pragma once

#include <sys/wait.h>

namespace vnlog {

enum class Severity { kError, kWarning, kInfo };

// Prints "<tag><operation> <line> : <message>\n" on standard output when the
// current log level lets this severity through.
void print_diagnostic(Severity severity, const char *operation, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// A step's outcome in the form of a system() status (exit code 1 on failure), so that
// DetectSystemResult judges and reports it as it would "mkdir -p", "touch" or "gzip".
inline int command_status(bool succeeded) { return succeeded ? 0 : W_EXITCODE(1, 0); }

}  // namespace vnlog

#define VNLOG_ERROR(operation, ...) \
  ::vnlog::print_diagnostic(::vnlog::Severity::kError, operation, __LINE__, __VA_ARGS__)
#define VNLOG_WARNING(operation, ...) \
  ::vnlog::print_diagnostic(::vnlog::Severity::kWarning, operation, __LINE__, __VA_ARGS__)
#define VNLOG_INFO(operation, ...) \
  ::vnlog::print_diagnostic(::vnlog::Severity::kInfo, operation, __LINE__, __VA_ARGS__)
