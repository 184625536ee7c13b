#include "flow/select_line.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tovalux::flow {

namespace {
// Written out, not formatted: these three-decimal texts are what the caller's
// firmware expects back, and "0.020" must not turn into "0.02".
constexpr std::string_view kKeys[kSelectLineCount] = {
    "0.020", "0.022", "0.024", "0.026", "0.028", "0.030", "0.032", "0.034", "0.036", "0.038", "0.040",
    "0.042", "0.044", "0.046", "0.048", "0.050", "0.052", "0.054", "0.056", "0.058", "0.060", "0.062",
    "0.064", "0.066", "0.068", "0.070", "0.072", "0.074", "0.076", "0.078", "0.080", "0.082",
};
}  // namespace

std::string_view select_line_key(std::size_t n) { return kKeys[n]; }

double select_line_distance(double width) { return std::fabs(width - kSelectLineTarget); }

std::optional<std::size_t> select_line_closest(const double* distances, std::size_t count) {
    double min_difference = std::numeric_limits<double>::infinity();
    std::optional<std::size_t> closest;
    for (std::size_t n = 0; n < count; ++n) {
        if (distances[n] < min_difference) {
            min_difference = distances[n];
            closest = n;
        }
    }
    return closest;
}

std::string_view select_line_answer(std::size_t chosen) {
    std::string_view key = select_line_key(chosen);
    // The band is judged on the key's value read back from its text, as the
    // firmware compares it.
    double value = std::strtod(std::string(key).c_str(), nullptr);
    if (value < 0.036 || value > 0.046) return kSelectLineFallback;
    return key;
}

}  // namespace tovalux::flow
