// Choosing a test line from widths the caller measured already: 16 widths of the
// lines 0.020 ... 0.050 and 16 of the lines 0.052 ... 0.082, filed under their
// three-decimal keys, the one closest to 0.824 wins unless it lies outside the
// band 0.036 ... 0.046, where the fallback "0.04" is returned.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tovalux::flow {

inline constexpr std::size_t kSelectLinePerList = 16;
inline constexpr std::size_t kSelectLineCount = 2 * kSelectLinePerList;
inline constexpr double kSelectLineTarget = 0.824;
inline constexpr std::string_view kSelectLineFallback = "0.04";

// The key of entry n: line1[n] for n < 16, line2[n - 16] after, always with three
// decimals ("0.020", "0.022", ..., "0.082").
std::string_view select_line_key(std::size_t n);

// abs(width - 0.824): the entry's distance from the target width.
double select_line_distance(double width);

// The entry with the strictly smallest distance, scanning from an infinite
// distance: the earlier of equal distances stays, and a NaN or infinite distance
// is never taken (none taken: no value).
std::optional<std::size_t> select_line_closest(const double* distances, std::size_t count);

// The answer for the chosen entry: its key when the key's value lies within
// 0.036 ... 0.046 (both included), else the fallback "0.04".
std::string_view select_line_answer(std::size_t chosen);

}  // namespace tovalux::flow
