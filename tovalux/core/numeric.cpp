#include "core/numeric.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovalux {

double python_round(double x, int ndigits) {
    // Beyond 323 places every double is its own rounding, as the host says too.
    constexpr int kPlacesOfAnyDouble = 323;
    if (!std::isfinite(x) || x == 0 || ndigits > kPlacesOfAnyDouble) return x;
    // glibc prints the exact binary value rounded half to even at the last place,
    // which is the host's correctly rounded round(); reading that text back gives
    // the double nearest to it.
    char small[64];
    const int length = std::snprintf(small, sizeof small, "%.*f", ndigits, x);
    if (length < static_cast<int>(sizeof small)) return std::strtod(small, nullptr);
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(large.data(), large.size(), "%.*f", ndigits, x);
    return std::strtod(large.c_str(), nullptr);
}

}  // namespace tovalux
