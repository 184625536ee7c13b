#include "rotation.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "compression.h"
#include "config.h"
#include "diagnostics.h"

namespace vnlog {
namespace {

// A name of the full file's own until its archive exists: later rotations never reuse it,
// and the process id keeps it apart from one left by an earlier run of the program.
std::string rotated_file_name(const LogState& state) {
    static unsigned long rotations = 0;  // under the library lock
    return std::string(state.log_path) + ".0." + std::to_string(getpid()) + "-" + std::to_string(++rotations);
}

}  // namespace

bool rotate_log(LogState& state) {
    const int file_num = state.file_num.load(std::memory_order_relaxed);
    const std::string rotated = std::string(state.log_path) + ".0";
    // A file to be archived goes straight to a name of its own, so that no later rotation can
    // replace it before its archive exists, however far the archive runs lag behind.
    const std::string moved_to = file_num >= 2 ? rotated_file_name(state) : rotated;
    // Without the rename the full file stays live and is appended to; the next write tries again.
    if (std::rename(state.log_path, moved_to.c_str()) != 0) return true;

    std::shared_ptr<const LogFile> full = std::move(state.log_file);
    ++state.generation;
    if (!install_log_file(state, open_log_file(state.log_path), state.log_path)) {
        fsync(full->fd.get());
        if (moved_to != rotated) std::rename(moved_to.c_str(), rotated.c_str());
        return false;
    }

    ArchiveJob job;
    job.file_num = file_num;
    job.log_dir = state.log_dir;
    job.log_name = state.log_name;
    job.log_path = state.log_path;
    if (moved_to != rotated) job.rotated_file = moved_to;
    job.full_file = std::move(full);
    if (!start_archive_run(std::move(job))) {
        // Not queued, so still ours: the full file is synced here and stays uncompressed.
        VNLOG_ERROR("LogFileOperation", "create log pthread error!");
        fsync(job.full_file->fd.get());
        if (moved_to != rotated) std::rename(moved_to.c_str(), rotated.c_str());
    }
    return true;
}

}  // namespace vnlog
