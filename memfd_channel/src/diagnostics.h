// The library's fixed diagnostic lines on standard output.
#pragma once

namespace memfd_channel {

// Each line is written by one call, so lines of different threads never run into
// one another.

// Prints text as one line; a text that already ends in a line end gets no second one.
void print_line(const char* text);

// printf-style line; the format carries its own line end.
void print_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace memfd_channel
