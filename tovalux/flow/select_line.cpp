#include "flow/select_line.h"

namespace tovalux::flow {

std::optional<std::string> select_line(const double (&widths)[kSelectLineCount]) {
    WidthTable table;
    for (std::size_t n = 0; n < kSelectLineCount; ++n) table.store(line_key_three_decimals(static_cast<int>(n)), widths[n]);
    const WidthTable::Entry* chosen = table.closest_by_scan(kSelectLineTarget);
    if (!chosen) return std::nullopt;
    // The band is judged on the key read back as a number, so "0.040" passes as 0.04.
    const double value = key_value(chosen->key);
    if (value < kSelectLineBandLow || value > kSelectLineBandHigh) return std::string(kFallbackKey);
    return chosen->key;
}

}  // namespace tovalux::flow
