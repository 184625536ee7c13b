#pragma once

#include <string>

namespace vnlog {

// What one archive run works on, copied when the log file is rotated so that a later
// VnLogOpen, VnLogRecreate or SetLogFileNum cannot change it half-way.
struct ArchiveJob {
  int file_num;
  std::string log_dir;
  std::string log_name;
  std::string log_path;
};

// <dir><name>.log.<number>.gz
std::string archive_path(const std::string &dir, const std::string &name, int number);

// Writes source as a gzip file at archive and removes source once the archive is on storage.
// On failure source is left as it was and no partial archive remains.
bool gzip_file(const std::string &source, const std::string &archive);

// Compresses the rotated file "<log_path>.0" and shifts the numbered archives up by one.
void CompressLogFiles(const ArchiveJob &job);

// Runs CompressLogFiles on a thread of its own; false when the thread cannot start.
// Only one run exists at a time: the caller holds the library lock and has waited for the last one.
bool start_compression(const ArchiveJob &job);

// Returns once the run started last has finished. The caller holds the library lock.
void wait_for_compression();

}  // namespace vnlog
