#pragma once

#include <memory>
#include <string>

#include "common/unique_fd.h"
#include "log_state.h"

namespace vnlog {

// A full log file waits for its archive as "<log_path>.0.<number>", numbered in the order of
// the rotations, so that a run killed or ended before it was archived leaves it to the next
// run under a name that run recognises. Its archive is written as "<that name>.gz.tmp", and
// renamed to "<that name>.gz" once whole and on storage; only then is the rotated file removed
// and the archive numbered.
std::string rotated_path(const std::string& log_path, unsigned long number);

// What one archive run works on, copied when the log file is rotated so that a later
// VnLogOpen, VnLogRecreate or SetLogFileNum cannot change it half-way.
struct ArchiveJob {
    int file_num = 0;
    std::string log_path;
    // The run archives every rotated file of log_path numbered up to this one, oldest first:
    // those that earlier runs left come before this run's own.
    unsigned long up_to = 0;
    // The full file of a rotation. Writers that took it before the rotation may still append
    // to it: the run waits until they are through, then syncs it before anything else, so
    // that no writer waits for storage.
    std::shared_ptr<const LogFile> full_file;
    // The live log file when its periodic sync is due, synced likewise.
    vorlen::UniqueFd to_sync;
    // Nothing to archive: the run only syncs.
    bool sync_only = false;
};

// <dir><name>.log.<number>.gz
std::string archive_path(const std::string& dir, const std::string& name, int number);

// Writes source as a gzip file at archive and removes source once the archive is on storage.
// The archive is written under a temporary name and renamed when whole: on failure source is
// left as it was and no partial archive remains.
bool gzip_file(const std::string& source, const std::string& archive);

// Archives the job's rotated files and numbers the archives, newest 1. A file that cannot be
// compressed is left uncompressed as "<log_path>.0".
void CompressLogFiles(const ArchiveJob& job);

// Queues the job behind the runs already queued; they run one at a time, in order, on a
// thread of their own, so the caller never waits for a compression or a sync. False when no
// thread can be started for it: the job is then left with the caller.
bool start_archive_run(ArchiveJob&& job);

// Queues the archive work that earlier runs left for the log file at state.log_path, once per
// log path in a process, and numbers this run's rotated files after theirs. The caller holds
// the library lock alone.
void take_up_leftovers(LogState& state);

// Returns once every queued run has finished. The caller does not hold the library lock.
void wait_for_compression();

// Fork handling of the archive queue (see log_state.cpp): a child has no archive thread, and
// the runs queued in the parent are the parent's.
void before_fork_archiving();
void after_fork_archiving(bool in_child);

}  // namespace vnlog
