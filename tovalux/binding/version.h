// The start-up's comparison of the host's version text with the build version.
#pragma once

#include <string>

namespace tovalux {

// True when `host` ("3.8.10 (default, ...)") starts with `build` ("3.8") and
// the character after it is not a digit; at most four characters are compared.
bool version_matches(const char* build, const char* host);

// The host's version as the warning shows it: at most four characters, stopping
// at a second point or at anything but a digit or a point.
std::string short_version(const char* host);

}  // namespace tovalux
