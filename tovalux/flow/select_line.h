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

// `widths`: line1[0 .. 15], then line2[0 .. 15]. The chosen key ("0.036" ...
// "0.046") or "0.04"; nothing when no width lies at a finite distance from the
// target (every width NaN or infinite), which leaves no key to read back.
std::optional<std::string> select_line(const double (&widths)[kSelectLineCount]);

}  // namespace tovalux::flow
