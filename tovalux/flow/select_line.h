// Choosing a test line from widths the caller measured already: 16 widths of the
// lines 0.020 ... 0.050 and 16 of the lines 0.052 ... 0.082, filed under their
// three-decimal keys; the one closest to 0.824 wins unless it lies outside the
// band 0.036 ... 0.046, where the fallback "0.04" is returned.
#pragma once

#include "flow/vocabulary.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tovalux::flow {

inline constexpr std::size_t kSelectLinePerList = kLinesPerNode;
inline constexpr std::size_t kSelectLineCount = kLineCount;
inline constexpr double kSelectLineTarget = 0.824;
inline constexpr double kSelectLineBandLow = 0.036;
inline constexpr double kSelectLineBandHigh = 0.046;

// The position (0 .. count - 1) of the width closest to `target`: the first whose
// distance abs(width - target) is below every distance before it and below
// `infinity`, so never a NaN distance; nothing when none is. Written once for
// doubles and for values that take the host's arithmetic (`Num`, with the host's
// abs and comparison).
template <class Num, class Abs>
std::optional<std::size_t> closest_width(const Num* widths, std::size_t count, const Num& target, const Num& infinity,
                                         Abs&& abs) {
    std::optional<std::size_t> chosen;
    Num min_difference = infinity;
    for (std::size_t n = 0; n < count; ++n) {
        Num difference = abs(widths[n] - target);
        if (difference < min_difference) {
            min_difference = difference;
            chosen = n;
        }
    }
    return chosen;
}
// The same over line selection's 32 widths.
template <class Num, class Abs>
std::optional<std::size_t> closest_width(const Num* widths, const Num& target, const Num& infinity, Abs&& abs) {
    return closest_width(widths, kSelectLineCount, target, infinity, abs);
}

// The key of the chosen position: its three-decimal key ("0.036" ... "0.046"), or
// the fallback "0.04" when the key read back as a number leaves the band.
std::string select_line_key(std::size_t chosen);

// `widths`: line1[0 .. 15], then line2[0 .. 15]. The chosen key; nothing when no
// width lies at a finite distance from the target (every width NaN or infinite),
// which leaves no key to read back.
std::optional<std::string> select_line(const double (&widths)[kSelectLineCount]);

}  // namespace tovalux::flow
