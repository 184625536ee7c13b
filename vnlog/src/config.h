#pragma once

#include <string>

#include "common/unique_fd.h"

namespace vnlog {

using vorlen::UniqueFd;

// Paths are joined without a separator: a directory meant to hold the files ends with "/".
std::string config_path(const std::string &dir);
std::string log_file_path(const std::string &dir, const std::string &name);

// Creates the directory and its missing parents, like "mkdir -p".
bool make_directories(const std::string &dir);

// Opens the log file for appending, creating it when missing.
UniqueFd open_log_file(const char *path);

// Reads the configuration again and reopens the log file; the caller holds the library lock.
bool recreate_log();

}  // namespace vnlog
