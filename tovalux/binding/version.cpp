/*
 * Compares the host's version text with the build's version over at most four characters, and
 * trims the host's version for display.
 */
#include "binding/version.h"

namespace tovalux {

bool version_matches(const char* build, const char* host) {
    for (int i = 0; i < 4; ++i) {
        // Build "3.8" rejects host "3.81" because its next character is a digit.
        if (!build[i]) return host[i] < '0' || host[i] > '9';
        if (host[i] != build[i]) return false;
    }
    return true;
}

std::string short_version(const char* host) {
    std::string text;
    bool seen_point = false;
    for (int i = 0; i < 4 && host[i]; ++i) {
        char c = host[i];
        if (c == '.') {
            // "3.8.10" yields "3.8".
            if (seen_point) break;
            seen_point = true;
        } else if (c < '0' || c > '9') {
            break;
        }
        text += c;
    }
    return text;
}

}  // namespace tovalux
