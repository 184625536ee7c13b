#pragma once

#include <string>

#include "common/unique_fd.h"
#include "log_state.h"

namespace vnlog {

using vorlen::UniqueFd;

// Paths are joined without a separator: a directory meant to hold the files ends with "/".
std::string config_path(const std::string& dir);
std::string log_file_path(const std::string& dir, const std::string& name);

// Creates the directory and its missing parents, like "mkdir -p". On failure, failure
// tells which call failed on which path and why.
bool make_directories(const std::string& dir, std::string* failure);

// Which file lies at path (or, for an empty path, which file fd refers to) and its size.
// Nothing else is asked for (see the definition).
bool file_status(int fd, const char* path, FileIdentity* file, off_t* size);

// Opens the log file for appending, creating it when missing. Writers rely on O_APPEND: their
// positioned writes append only because of it.
UniqueFd open_log_file(const char* path);

// Makes file, opened at path, the live log file, remembering which file it is; false (file
// closed, the log left as it was) when it is not open or cannot be looked at.
bool install_log_file(LogState& state, UniqueFd file, const char* path);

// Reads the configuration again and reopens the log file; the caller holds the library lock.
bool recreate_log();

}  // namespace vnlog
