/*
 * Formats the host's unpacking error text, picking the message by whether too many or too few
 * values were found.
 */
#include "errors.h"

#include <cstdio>

namespace tovalux {

std::string unpack_message(std::size_t found, std::size_t expected) {
    char text[96];
    // For example, found 1 gives "need more than 1 value".
    if (found > expected)
        std::snprintf(text, sizeof text, "too many values to unpack (expected %zu)", expected);
    else
        std::snprintf(text, sizeof text, "need more than %zu value%s to unpack", found, found == 1 ? "" : "s");
    return text;
}

}  // namespace tovalux
