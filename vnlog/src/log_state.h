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

// The library's own lock. Writers share it: their lines go to the log file side by side, each
// in one append, which the file system keeps whole and in order. A rotation, a reopen and a
// close hold it alone, so no line reaches a descriptor that was closed or handed to another
// file. One waiting to hold it alone keeps new writers out, so a steady stream of writers
// cannot hold a rotation off.
class LogLock {
public:
    LogLock();
    ~LogLock() { pthread_rwlock_destroy(&lock_); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    void lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    pthread_rwlock_t lock_;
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
    // Counts the changes of log_fd, so that a writer that saw the log full or gone can tell,
    // once it holds the lock alone, whether another writer has already dealt with it.
    std::atomic<unsigned long> generation{0};
    // One writer at a time rotates or reopens the log; others that found it full or gone wait
    // here, not for the library lock, and find the work done.
    std::mutex repair_lock;
    // Writers holding the lock together all read it; the one that moves it on syncs.
    std::atomic<time_t> last_fsync{0};

    // The callers' lock behind VnLogLock; the library never takes it. Initialised at load and
    // never destroyed, so that a lock after a close, or a close under a holder, stays defined.
    pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;

    // Shared by writers; held alone for microseconds at most, never across a compression or
    // a sync.
    LogLock lock;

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
