/*
 * Writes the library's diagnostic lines to standard output, each line in a single stdio call.
 */
#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace memfd_channel {

void print_line(const char* text) {
    const std::size_t length = std::strlen(text);
    // Checking the length first means an empty text never reads before its start; it prints as a
    // bare line end.
    if (length > 0 && text[length - 1] == '\n')
        std::fputs(text, stdout);
    else
        std::printf("%s\n", text);
}

void print_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

}  // namespace memfd_channel
