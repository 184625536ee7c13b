// The library's fixed diagnostic lines on standard output.
#pragma once

namespace memfd_channel {

// Prints text as one line; a text that already ends in a line end gets no second one.
void print_line(const char *text);

// Prints text with no line end, for texts that the next one completes on the same line.
void print_text(const char *text);

// printf-style line; the format carries its own line end, if any.
void print_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace memfd_channel
