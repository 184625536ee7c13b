#pragma once

#include <pthread.h>
#include <sys/time.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/unique_fd.h"

namespace vnlog {

using vorlen::UniqueFd;

inline constexpr off_t kRotationSize = 52428800;

// Which file an open descriptor refers to: a different file at the log path is not the log.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The one process-wide log record.
struct LogState {
    // Read by the compression thread's diagnostics and settable from any thread.
    std::atomic<int> level{3};
    std::atomic<int> file_num{3};

    int route = 1;  // 0: lines go to standard output; any other value: to the log file
    char log_dir[80] = "./";
    char log_name[20] = "FileLog";
    char log_path[200] = "";
    UniqueFd log_fd;           // empty before the first open and in the closed state
    FileIdentity log_file;     // the file log_fd refers to
    bool ever_opened = false;  // tells the closed state apart from "never opened"
    time_t last_fsync = 0;

    // The callers' lock behind VnLogLock; the library never takes it. Initialised at load and
    // never destroyed, so that a lock after a close, or a close under a holder, stays defined.
    pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;

    // The library's own lock: a write, a rotation, a reopen and a close never overlap,
    // so no line reaches a descriptor that was closed or handed to another file.
    // Held for microseconds at most; never across a compression.
    std::mutex lock;

    // Turned only by the tests; the shipped library keeps these values.
    off_t rotation_size = kRotationSize;
    void (*read_clock)(timeval* now) = [](timeval* now) { gettimeofday(now, nullptr); };
    // Runs in the archive run once it owns the rotated file, before compressing it.
    std::atomic<void (*)()> before_compression{nullptr};
};

LogState& log_state();

// Clears the whole buffer and copies as much of text as fits before its terminating zero.
template <std::size_t N>
void copy_bounded(char (&buffer)[N], const char* text) {
    std::memset(buffer, 0, N);
    std::memcpy(buffer, text, strnlen(text, N - 1));
}

}  // namespace vnlog
