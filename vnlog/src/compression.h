#pragma once

#include <memory>
#include <string>

#include "common/unique_fd.h"
#include "log_state.h"

namespace vnlog {

// What one archive run works on, copied when the log file is rotated so that a later
// VnLogOpen, VnLogRecreate or SetLogFileNum cannot change it half-way.
struct ArchiveJob {
    int file_num = 0;
    std::string log_dir;
    std::string log_name;
    std::string log_path;
    // Where the rotation put the full file: a name of its own, which no later rotation
    // replaces. Empty when nothing is to be compressed (file_num below 2).
    std::string rotated_file;
    // The full file of a rotation. Writers that took it before the rotation may still append
    // to it: the run waits until they are through, then syncs it before anything else, so
    // that no writer waits for storage.
    std::shared_ptr<const LogFile> full_file;
    // The live log file when its periodic sync is due, synced likewise.
    vorlen::UniqueFd to_sync;
    // Nothing to archive: the run only syncs to_sync.
    bool sync_only = false;
};

// <dir><name>.log.<number>.gz
std::string archive_path(const std::string& dir, const std::string& name, int number);

// Writes source as a gzip file at archive and removes source once the archive is on storage.
// On failure source is left as it was and no partial archive remains.
bool gzip_file(const std::string& source, const std::string& archive);

// Compresses the job's rotated file into "<log_path>.0.gz" and shifts the numbered archives
// up by one. A file that cannot be compressed is left uncompressed as "<log_path>.0".
void CompressLogFiles(const ArchiveJob& job);

// Queues the job behind the runs already queued; they run one at a time, in order, on a
// thread of their own, so the caller never waits for a compression or a sync. False when no
// thread can be started for it: the job is then left with the caller.
bool start_archive_run(ArchiveJob&& job);

// Returns once every queued run has finished. The caller does not hold the library lock.
void wait_for_compression();

}  // namespace vnlog
