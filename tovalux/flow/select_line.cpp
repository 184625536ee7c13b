#include "flow/select_line.h"

#include <cmath>
#include <limits>

namespace tovalux::flow {

std::string select_line_key(std::size_t chosen) {
    std::string key = line_key_three_decimals(static_cast<int>(chosen));
    // The band is judged on the key read back as a number, so "0.040" passes as 0.04.
    const double value = key_value(key);
    if (value < kSelectLineBandLow || value > kSelectLineBandHigh) return std::string(kFallbackKey);
    return key;
}

std::optional<std::string> select_line(const double (&widths)[kSelectLineCount]) {
    // The 32 widths are filed under 32 distinct keys in order, so the table's scan
    // for the first smallest distance is a scan of the widths themselves.
    auto chosen = closest_width(widths, kSelectLineTarget, std::numeric_limits<double>::infinity(),
                                [](double v) { return std::fabs(v); });
    if (!chosen) return std::nullopt;
    return select_line_key(*chosen);
}

}  // namespace tovalux::flow
