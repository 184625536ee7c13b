#include "rotation.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "compression.h"
#include "config.h"
#include "diagnostics.h"

namespace vnlog {
namespace {

// rename() that never replaces a file at to. Where the kernel or the file system cannot
// refuse atomically, a file found at to is refused beforehand.
bool rename_unless_taken(const char* from, const char* to) {
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != ENOSYS && errno != EINVAL) return false;
#endif
    if (access(to, F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from, to) == 0;
}

// Moves the full file to the next free name of the files waiting for their archive; another
// process (a forked child) may have taken a number.
bool move_to_rotated_name(LogState& state, std::string* moved_to) {
    for (;;) {
        *moved_to = rotated_path(state.log_path, state.next_rotated++);
        if (rename_unless_taken(state.log_path, moved_to->c_str())) return true;
        if (errno != EEXIST) return false;
    }
}

}  // namespace

bool rotate_log(LogState& state) {
    const int file_num = state.file_num.load(std::memory_order_relaxed);
    const std::string rotated = std::string(state.log_path) + ".0";
    // A file to be archived goes straight to a name of its own, so that no later rotation can
    // replace it before its archive exists, however far the archive runs lag behind.
    std::string moved_to = rotated;
    unsigned long number = 0;
    if (file_num >= 2) {
        if (!move_to_rotated_name(state, &moved_to)) return true;
        number = state.next_rotated - 1;
    } else if (std::rename(state.log_path, rotated.c_str()) != 0) {
        // Without the rename the full file stays live and is appended to; the next write tries again.
        return true;
    }

    std::shared_ptr<const LogFile> full = std::move(state.log_file);
    ++state.generation;
    if (!install_log_file(state, open_log_file(state.log_path), state.log_path)) {
        // Kept whole under its name; the next archive run, of this program or the next, takes it up.
        fsync(full->fd.get());
        return false;
    }

    ArchiveJob job;
    job.file_num = file_num;
    job.log_path = state.log_path;
    job.up_to = number;
    job.full_file = std::move(full);
    if (!start_archive_run(std::move(job))) {
        // Not queued, so still ours: the full file is synced here and waits, whole, for the
        // next archive run.
        VNLOG_ERROR("LogFileOperation", "create log pthread error!");
        fsync(job.full_file->fd.get());
    }
    return true;
}

}  // namespace vnlog
